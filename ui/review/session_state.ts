import type { GitCommit } from "../bridge/commands/git";
import {
  listed_before,
  RECENT_WINDOW_MS,
  SNAPSHOT_FILE_LIMIT,
  SNAPSHOT_PATH_LIMIT,
  type ObservedFile,
  type ProjectSnapshot,
} from "../bridge/commands/activity";
import type { ProjectRecord, ProjectSessionStateRecord, TaskRecord } from "../data/records";
import { JsonText } from "../bridge/bridge";
import { read_session_state_row, write_checkpoint_row, write_handoff_note } from "../data/session_state";

// What the overview knows of the last visit: the last complete snapshot with the task list
// (the checkpoint), the handoff note, and what changed since.

export {
  defer_task,
  list_all_deferred_task_ids,
  list_deferred_task_ids,
  restore_task,
} from "../data/session_state";
export { rank_next_actions, type RankableTask } from "./next_actions";

export type CheckpointTask = Pick<TaskRecord, "id" | "title" | "status">;

export interface SessionCheckpoint {
  /** The project's folder when the checkpoint was taken. */
  project_path: string;
  snapshot: ProjectSnapshot;
  tasks: CheckpointTask[];
}

export interface SessionState {
  checkpoint: SessionCheckpoint | null;
  note: string;
}

/** How a listed file changed, where "changed" is not all there is to say: it is gone
 * (deleted, or moved out of the folder), or it is the same file under another path. */
export type FileChange = { kind: "deleted" } | { kind: "moved"; from: string | null } | { kind: "moved away"; to: string };

export interface CheckpointDiff<T extends CheckpointTask = TaskRecord> {
  comparable: boolean;
  changedFiles: ObservedFile[];
  /** The changed files, by path, that were deleted or moved; the rest simply changed. */
  fileChanges: Record<string, FileChange>;
  newCommits: GitCommit[];
  historyChanged: boolean;
  completed: T[];
  areas: string[];
  otherChanges: boolean;
}

/** The checkpoint write in progress per project; an entry lives only while its write runs. */
export const CHECKPOINT_WRITES = new Map<number, Promise<void>>();

function parse_json(text: string | null | undefined): unknown {
  if (text === null || text === undefined || text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored checkpoint of a row, or null when there is none or it is not complete JSON of
 * a snapshot and a task list (the same test the checkpoint upsert applies). */
export function parse_checkpoint(row: Pick<ProjectSessionStateRecord, "project_path" | "snapshot_json" | "tasks_json">): SessionCheckpoint | null {
  const snapshot = parse_json(row.snapshot_json);
  const tasks = parse_json(row.tasks_json);
  if (!is_object(snapshot) || !Array.isArray(tasks)) return null;
  const git = snapshot.git;
  if (
    typeof snapshot.checked_at_ms !== "number" ||
    typeof snapshot.fingerprint !== "string" ||
    typeof snapshot.truncated !== "boolean" ||
    !Array.isArray(snapshot.files) ||
    !is_object(git) ||
    typeof git.is_repo !== "boolean" ||
    !Array.isArray(git.recent_commits)
  ) {
    return null;
  }
  const files = (snapshot.files as unknown[]).filter(
    (file): file is ObservedFile => is_object(file) && typeof file.path === "string",
  );
  const commits = (git.recent_commits as unknown[]).filter(
    (commit): commit is GitCommit => is_object(commit) && typeof commit.hash === "string",
  );
  return {
    project_path: row.project_path,
    snapshot: {
      ...(snapshot as unknown as ProjectSnapshot),
      files,
      git: { ...(git as unknown as ProjectSnapshot["git"]), current_branch: (git.current_branch as string | null) ?? null, recent_commits: commits },
    },
    tasks: tasks.filter((task): task is CheckpointTask => is_object(task) && typeof task.id === "number"),
  };
}

/** The project's last checkpoint and note; waits for a checkpoint write in progress. */
export async function load_session_state(project_id: number): Promise<SessionState> {
  const pending = CHECKPOINT_WRITES.get(project_id);
  if (pending) await pending.catch(() => undefined);
  const row = await read_session_state_row(project_id);
  if (!row) return { checkpoint: null, note: "" };
  return { checkpoint: parse_checkpoint(row), note: row.handoff_note ?? "" };
}

// A task edit stores the same snapshot again with the new task list, and a file check the
// same task list with the new snapshot; each text is made, and encoded for the call, once.
const SNAPSHOT_TEXTS = new WeakMap<ProjectSnapshot, JsonText>();

function snapshot_json(snapshot: ProjectSnapshot): JsonText {
  let text = SNAPSHOT_TEXTS.get(snapshot);
  if (text === undefined) {
    text = JsonText.of_string(JSON.stringify(snapshot));
    SNAPSHOT_TEXTS.set(snapshot, text);
  }
  return text;
}

// Each task's part of the stored list, encoded as its part of the list's JSON string, kept
// with the values it was made from: an edit gives one task a new object, so saving the
// list again makes that task's part alone.
const TASK_TEXTS = new WeakMap<CheckpointTask, { id: number; title: string; status: string; encoded: string }>();

/** The tasks reduced to {id, title, status}, as JSON text, encoded as a JSON string. */
export function checkpoint_tasks_json(tasks: readonly CheckpointTask[]): JsonText {
  const parts = tasks.map((task) => {
    const { id, title, status } = task;
    let kept = TASK_TEXTS.get(task);
    if (kept === undefined || kept.id !== id || kept.title !== title || kept.status !== status) {
      kept = { id, title, status, encoded: JSON.stringify(JSON.stringify({ id, title, status })).slice(1, -1) };
      TASK_TEXTS.set(task, kept);
    }
    return kept.encoded;
  });
  return new JsonText(['"[', parts.join(","), ']"']);
}

/** Stores a complete snapshot and the task list as the project's checkpoint, behind any
 * write still running for the project. A truncated snapshot is never stored, and an older
 * snapshot never replaces a newer stored one. */
export async function save_checkpoint(
  project: Pick<ProjectRecord, "id" | "path">,
  snapshot: ProjectSnapshot,
  tasks: readonly CheckpointTask[],
): Promise<void> {
  if (snapshot.truncated) return;
  const before = CHECKPOINT_WRITES.get(project.id);
  const tasks_json = checkpoint_tasks_json(tasks);
  const write = (async () => {
    if (before) await before.catch(() => undefined);
    await write_checkpoint_row(project.id, project.path, snapshot.checked_at_ms, snapshot_json(snapshot), tasks_json);
  })();
  CHECKPOINT_WRITES.set(project.id, write);
  try {
    await write;
  } finally {
    if (CHECKPOINT_WRITES.get(project.id) === write) CHECKPOINT_WRITES.delete(project.id);
  }
}

/** Stores the note, trimmed; the stored path and checkpoint stay. */
export async function save_handoff_note(project: Pick<ProjectRecord, "id" | "path">, note: string): Promise<void> {
  await write_handoff_note(project.id, project.path, note.trim());
}

const ROOT_AREA = "project root";
const MAX_AREAS = 3;

function area_of(path: string): string {
  const segments = path.split("/");
  if (segments.length <= 1) return ROOT_AREA;
  return segments.slice(0, Math.min(2, segments.length - 1)).join("/");
}

/** Whether `previous` would have listed `file` had it held the file as it is now, same path,
 * status and time: it listed every file with a Git status and, where its inspection reached
 * every path, every file saved in the 48 hours before it; past its hundred listed files,
 * only those that sort before the last one it kept. A file it would have listed but did not
 * is new there: moved or renamed (a move keeps the time), newly changed for Git, or saved
 * while that check ran. */
function would_have_listed(previous: ProjectSnapshot, file: ObservedFile): boolean {
  if (file.status === "") {
    const time = file.modified_at_ms ?? null;
    if (time === null || time > previous.checked_at_ms || previous.checked_at_ms - time > RECENT_WINDOW_MS) return false;
    // A large repository's check leaves unchanged paths out once it has inspected this many.
    if (previous.scanned_files >= SNAPSHOT_PATH_LIMIT) return false;
  }
  const last = previous.files.at(-1);
  return previous.files.length < SNAPSHOT_FILE_LIMIT || last === undefined || listed_before(file, last);
}

const gone = (file: ObservedFile) => file.status.includes("D");

/** Which of the changed files were deleted or moved. A move keeps a file's size and time,
 * so a file the baseline listed that is gone now (no longer listed, or deleted for Git)
 * and a changed file under a path the baseline did not list, with the same size and time,
 * are one file moved; Git's own rename ("R") is a move whose old path it does not give. */
function changes_of(previous: ProjectSnapshot, snapshot: ProjectSnapshot, changed: readonly ObservedFile[]): Record<string, FileChange> {
  const now = new Map(snapshot.files.map((file) => [file.path, file]));
  const before = new Set(previous.files.map((file) => file.path));
  const identity = (file: ObservedFile) => `${file.bytes}:${file.modified_at_ms}`;
  const vanished = new Map<string, string[]>();
  for (const file of previous.files) {
    const current = now.get(file.path);
    if (file.modified_at_ms === null || file.modified_at_ms === undefined || (current && !gone(current))) continue;
    const key = identity(file);
    vanished.set(key, [...(vanished.get(key) ?? []), file.path]);
  }
  const changes: Record<string, FileChange> = {};
  for (const file of changed) {
    if (gone(file) || before.has(file.path)) continue;
    const from = file.modified_at_ms === null || file.modified_at_ms === undefined ? undefined : vanished.get(identity(file))?.shift();
    if (from !== undefined) {
      changes[file.path] = { kind: "moved", from };
      changes[from] = { kind: "moved away", to: file.path };
    } else if (file.status.includes("R")) {
      changes[file.path] = { kind: "moved", from: null };
    }
  }
  for (const file of changed) {
    if (gone(file) && changes[file.path] === undefined) changes[file.path] = { kind: "deleted" };
  }
  return changes;
}

/** The words beside a listed file that was deleted or moved; null for one that changed. */
export function file_change_words(change: FileChange | undefined): string | null {
  if (change === undefined) return null;
  if (change.kind === "deleted") return "deleted";
  if (change.kind === "moved away") return `moved to ${change.to}`;
  return change.from === null ? "moved" : `moved from ${change.from}`;
}

/** What changed between the visit's baseline and the current snapshot. */
export function compare_with_checkpoint<T extends CheckpointTask>(
  baseline: SessionCheckpoint | null,
  snapshot: ProjectSnapshot,
  tasks: readonly T[],
  project_path: string,
): CheckpointDiff<T> {
  const folder = compare_folder_with_checkpoint(baseline, snapshot, project_path);
  return { ...folder, completed: completed_since_checkpoint(baseline, folder.comparable, tasks) };
}

/** The comparison without its completed tasks: what the folder's files and history say,
 * which a task edit cannot change. */
export function compare_folder_with_checkpoint(
  baseline: SessionCheckpoint | null,
  snapshot: ProjectSnapshot,
  project_path: string,
): Omit<CheckpointDiff, "completed"> {
  const comparable =
    baseline !== null && baseline.project_path === project_path && !baseline.snapshot.truncated && !snapshot.truncated;
  const previous = comparable ? baseline.snapshot : null;

  const changedFiles: ObservedFile[] = [];
  if (previous) {
    const before = new Map(previous.files.map((file) => [file.path, file]));
    for (const file of snapshot.files) {
      const old = before.get(file.path);
      const changed = old
        ? old.status !== file.status || old.bytes !== file.bytes || (old.modified_at_ms ?? null) !== (file.modified_at_ms ?? null)
        : (file.modified_at_ms !== null && file.modified_at_ms !== undefined && file.modified_at_ms > previous.checked_at_ms) ||
          file.status.includes("D") ||
          // A move keeps the file's time: what is new then is its path.
          would_have_listed(previous, file);
      if (changed) changedFiles.push(file);
    }
  }

  const fileChanges = previous ? changes_of(previous, snapshot, changedFiles) : {};

  const current_commits = snapshot.git.recent_commits;
  const head = previous?.git.recent_commits[0]?.hash ?? null;
  const position = head === null ? -1 : current_commits.findIndex((commit) => commit.hash === head);
  const same_branch = previous !== null && (previous.git.current_branch ?? null) === (snapshot.git.current_branch ?? null);
  const newCommits = same_branch && position >= 0 ? current_commits.slice(0, position) : [];
  const current_head = current_commits[0]?.hash ?? null;
  const historyChanged =
    previous !== null && previous.git.is_repo && head !== current_head && (!same_branch || position === -1);

  const areas: string[] = [];
  for (const file of changedFiles) {
    const area = area_of(file.path);
    if (!areas.includes(area)) areas.push(area);
    if (areas.length === MAX_AREAS) break;
  }

  const otherChanges =
    previous !== null &&
    previous.fingerprint !== snapshot.fingerprint &&
    changedFiles.length === 0 &&
    newCommits.length === 0 &&
    !historyChanged;

  return { comparable, changedFiles, fileChanges, newCommits, historyChanged, areas, otherChanges };
}

/** The tasks now done that the baseline held as not done; none when the two are not comparable. */
export function completed_since_checkpoint<T extends CheckpointTask>(
  baseline: SessionCheckpoint | null,
  comparable: boolean,
  tasks: readonly T[],
): T[] {
  if (!comparable || baseline === null) return [];
  const open_before = new Set(baseline.tasks.filter((task) => task.status !== "done").map((task) => task.id));
  return tasks.filter((task) => task.status === "done" && open_before.has(task.id));
}
