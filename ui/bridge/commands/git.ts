import { invoke } from "../bridge";

export interface GitCommit {
  hash: string;
  short_hash: string;
  date: string;
  message: string;
}

export interface GitStatus {
  is_repo: boolean;
  current_branch: string | null;
  last_commit_date: string | null;
  last_commit_message: string | null;
  uncommitted_changes_count: number;
  recent_commits: GitCommit[];
  checked_at_ms: number;
}

/** The Git status as the views show it: all of it but the time it was checked. */
export type GitView = Omit<GitStatus, "checked_at_ms">;

export interface RecentFile {
  path: string;
  uncommitted: boolean;
  modified_iso: string | null;
}

export const get_git_status = (path: string, forceRefresh?: boolean) =>
  invoke<GitStatus>("get_git_status", { path, forceRefresh });

export const refresh_git_status = (path: string) => invoke<GitStatus>("refresh_git_status", { path });

export const get_git_remote_url = (path: string) => invoke<string | null>("get_git_remote_url", { path });

export const list_recent_files = (path: string, limit?: number) =>
  invoke<RecentFile[]>("list_recent_files", { path, limit });
