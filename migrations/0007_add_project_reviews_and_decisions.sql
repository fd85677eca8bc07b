CREATE TABLE project_reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    generated_at TEXT NOT NULL,
    snapshot_fingerprint TEXT NOT NULL,
    context_signature TEXT NOT NULL,
    snapshot_json TEXT NOT NULL,
    payload TEXT NOT NULL
);

CREATE INDEX idx_project_reviews_latest ON project_reviews(project_id, id DESC);

CREATE TABLE project_decisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    review_id INTEGER NOT NULL REFERENCES project_reviews(id) ON DELETE CASCADE,
    suggestion_key TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('approved', 'rejected')),
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    priority TEXT NOT NULL CHECK (priority IN ('high', 'medium', 'low')),
    rank INTEGER NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    evidence_json TEXT NOT NULL,
    decided_at TEXT NOT NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    UNIQUE (project_id, suggestion_key)
);

-- An approval and its task are one transaction: the task is created (unless one with the
-- same trimmed, case-folded title exists) and linked inside the decision's insert.
CREATE TRIGGER project_decision_approve
AFTER INSERT ON project_decisions
WHEN NEW.status = 'approved'
BEGIN
    INSERT INTO tasks (project_id, parent_task_id, title, description, priority, ai_generated, display_order)
    SELECT NEW.project_id, NULL, NEW.title, NEW.description, NEW.priority, 1,
           COALESCE((SELECT MAX(display_order) + 1 FROM tasks
                     WHERE project_id = NEW.project_id AND parent_task_id IS NULL), 0)
    WHERE NOT EXISTS (SELECT 1 FROM tasks
                      WHERE project_id = NEW.project_id
                        AND lower(trim(title, ' ')) = lower(trim(NEW.title, ' ')));

    UPDATE project_decisions
    SET task_id = (SELECT MIN(id) FROM tasks
                   WHERE project_id = NEW.project_id
                     AND lower(trim(title, ' ')) = lower(trim(NEW.title, ' ')))
    WHERE id = NEW.id;
END;

CREATE TRIGGER project_decision_log
AFTER INSERT ON project_decisions
BEGIN
    INSERT INTO activity_log (project_id, source, content)
    VALUES (NEW.project_id, 'manual',
            NEW.status || ' suggestion: ' || NEW.title ||
            CASE WHEN NEW.reason <> '' THEN ' — ' || NEW.reason ELSE '' END);
END;
