/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import type { ProjectSnapshot } from "../bridge/commands/activity";
import { snapshot_query } from "../data/queries";
import { error_text } from "../kit/format";

export { FOLDER_READ_LIMIT, READ_ABANDONED, folder_reads_in_use as snapshot_reads_in_use } from "../bridge/folder_reads";
export { read_snapshot } from "../data/queries";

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
        const tick = latest.current;
        const result = tick();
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

export interface ProjectSnapshotState {
  snapshot: ProjectSnapshot | null;
  error: string | null;
  checking: boolean;
  /** Reads the snapshot now, or joins the read in flight; the new snapshot, or null on failure. */
  refresh: () => Promise<ProjectSnapshot | null>;
}

/** The snapshot of one folder as the page's cache holds it: read when first shown (again
 * when shown anew), whenever a check invalidates it, and on every `refresh`. One read in
 * flight at a time; a refresh meanwhile shares its outcome. A failed read keeps the last
 * snapshot beside its error. With `poll_ms`, it is also read on that period while the
 * window is visible, and when the window comes back. What is shown always belongs to
 * `path`; a read for an earlier path, or one nobody waits for, is given up. */
export function use_folder_snapshot(path: string | null | undefined, poll_ms?: number): ProjectSnapshotState {
  const folder = path ? path : null;
  const { data, error, isFetching, refetch } = useQuery({
    ...snapshot_query(folder ?? ""),
    enabled: folder !== null,
    refetchInterval: poll_ms ?? false,
    refetchOnWindowFocus: poll_ms !== undefined,
  });
  const refresh = useCallback(async (): Promise<ProjectSnapshot | null> => {
    if (!folder) return null;
    const read = await refetch({ cancelRefetch: false });
    return read.isError ? null : (read.data ?? null);
  }, [folder, refetch]);
  return { snapshot: data ?? null, error: error == null ? null : error_text(error), checking: isFetching, refresh };
}

/** Period of the project page's file check. */
export const PROJECT_SNAPSHOT_PERIOD_MS = 10_000;

/** The project page's snapshot, read on mount and path change and every 10 seconds while
 * the window is visible. */
export function use_project_snapshot(path: string | null | undefined): ProjectSnapshotState {
  return use_folder_snapshot(path, PROJECT_SNAPSHOT_PERIOD_MS);
}
