ALTER TABLE projects ADD COLUMN live_url TEXT;
