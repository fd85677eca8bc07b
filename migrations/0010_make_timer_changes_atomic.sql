-- Older files could hold several running timers: keep the newest, close the others at
-- their own start with no minutes. Totals stay as stored (the triggers do not exist yet).
UPDATE time_log
SET ended_at = started_at, minutes = 0
WHERE ended_at IS NULL
  AND id <> (SELECT MAX(id) FROM time_log WHERE ended_at IS NULL);

CREATE UNIQUE INDEX one_running_timer ON time_log((1)) WHERE ended_at IS NULL;

-- Starting a timer stops the running one in the same statement.
CREATE TRIGGER timer_start
BEFORE INSERT ON time_log
WHEN NEW.ended_at IS NULL
BEGIN
    SELECT RAISE(ABORT, 'Task no longer exists')
    WHERE NOT EXISTS (SELECT 1 FROM tasks WHERE id = NEW.task_id);

    UPDATE time_log
    SET ended_at = max(started_at, NEW.started_at),
        minutes = CASE
            WHEN julianday(NEW.started_at) > julianday(started_at)
            THEN max(1, CAST(round((julianday(NEW.started_at) - julianday(started_at)) * 1440) AS INTEGER))
            ELSE 0
        END
    WHERE ended_at IS NULL;
END;

CREATE TRIGGER timer_insert_total
AFTER INSERT ON time_log
WHEN NEW.ended_at IS NOT NULL
BEGIN
    UPDATE tasks SET actual_minutes = COALESCE(actual_minutes, 0) + NEW.minutes
    WHERE id = NEW.task_id;
END;

-- A finished entry counts towards its task; moving an entry to another task moves its minutes.
CREATE TRIGGER timer_update_total
AFTER UPDATE OF ended_at, minutes, task_id ON time_log
BEGIN
    UPDATE tasks
    SET actual_minutes = max(0, COALESCE(actual_minutes, 0)
                               - CASE WHEN OLD.ended_at IS NOT NULL THEN OLD.minutes ELSE 0 END)
    WHERE id = OLD.task_id AND OLD.task_id IS NOT NEW.task_id;

    UPDATE tasks
    SET actual_minutes = max(0, COALESCE(actual_minutes, 0)
                               - CASE WHEN OLD.ended_at IS NOT NULL AND OLD.task_id IS NEW.task_id
                                      THEN OLD.minutes ELSE 0 END
                               + CASE WHEN NEW.ended_at IS NOT NULL THEN NEW.minutes ELSE 0 END)
    WHERE id = NEW.task_id;
END;

CREATE TRIGGER timer_delete_total
AFTER DELETE ON time_log
WHEN OLD.ended_at IS NOT NULL
BEGIN
    UPDATE tasks SET actual_minutes = max(0, COALESCE(actual_minutes, 0) - OLD.minutes)
    WHERE id = OLD.task_id;
END;
