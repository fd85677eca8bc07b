import type { ProjectSnapshot } from "../../bridge/commands/activity";

/** A complete snapshot of a clean repository with no files, checked at `checked_at_ms`. */
export function empty_snapshot(fingerprint: string, checked_at_ms = 1_000): ProjectSnapshot {
  return {
    checked_at_ms,
    fingerprint,
    git: {
      is_repo: true,
      current_branch: "main",
      last_commit_date: null,
      last_commit_message: null,
      uncommitted_changes_count: 0,
      recent_commits: [],
      checked_at_ms,
    },
    files: [],
    scanned_files: 1,
    truncated: false,
    warnings: [],
  };
}
