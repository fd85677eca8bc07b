import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type SyntheticEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { ProjectSnapshot } from "../../../bridge/commands/activity";
import type { ProjectRecord, TaskRecord } from "../../../data/records";
import { project_keys, watch_task_list } from "../../../data/queries";
import { Button } from "../../../kit/button";
import { Textarea } from "../../../kit/textarea";
import { UserText } from "../../../kit/user_text";
import { error_text } from "../../../kit/format";
import { join_sentences, plural } from "../../../kit/words";
import { focus_after_leaving } from "../../../kit/focus";
import {
  compare_folder_with_checkpoint,
  completed_since_checkpoint,
  file_change_words,
  save_checkpoint,
  save_handoff_note,
  type CheckpointDiff,
  type SessionCheckpoint,
  type SessionState,
} from "../../../review/session_state";
import { session_state_query } from "../../../review/queries";

export interface SessionRecapProps {
  project: ProjectRecord;
  tasks: TaskRecord[];
  snapshot: ProjectSnapshot | null;
  checkError: string | null;
}

const NOTE_LIMIT = 2000;

/** "Since your last visit": what changed against the checkpoint the visit began with, and
 * the handoff note for the next one. Every complete snapshot becomes the next checkpoint. */
export const SessionRecap = memo(function SessionRecap({ project, tasks, snapshot, checkError }: SessionRecapProps) {
  const client = useQueryClient();
  const project_id = project.id;
  // The checkpoint the visit began with and the saved note, read once per visit.
  const state = useQuery(session_state_query(project_id));
  const loaded = state.data !== undefined;
  const baseline = state.data?.checkpoint ?? null;
  const saved_note = state.data?.note ?? "";
  // What is typed; the saved note until the user types.
  const [draft, set_draft] = useState<string | null>(null);
  const note = draft ?? saved_note;
  const [saving, set_saving] = useState(false);
  const [note_status, set_note_status] = useState<string | null>(null);
  const [save_error, set_save_error] = useState<string | null>(null);
  // A retry shows the loading line until the state is read.
  const load_error = state.isError && !state.isFetching ? error_text(state.error) : null;

  // Each complete snapshot and each task list is stored as the next visit's checkpoint;
  // only the newest save (the one `saved` holds) may report. A list is stored the moment the
  // page's cache takes it, before it is rendered, and not again when it is.
  const saved = useRef<{ snapshot: ProjectSnapshot; tasks: readonly TaskRecord[]; path: string } | null>(null);
  const store = useRef<(list: readonly TaskRecord[]) => void>(() => undefined);
  useLayoutEffect(() => {
    store.current = (list) => {
      if (!loaded || !snapshot || checkError !== null || snapshot.truncated) return;
      const last = saved.current;
      if (last && last.snapshot === snapshot && last.tasks === list && last.path === project.path) return;
      const mine = { snapshot, tasks: list, path: project.path };
      saved.current = mine;
      save_checkpoint({ id: project_id, path: project.path }, snapshot, list).then(
        () => saved.current === mine && set_save_error(null),
        (reason: unknown) => {
          if (saved.current !== mine) return;
          // A failed save is tried again with the same inputs.
          saved.current = null;
          set_save_error(error_text(reason));
        },
      );
    };
  });
  // A hidden Overview renders an older list: the cache's newest is what a new snapshot is
  // stored with.
  useEffect(
    () => store.current(client.getQueryData<readonly TaskRecord[]>(project_keys.tasks(project_id)) ?? tasks),
    [loaded, snapshot, tasks, checkError, project_id, project.path, client],
  );
  useEffect(() => watch_task_list(client, project_id, (list) => store.current(list)), [client, project_id]);

  // Made again only when one of its inputs changes, not when a save's answer or the note
  // re-renders the recap; a task edit compares the tasks alone.
  const folder_diff = useMemo(
    () => (loaded && snapshot && checkError === null ? compare_folder_with_checkpoint(baseline, snapshot, project.path) : null),
    [loaded, baseline, snapshot, checkError, project.path],
  );
  const current_diff = useMemo<CheckpointDiff | null>(
    () => folder_diff && { ...folder_diff, completed: completed_since_checkpoint(baseline, folder_diff.comparable, tasks) },
    [folder_diff, baseline, tasks],
  );

  const trimmed = note.trim();
  const note_field = useRef<HTMLTextAreaElement>(null);
  const save_note = useCallback(async () => {
    // A saved note leaves nothing to save: the button turns off and the note takes the focus.
    focus_after_leaving(() => note_field.current);
    set_saving(true);
    set_note_status(null);
    try {
      await save_handoff_note({ id: project_id, path: project.path }, trimmed);
      client.setQueryData<SessionState>(session_state_query(project_id).queryKey, (was) => was && { ...was, note: trimmed });
      set_note_status("Note saved for your next visit.");
    } catch (reason) {
      set_note_status(`Could not save note: ${error_text(reason)}`);
    } finally {
      set_saving(false);
    }
  }, [client, project_id, project.path, trimmed]);

  if (load_error !== null) {
    return (
      <section aria-label="Session recap" className="space-y-2">
        <h3 className="text-sm font-semibold">Since your last visit</h3>
        <p role="alert" className="text-sm text-destructive">
          Could not load the previous checkpoint: {load_error}
        </p>
        <Button variant="outline" size="sm" onClick={() => void state.refetch()}>
          Retry recap
        </Button>
      </section>
    );
  }
  if (!loaded) {
    return (
      <section aria-label="Session recap" className="space-y-2">
        <h3 className="text-sm font-semibold">Since your last visit</h3>
        <p className="text-sm text-muted-foreground">Loading your previous checkpoint…</p>
      </section>
    );
  }

  const lines: string[] = [];
  let evidence: { diff: CheckpointDiff } | null = null;
  if (checkError !== null) {
    // The amber line below says it.
  } else if (!snapshot || current_diff === null) {
    lines.push("Waiting for the first file check…");
  } else {
    const diff = current_diff;
    if (diff.comparable) {
      evidence = { diff };
      const files = diff.changedFiles.length;
      if (files > 0) {
        const areas = diff.areas.length > 0 ? ` in ${diff.areas.join(", ")}` : "";
        lines.push(`${files} ${plural(files, "listed file changed", "listed files changed")}${areas}.`);
      } else {
        lines.push(
          diff.otherChanges
            ? "Changes detected beyond the displayed file sample."
            : "No changes detected in the displayed file sample.",
        );
      }
      const commits = diff.newCommits.length;
      if (commits > 0) lines.push(`${commits} ${plural(commits, "new commit", "new commits")} in the available history.`);
      if (diff.historyChanged) lines.push("Git history changed; the new-commit count is unavailable.");
      const done = diff.completed.length;
      if (done > 0) lines.push(`You marked ${done} ${plural(done, "task", "tasks")} done.`);
    } else if (snapshot.truncated) {
      lines.push("This file check is incomplete, so a reliable comparison is unavailable.");
    } else {
      lines.push("This visit establishes your first checkpoint. Reopen the project later to see what changed.");
    }
  }

  const dirty = trimmed !== saved_note;
  const summary = `${saved_note !== "" ? "Handoff note · saved" : "Leave a handoff note"}${dirty ? " · unsaved" : ""}`;

  return (
    <section aria-label="Session recap" className="space-y-2">
      <h3 className="text-sm font-semibold">Since your last visit</h3>
      {checkError !== null ? (
        <p className="text-sm text-amber-700 dark:text-amber-400">
          Current activity is unavailable. The recap will update after a successful file check.
        </p>
      ) : null}
      {lines.length > 0 ? (
        <ul className="space-y-0.5 text-sm">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ) : null}
      {evidence && baseline ? <Evidence diff={evidence.diff} baseline={baseline} /> : null}
      <p className="text-xs text-muted-foreground">Tests, builds, and deployments haven’t been verified.</p>
      {save_error !== null ? (
        <p className="text-xs text-amber-700 dark:text-amber-400">
          {join_sentences(`Could not save the next checkpoint: ${save_error}`, "The next successful check will retry.")}
        </p>
      ) : null}
      <details className="text-sm">
        <summary className="cursor-pointer text-xs font-medium text-muted-foreground hover:text-foreground">{summary}</summary>
        <div className="mt-2 space-y-2">
          <label className="block text-xs font-medium" htmlFor={`handoff-note-${project_id}`}>
            Leave a note for next time
          </label>
          <Textarea
            ref={note_field}
            id={`handoff-note-${project_id}`}
            rows={3}
            maxLength={NOTE_LIMIT}
            value={note}
            placeholder="Where you stopped, what to try next, or what’s blocking you…"
            onChange={(event) => set_draft(event.target.value)}
            className="w-full resize-y rounded-md border border-input bg-transparent px-2 py-1 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" variant="outline" busy={saving} disabled={!saving && !dirty} onClick={() => void save_note()}>
              {saving ? "Saving…" : "Save note"}
            </Button>
            {note_status ? (
              <span role="status" className="text-xs text-muted-foreground">
                {note_status}
              </span>
            ) : null}
          </div>
        </div>
      </details>
      {saved_note !== "" ? (
        <p dir="auto" title={saved_note} className="line-clamp-2 text-xs text-muted-foreground">
          {saved_note}
        </p>
      ) : null}
    </section>
  );
});

/** The files, commits and tasks behind the recap's lines, made only while unfolded: the
 * list can hold thousands of files, and the recap renders again on every task edit. */
function Evidence({ diff, baseline }: { diff: CheckpointDiff; baseline: SessionCheckpoint }) {
  const [open, set_open] = useState(false);
  return (
    <details className="text-xs" open={open} onToggle={(event: SyntheticEvent<HTMLDetailsElement>) => set_open(event.currentTarget.open)}>
      <summary className="cursor-pointer text-muted-foreground hover:text-foreground">Comparison &amp; evidence</summary>
      {open ? (
        <div className="mt-1 space-y-1">
          <p className="text-muted-foreground">
            Compared with {new Date(baseline.snapshot.checked_at_ms).toLocaleString()}. The comparison stays fixed during this
            visit.
          </p>
          <FolderEvidence files={diff.changedFiles} changes={diff.fileChanges} commits={diff.newCommits} />
          {diff.completed.map((task) => (
            <p key={`t:${task.id}`}>
              Marked done: <UserText>{task.title}</UserText>
            </p>
          ))}
        </div>
      ) : null}
    </details>
  );
}

/** The changed files and new commits, which a task edit leaves as they are. */
const FolderEvidence = memo(function FolderEvidence({
  files,
  changes,
  commits,
}: {
  files: CheckpointDiff["changedFiles"];
  changes: CheckpointDiff["fileChanges"];
  commits: CheckpointDiff["newCommits"];
}) {
  return (
    <ul className="space-y-0.5 font-mono">
      {files.map((file) => {
        const words = file_change_words(changes[file.path]);
        return (
          <li key={`f:${file.path}`} className="truncate" title={words ? `${file.path} (${words})` : file.path}>
            {file.path}
            {words ? <span className="font-sans italic text-muted-foreground">{` — ${words}`}</span> : null}
          </li>
        );
      })}
      {commits.map((commit) => (
        <li key={`c:${commit.hash}`} className="truncate">
          {commit.short_hash} · {commit.message}
        </li>
      ))}
    </ul>
  );
});
