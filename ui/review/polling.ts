/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useRef, useState } from "react";
import { fetch_project_snapshot, type ObservedFile, type ProjectSnapshot } from "../bridge/commands/activity";
import type { GitCommit, GitStatus } from "../bridge/commands/git";
import { error_text } from "../kit/format";
import { with_folder_read } from "../bridge/folder_reads";

export { FOLDER_READ_LIMIT, READ_ABANDONED, folder_reads_in_use as snapshot_reads_in_use } from "../bridge/folder_reads";

// Keeping a project's view of its folder fresh, but only while the window can be seen.

function document_hidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

/** Runs the latest `callback` every `period_ms`, and whenever the window gains focus or the
 * document's visibility changes; never while the document is hidden and never on mount.
 * What the callback throws (or its promise rejects with) is swallowed. */
export function use_visible_interval(callback: () => unknown, period_ms: number): void {
  const latest = useRef(callback);
  useEffect(() => {
    latest.current = callback;
  });

  useEffect(() => {
    const run = () => {
      if (document_hidden()) return;
      try {
        const result = latest.current();
        if (result instanceof Promise) result.catch(() => undefined);
      } catch {
        // A failed tick must not stop the next one.
      }
    };
    const timer = setInterval(run, period_ms);
    window.addEventListener("focus", run);
    document.addEventListener("visibilitychange", run);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", run);
      document.removeEventListener("visibilitychange", run);
    };
  }, [period_ms]);
}

/** Whether two lists hold, item by item, what `same` calls the same. */
export function same_list<T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean): boolean {
  return a.length === b.length && a.every((item, index) => same(item, b[index]));
}

const same_file = (a: ObservedFile, b: ObservedFile) =>
  a.path === b.path && a.status === b.status && a.modified_at_ms === b.modified_at_ms && a.bytes === b.bytes;

const same_commit = (a: GitCommit, b: GitCommit) =>
  a.hash === b.hash && a.short_hash === b.short_hash && a.date === b.date && a.message === b.message;

function same_git(a: GitStatus, b: GitStatus): boolean {
  return (
    a.is_repo === b.is_repo &&
    a.current_branch === b.current_branch &&
    a.last_commit_date === b.last_commit_date &&
    a.last_commit_message === b.last_commit_message &&
    a.uncommitted_changes_count === b.uncommitted_changes_count &&
    a.checked_at_ms === b.checked_at_ms &&
    same_list(a.recent_commits, b.recent_commits, same_commit)
  );
}

/** The new snapshot, reusing the previous one's file list, Git status and warnings where
 * they read the same, and the previous snapshot itself when nothing at all differs: what
 * shows only those parts stays as it is after a check that found nothing new. */
export function share_unchanged_snapshot(previous: ProjectSnapshot | null, next: ProjectSnapshot): ProjectSnapshot {
  if (!previous) return next;
  const files = same_list(previous.files, next.files, same_file) ? previous.files : next.files;
  const recent_commits = same_list(previous.git.recent_commits, next.git.recent_commits, same_commit)
    ? previous.git.recent_commits
    : next.git.recent_commits;
  const git = same_git(previous.git, next.git) ? previous.git : { ...next.git, recent_commits };
  const warnings = same_list(previous.warnings, next.warnings, (x, y) => x === y) ? previous.warnings : next.warnings;
  const shared = { ...next, files, git, warnings };
  const unchanged =
    files === previous.files &&
    git === previous.git &&
    warnings === previous.warnings &&
    next.checked_at_ms === previous.checked_at_ms &&
    next.fingerprint === previous.fingerprint &&
    next.scanned_files === previous.scanned_files &&
    next.truncated === previous.truncated;
  return unchanged ? previous : shared;
}

/** `fetch_project_snapshot` as one of the page's folder reads. */
export function read_snapshot(path: string, signal?: AbortSignal): Promise<ProjectSnapshot> {
  return with_folder_read(() => fetch_project_snapshot(path), signal);
}



export interface ProjectSnapshotState {
  snapshot: ProjectSnapshot | null;
  error: string | null;
  checking: boolean;
  /** Reads the snapshot now, or joins the read in flight; the new snapshot, or null on failure. */
  refresh: () => Promise<ProjectSnapshot | null>;
}

interface ReaderState {
  path: string | null;
  snapshot: ProjectSnapshot | null;
  error: string | null;
  checking: boolean;
}

interface InFlight {
  outcome: Promise<ProjectSnapshot | null>;
  abort: AbortController;
}

/** The snapshot of one folder as the page last read it: read when the path changes (and on
 * mount), again whenever `tick` changes, and on every `refresh`. One read in flight at a
 * time; a refresh meanwhile shares its outcome. Results for an earlier path, or arriving
 * after unmount, are dropped. */
export function use_snapshot_reader(path: string | null | undefined, tick?: unknown): ProjectSnapshotState {
  const folder = path ? path : null;
  const [state, set_state] = useState<ReaderState>({ path: folder, snapshot: null, error: null, checking: false });
  const generation = useRef(0);
  const in_flight = useRef<InFlight | null>(null);
  const folder_ref = useRef(folder);

  const refresh = useCallback((): Promise<ProjectSnapshot | null> => {
    const target = folder_ref.current;
    if (!target) return Promise.resolve(null);
    if (in_flight.current) return in_flight.current.outcome;
    const mine = generation.current;
    const abort = new AbortController();
    set_state((old) => ({ ...old, path: target, checking: true }));
    const outcome = read_snapshot(target, abort.signal).then(
      (snapshot) => {
        if (mine === generation.current) {
          set_state((old) => ({
            path: target,
            snapshot: share_unchanged_snapshot(old.path === target ? old.snapshot : null, snapshot),
            error: null,
            checking: false,
          }));
        }
        return snapshot;
      },
      (reason: unknown) => {
        if (mine === generation.current) set_state((old) => ({ ...old, path: target, error: error_text(reason), checking: false }));
        return null;
      },
    );
    const entry: InFlight = { outcome, abort };
    in_flight.current = entry;
    void outcome.finally(() => {
      if (in_flight.current === entry) in_flight.current = null;
    });
    return outcome;
  }, []);

  useEffect(() => {
    folder_ref.current = folder;
    generation.current += 1;
    in_flight.current?.abort.abort();
    in_flight.current = null;
    // A new folder starts from nothing shown: no snapshot, no error, not checking.
    set_state({ path: folder, snapshot: null, error: null, checking: false });
    void refresh();
    return () => {
      generation.current += 1;
      in_flight.current?.abort.abort();
      in_flight.current = null;
    };
  }, [folder, refresh]);

  const first_tick = useRef(true);
  useEffect(() => {
    if (first_tick.current) {
      first_tick.current = false;
      return;
    }
    void refresh();
  }, [tick, refresh]);

  // Until the effect above has run for a new path, show nothing of the old one.
  const current = state.path === folder ? state : { snapshot: null, error: null, checking: false };
  return { snapshot: current.snapshot, error: current.error, checking: current.checking, refresh };
}

/** Period of the project page's file check. */
export const PROJECT_SNAPSHOT_PERIOD_MS = 10_000;

/** The project page's snapshot, read on mount and path change and every 10 seconds while
 * the window is visible. */
export function use_project_snapshot(path: string | null | undefined): ProjectSnapshotState {
  const state = use_snapshot_reader(path);
  use_visible_interval(state.refresh, PROJECT_SNAPSHOT_PERIOD_MS);
  return state;
}
