CREATE TABLE project_session_state (
    project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    project_path TEXT NOT NULL,
    checked_at_ms INTEGER NOT NULL DEFAULT 0,
    snapshot_json TEXT,
    tasks_json TEXT NOT NULL DEFAULT '[]',
    handoff_note TEXT NOT NULL DEFAULT ''
);

CREATE TABLE task_deferrals (
    task_id INTEGER PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
    deferred_at TEXT NOT NULL
);
