CREATE TABLE weekly_briefs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    generated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    content TEXT NOT NULL,
    model TEXT,
    project_count INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_weekly_briefs_recent ON weekly_briefs(generated_at DESC);
