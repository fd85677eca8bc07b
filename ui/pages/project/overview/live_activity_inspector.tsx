import { memo, useState } from "react";
import { count_of } from "../../../kit/words";
import type { ProjectSnapshot } from "../../../bridge/commands/activity";
import { git_status_label } from "../../../review/activity";

const FIRST_FILES = 8;
const ALL_FILES = 100;
const COMMITS_SHOWN = 10;

/** "Live project activity": what the latest file check saw of saved files and Git. */
export const LiveActivityInspector = memo(function LiveActivityInspector({ snapshot }: { snapshot: ProjectSnapshot | null }) {
  const [expanded, set_expanded] = useState(false);
  return (
    <details aria-label="Live project activity" className="isolate rounded-lg border border-border">
      <summary className="cursor-pointer rounded-lg px-4 py-3 text-sm font-semibold hover:bg-accent/50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
        Inspect saved files and Git history
      </summary>
      <div className="space-y-3 border-t border-border px-4 py-3 text-sm">
        <p className="text-xs text-muted-foreground">
          Saved files and Git only. Unsaved edits and editor chats are not visible; changes cannot be attributed to an editor or
          person.
        </p>
        {snapshot ? (
          <SnapshotDetails snapshot={snapshot} expanded={expanded} onToggle={() => set_expanded((was) => !was)} />
        ) : (
          <p className="text-muted-foreground">No successful file check yet.</p>
        )}
      </div>
    </details>
  );
});

function SnapshotDetails({ snapshot, expanded, onToggle }: { snapshot: ProjectSnapshot; expanded: boolean; onToggle: () => void }) {
  const git = snapshot.git;
  const files = snapshot.files.slice(0, expanded ? ALL_FILES : FIRST_FILES);
  const commits = git.recent_commits;
  return (
    <>
      <p className="text-xs">
        Last successful check: {new Date(snapshot.checked_at_ms).toLocaleString()} · {count_of(snapshot.scanned_files, "path")} inspected
      </p>
      <p className="flex flex-wrap gap-x-3 text-xs text-muted-foreground">
        <span className="font-mono">{git.current_branch ?? "No Git branch"}</span>
        <span>{git.is_repo ? count_of(git.uncommitted_changes_count, "uncommitted file") : "File times only"}</span>
      </p>
      <p className="text-xs text-muted-foreground">
        Newest file times first. Includes uncommitted files and files saved in the last 48 hours. A saved or committed change is
        not proof that a feature works.
      </p>
      {snapshot.files.length === 0 ? (
        <p className="text-xs text-muted-foreground">
          No uncommitted files or recent saved-file timestamps were found within this check's coverage.
        </p>
      ) : (
        <ul className="divide-y divide-border rounded-md border border-border">
          {files.map((file) => (
            <li key={file.path} className="px-3 py-1.5">
              <p className="truncate font-mono text-xs" title={file.path}>
                {file.path}
              </p>
              <p className="text-[11px] text-muted-foreground">
                {git_status_label(file.status)} ·{" "}
                {file.modified_at_ms !== null ? new Date(file.modified_at_ms).toLocaleString() : "File time unavailable"}
              </p>
            </li>
          ))}
        </ul>
      )}
      {snapshot.files.length > FIRST_FILES ? (
        <button
          type="button"
          onClick={onToggle}
          className="cursor-pointer text-xs font-medium text-primary hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {expanded ? "Show fewer files" : `Show ${count_of(Math.min(snapshot.files.length, ALL_FILES), "file")}`}
        </button>
      ) : null}
      {commits.length > 0 ? (
        <details className="text-xs">
          <summary className="cursor-pointer font-medium text-muted-foreground hover:text-foreground">
            Recent commits ({commits.length})
          </summary>
          <ul className="mt-1 space-y-0.5">
            {commits.slice(0, COMMITS_SHOWN).map((commit) => (
              <li key={commit.hash} className="flex min-w-0 gap-2">
                <span className="shrink-0 font-mono text-muted-foreground">{commit.short_hash}</span>
                <span className="min-w-0 flex-1 truncate">{commit.message}</span>
                <span className="shrink-0 text-muted-foreground">{new Date(commit.date).toLocaleString()}</span>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </>
  );
}
