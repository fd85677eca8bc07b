CREATE TABLE briefings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    generated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    content TEXT NOT NULL,
    model TEXT,
    scan_commit_hash TEXT
);

CREATE INDEX idx_briefings_project ON briefings(project_id, generated_at DESC);
