ALTER TABLE projects ADD COLUMN icon_path TEXT;
