CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('code', 'physical', 'content', 'hybrid')),
    path TEXT NOT NULL,
    repo_url TEXT,
    phase TEXT NOT NULL DEFAULT 'ideation'
        CHECK (phase IN ('ideation', 'prototype', 'mvp', 'launched', 'maintenance', 'dormant')),
    one_liner TEXT,
    north_star TEXT,
    current_focus TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    last_opened_at TEXT
);

CREATE TABLE milestones (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    target_date TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'done', 'abandoned')),
    display_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    timestamp TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    source TEXT NOT NULL CHECK (source IN ('git', 'manual', 'ai')),
    content TEXT NOT NULL
);
