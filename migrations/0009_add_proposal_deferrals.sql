CREATE TABLE proposal_deferrals (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    suggestion_key TEXT NOT NULL,
    title TEXT NOT NULL,
    deferred_at TEXT NOT NULL,
    PRIMARY KEY (project_id, suggestion_key)
);
