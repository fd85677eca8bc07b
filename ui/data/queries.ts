import { hashKey, queryOptions, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { get_assistant_activity } from "../bridge/commands/assistant_sessions";
import { fetch_project_snapshot, type ProjectSnapshot } from "../bridge/commands/activity";
import type { GitView } from "../bridge/commands/git";
import { has_api_key } from "../bridge/commands/keychain";
import { has_projectbase } from "../bridge/commands/projectbase";
import { with_folder_read } from "../bridge/folder_reads";
import { PROJECT_PHASES, type ProjectPhase } from "../kit/vocabulary";
import { list_activity } from "./activity";
import { database_answers } from "./database";
import { get_latest_briefing, type StoredBriefing } from "./briefings";
import { list_decisions, list_proposal_deferrals } from "./decisions";
import { get_project, list_projects } from "./projects";
import { load_project_icon } from "./project_icons";
import type { ProjectRecord, TaskRecord } from "./records";
import { list_all_deferred_task_ids, list_deferred_task_ids } from "./session_state";
import { get_portfolio_summary, get_project_statistics, list_open_tasks, type OpenTaskRow, type PortfolioSummary } from "./stats";
import { list_tasks } from "./tasks";
import { list_project_time_entries } from "./time_log";

// Every read the pages share, one key each: what a project holds in the database, what its
// folder shows, and whether the keyring has a key. A write invalidates what it touched by
// these keys (a prefix takes everything under it).

export const project_keys = {
  all: (project_id: number) => ["project", project_id] as const,
  record: (project_id: number) => ["project", project_id, "record"] as const,
  tasks: (project_id: number) => ["project", project_id, "tasks"] as const,
  activity: (project_id: number) => ["project", project_id, "activity"] as const,
  briefing: (project_id: number) => ["project", project_id, "briefing"] as const,
  statistics: (project_id: number) => ["project", project_id, "statistics"] as const,
  time_entries: (project_id: number) => ["project", project_id, "time-entries"] as const,
};

export const folder_keys = {
  all: (path: string) => ["folder", path] as const,
  snapshot: (path: string) => ["folder", path, "snapshot"] as const,
  projectbase: (path: string) => ["folder", path, "projectbase"] as const,
  icon: (path: string) => ["folder", path, "icon"] as const,
  assistant_activity: (path: string) => ["folder", path, "assistant-activity"] as const,
};

export const KEYRING_HAS_KEY = ["keyring", "has-key"] as const;
export const WORKSPACE = ["workspace"] as const;

/** Every folder snapshot in the cache (a file check reads them all again). */
export const every_snapshot = {
  predicate: (query: { queryKey: readonly unknown[] }) => query.queryKey[0] === "folder" && query.queryKey[2] === "snapshot",
};

/** Every assistant history in the cache (a change of the privacy switches reads them again). */
export const every_assistant_activity = {
  predicate: (query: { queryKey: readonly unknown[] }) => query.queryKey[0] === "folder" && query.queryKey[2] === "assistant-activity",
};

/** Reads `key` again now, giving up a read of it in flight: that one may have begun before
 * what changed (a read in flight with nothing read yet would otherwise be joined). */
export function read_afresh(client: QueryClient, key: QueryKey): Promise<void> {
  void client.cancelQueries({ queryKey: key });
  return client.invalidateQueries({ queryKey: key });
}

/** Whether the core answers a read of the database; asked while something waits for it to
 * answer again. */
export const core_answers_query = queryOptions({ queryKey: ["core", "answers"] as const, queryFn: database_answers });

/** The project's row; null when there is none. */
export const project_query = (project_id: number) =>
  queryOptions({ queryKey: project_keys.record(project_id), queryFn: () => get_project(project_id) });

/** Every task of the project, top level and sub-tasks, in list order. */
export const tasks_query = (project_id: number) =>
  queryOptions({ queryKey: project_keys.tasks(project_id), queryFn: () => list_tasks(project_id) });

/** The newest 50 entries of the project's activity log. */
export const activity_query = (project_id: number) =>
  queryOptions({ queryKey: project_keys.activity(project_id), queryFn: () => list_activity(project_id, 50) });

/** The project's latest briefing as stored; null when there is none. The briefing card and
 * the detected phase both read it, one read for the two, so a write that stores a
 * briefing (setQueryData or an invalidation of this key) updates both together. */
export const briefing_query = (project_id: number) =>
  queryOptions({
    queryKey: project_keys.briefing(project_id),
    queryFn: (): Promise<StoredBriefing | null> => get_latest_briefing(project_id),
  });

const detected_phase = (briefing: StoredBriefing | null): ProjectPhase | null => {
  const payload = briefing?.payload as { detected_phase?: unknown } | null | undefined;
  return PROJECT_PHASES.find((known) => known === payload?.detected_phase) ?? null;
};

/** The phase the latest briefing detected, when it names a known one; null otherwise. */
export const detected_phase_query = (project_id: number) => queryOptions({ ...briefing_query(project_id), select: detected_phase });

/** What the statistics are built from: which tasks there are, their status, estimates and
 * logged time, and which one's timer runs. A rename or a new description changes none of
 * it, so it reads nothing again. The figures are kept as a 53-bit digest: the key is hashed
 * on every render of the page, and 2,000 tasks' figures in full would make that a copy of
 * some 70 KB each time. */
export interface StatisticsInputs {
  figures: string;
  running_task_id: number | null;
  /** The running entry: a timer stopped and started again on the same task reads anew. */
  running_entry_id?: number | null;
}

/** The task fields `statistics_figures` reads: a list whose tasks differ in none of them
 * has the same figures. */
export const STATISTICS_FIELDS = ["id", "parent_task_id", "status", "estimated_minutes", "estimated_bucket", "actual_minutes"] as const;

/** The digest of the tasks' figures (the fields above), for the statistics' keys. */
export function statistics_figures(tasks: readonly TaskRecord[]): string {
  // cyrb53, fed the figures of one task after the other.
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (const t of tasks) {
    const line = `${t.id},${t.parent_task_id},${t.status},${t.estimated_minutes},${t.estimated_bucket},${t.actual_minutes};`;
    for (let i = 0; i < line.length; i += 1) {
      const code = line.charCodeAt(i);
      h1 = Math.imul(h1 ^ code, 2654435761);
      h2 = Math.imul(h2 ^ code, 1597334677);
    }
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return `${tasks.length}:${(4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36)}`;
}

/** The statistics and the minutes of each of the last 14 local days, from one read of the
 * minutes that both figures show (so they start on the same day). */
const statistics_read = (project_id: number, inputs: StatisticsInputs) =>
  queryOptions({
    queryKey: [...project_keys.statistics(project_id), inputs] as const,
    queryFn: () => get_project_statistics(project_id),
  });

export const statistics_query = (project_id: number, inputs: StatisticsInputs) =>
  queryOptions({ ...statistics_read(project_id, inputs), select: (read) => read.stats });

/** Minutes per local day over the last 14 days, oldest first, ending today. */
export const pace_query = (project_id: number, inputs: StatisticsInputs) =>
  queryOptions({ ...statistics_read(project_id, inputs), select: (read) => read.pace });

/** The time entries of each task with logged time, by task id. */
export const time_entries_query = (project_id: number, inputs: StatisticsInputs) =>
  queryOptions({
    queryKey: [...project_keys.time_entries(project_id), inputs] as const,
    queryFn: () => list_project_time_entries(project_id),
  });

/** `fetch_project_snapshot` as one of the page's folder reads; a read given up (`signal`)
 * while it waits for its turn never starts. */
export function read_snapshot(path: string, signal?: AbortSignal): Promise<ProjectSnapshot> {
  return with_folder_read(() => fetch_project_snapshot(path), signal);
}

/** The folder's snapshot. Stale at once: whoever polls it, or the window coming back, reads
 * it again. A read nobody waits for any longer is given up. */
export const snapshot_query = (path: string) =>
  queryOptions({
    queryKey: folder_keys.snapshot(path),
    queryFn: ({ signal }) => read_snapshot(path, signal),
    staleTime: 0,
  });

/** The snapshot's Git status without its check time, which no view shows: as the cache
 * keeps what reads the same, the same object for as long as the status reads the same,
 * however often it is checked. */
export function git_view(snapshot: ProjectSnapshot): GitView {
  const { is_repo, current_branch, last_commit_date, last_commit_message, uncommitted_changes_count, recent_commits } = snapshot.git;
  return { is_repo, current_branch, last_commit_date, last_commit_message, uncommitted_changes_count, recent_commits };
}

/** Whether the folder holds a `.projectbase.md`. */
export const projectbase_query = (path: string) =>
  queryOptions({ queryKey: folder_keys.projectbase(path), queryFn: () => has_projectbase(path) });

/** The icon a project shows: its override file when that can be read, else the one found in
 * its folder; null when there is none. Never fails. */
export const icon_query = (path: string, icon_path: string | null) =>
  queryOptions({
    queryKey: [...folder_keys.icon(path), icon_path] as const,
    queryFn: () => load_project_icon({ path, icon_path }),
  });

/** "latest" follows the newest conversation; anything else is a session id. */
export type AssistantSelection = "latest" | (string & {});

/** The folder's assistant history, for the newest conversation or a chosen one. Stale at
 * once, as its viewer polls it. */
export const assistant_activity_query = (path: string, selection: AssistantSelection) =>
  queryOptions({
    queryKey: [...folder_keys.assistant_activity(path), selection] as const,
    queryFn: () => get_assistant_activity(path, selection === "latest" ? null : selection),
    staleTime: 0,
  });

export interface WorkspaceData {
  projects: ProjectRecord[];
  /** Null when the open tasks could not load. */
  tasks: OpenTaskRow[] | null;
  /** Null when the deferred task ids could not load. */
  deferredTaskIds: number[] | null;
  /** Null when the summary could not load. */
  summary: PortfolioSummary | null;
}

/** The page's four questions, asked at once; only a failed project list fails the load. */
async function load_workspace_data(): Promise<WorkspaceData> {
  const or_null = <T,>(question: Promise<T>) => question.catch(() => null);
  const [projects, tasks, summary, deferredTaskIds] = await Promise.all([
    list_projects(),
    or_null(list_open_tasks()),
    or_null(get_portfolio_summary()),
    or_null(list_all_deferred_task_ids()),
  ]);
  return { projects, tasks, deferredTaskIds, summary };
}

/** What the home page shows. */
export const workspace_query = () => queryOptions({ queryKey: WORKSPACE, queryFn: load_workspace_data });

/** Whether the keyring holds an API key. */
export const has_key_query = () => queryOptions({ queryKey: KEYRING_HAS_KEY, queryFn: () => has_api_key() });

/** Calls `listener` with every task list the cache takes for the project (a read, or an
 * edit shown ahead of its write), at the moment it takes it: before any component renders
 * it. Returns the function that stops it. */
export function watch_task_list(client: QueryClient, project_id: number, listener: (tasks: readonly TaskRecord[]) => void): () => void {
  const hash = hashKey(project_keys.tasks(project_id));
  return client.getQueryCache().subscribe((event) => {
    if (event.type !== "updated" || event.action.type !== "success" || event.query.queryHash !== hash) return;
    const tasks = event.query.state.data as readonly TaskRecord[] | undefined;
    if (tasks) listener(tasks);
  });
}

// ---- The Overview's reads, and the change review's run ----
// The Overview reads, besides the page's record, tasks and snapshot: the latest change
// review (review/review.ts, which parses it), the decisions and set-aside proposals, the
// deferred tasks of its queue, and the visit's session state (review/session_state.ts).

export const overview_keys = {
  latest_review: (project_id: number) => ["project", project_id, "review"] as const,
  decisions: (project_id: number) => ["project", project_id, "decisions"] as const,
  proposal_deferrals: (project_id: number) => ["project", project_id, "proposal-deferrals"] as const,
  deferred_tasks: (project_id: number) => ["project", project_id, "deferred-tasks"] as const,
  /** The checkpoint this visit compares with and the handoff note. Read once per visit: the
   * checkpoint stored during the visit is the next visit's, so nothing invalidates it. */
  session: (project_id: number) => ["project", project_id, "session"] as const,
};

/** The project's decisions on review proposals, newest first. */
export const decisions_query = (project_id: number) =>
  queryOptions({ queryKey: overview_keys.decisions(project_id), queryFn: () => list_decisions(project_id) });

/** The proposals the user set aside for later. */
export const proposal_deferrals_query = (project_id: number) =>
  queryOptions({ queryKey: overview_keys.proposal_deferrals(project_id), queryFn: () => list_proposal_deferrals(project_id) });

/** The ids of the project's tasks deferred from the next-action queue. */
export const deferred_tasks_query = (project_id: number) =>
  queryOptions({ queryKey: overview_keys.deferred_tasks(project_id), queryFn: () => list_deferred_task_ids(project_id) });

/** The mutation keys of a project's change review: the run (asking Claude, then storing
 * the review) and, within it, the storing, from which on it can no longer be cancelled. */
export const review_run_keys = {
  run: (project_id: number) => ["review", project_id, "run"] as const,
  saving: (project_id: number) => ["review", project_id, "saving"] as const,
};
