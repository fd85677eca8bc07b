import { memo, useRef, useState, type ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { ArrowUpRight, Globe, Pin } from "lucide-react";
import type { ObservedFile } from "../../bridge/commands/activity";
import { reveal_item_in_dir } from "../../bridge/commands/opener";
import { derive_repo_web_url, open_external_url } from "../../bridge/links";
import { FILE_MANAGER_WORD, MACHINE_WORD } from "../../bridge/platform";
import { count_project_removal, delete_project, touch_project_opened, type ProjectRemovalCounts } from "../../data/projects";
import type { ProjectRecord, TaskRecord } from "../../data/records";
import { icon_query } from "../../data/queries";
import { Button } from "../../kit/button";
import { use_confirmation } from "../../kit/confirm_dialog";
import { join_class_names } from "../../kit/class_names";
import { error_text, format_minutes, format_relative_time } from "../../kit/format";
import { count_of } from "../../kit/words";
import { ProjectAvatar } from "../../kit/project_avatar";
import { ShortenedPath } from "../../kit/shortened_path";
import { UserText } from "../../kit/user_text";
import { phase_label } from "../../kit/vocabulary";
import { open_in_vscode } from "../../intake/open_in_vscode";
import { FileCheckIndicator } from "../../review/file_check_indicator";
import { use_folder_snapshot } from "../../review/polling";
import type { TaskCounts } from "./library";

export interface ProjectCardProps {
  project: ProjectRecord;
  onChange: () => void;
  pinned: boolean;
  /** Shows the pin button; called with the card's project id. */
  onTogglePin?: (project_id: number) => void;
  /** Absent when the task queue could not load. */
  taskSummary?: TaskCounts;
  nextTask?: Pick<TaskRecord, "id" | "title">;
}

/** The file saved last, the first of them on a tie; undefined when no file has a time. */
function newest_saved_file(files: readonly ObservedFile[]): ObservedFile | undefined {
  let newest: ObservedFile | undefined;
  for (const file of files) {
    if (file.modified_at_ms === null || file.modified_at_ms === undefined) continue;
    if (newest === undefined || file.modified_at_ms > newest.modified_at_ms!) newest = file;
  }
  return newest;
}

/** The removal's question: what will be deleted with the project, naming only what there is. */
export function removal_question(name: string, counts: ProjectRemovalCounts): string {
  const parts: string[] = [];
  if (counts.tasks > 0) parts.push(count_of(counts.tasks, "task"));
  if (counts.minutes > 0) parts.push(`${format_minutes(counts.minutes)} of logged time`);
  if (counts.reviews > 0) parts.push(count_of(counts.reviews, "change review"));
  if (counts.decisions > 0) parts.push(count_of(counts.decisions, "decision"));
  const folder = `folder will stay on your ${MACHINE_WORD}.`;
  if (parts.length === 0) return `Remove "${name}" from Tolvane? Its ${folder}`;
  const listed = parts.length === 1 ? parts[0] : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
  return `Remove "${name}" from Tolvane? Its ${listed} will be deleted; its ${folder}`;
}

const LABEL = "text-[11px] font-medium uppercase tracking-wide text-muted-foreground";

/** One project at a glance: its focus, the next task, and the latest saved file or commit. */
function ProjectCardView({ project, onChange, pinned, onTogglePin, taskSummary, nextTask }: ProjectCardProps) {
  const navigate = useNavigate();
  const [busy, set_busy] = useState(false);
  const [action_error, set_action_error] = useState<string | null>(null);
  const busy_now = useRef(false);
  const { snapshot, error, checking } = use_folder_snapshot(project.path);
  const shown_icon = useQuery(icon_query(project.path, project.icon_path)).data ?? null;
  const confirmation = use_confirmation();

  const run = async (action: () => Promise<void>) => {
    if (busy_now.current) return;
    busy_now.current = true;
    set_busy(true);
    set_action_error(null);
    try {
      await action();
    } catch (reason) {
      set_action_error(error_text(reason));
    } finally {
      busy_now.current = false;
      set_busy(false);
    }
  };

  const open_editor = () =>
    run(async () => {
      await open_in_vscode(project.path);
      try {
        await touch_project_opened(project.id);
      } finally {
        // A project deleted meanwhile leaves the list it is still shown in.
        onChange();
      }
    });

  const remove = () =>
    run(async () => {
      const counts = await count_project_removal(project.id);
      const yes = await confirmation.ask({
        title: "Remove project",
        question: removal_question(project.name, counts),
        confirm_label: "Remove project",
      });
      if (!yes) return;
      await delete_project(project.id);
      onChange();
    });

  const repository = derive_repo_web_url(project.repo_url);
  // The snapshot lists changed files before merely recent ones, so the newest saved file
  // is not always its first file with a time.
  const latest_file = snapshot ? newest_saved_file(snapshot.files) : undefined;
  const focus = project.current_focus || project.one_liner || "Set your focus in Project details.";
  const project_page = `/projects/${project.id}`;

  // The saved file's line keeps its time in view: a long path gives up its folders first.
  let observation: ReactNode = null;
  if (snapshot) {
    if (latest_file) {
      const saved = format_relative_time(new Date(latest_file.modified_at_ms!).toISOString());
      observation = (
        <p className="flex min-w-0" title={latest_file.path}>
          <ShortenedPath path={latest_file.path} />
          <span className="shrink-0 whitespace-pre">{` · saved ${saved ?? "just now"}`}</span>
        </p>
      );
    } else if (snapshot.git.last_commit_message) {
      observation = (
        <p className="truncate" title={snapshot.git.last_commit_message}>
          Commit: <UserText>{snapshot.git.last_commit_message}</UserText>
        </p>
      );
    } else {
      observation = <p className="truncate">No recent saved files in this check.</p>;
    }
  }

  return (
    // Every card is laid out and painted, even out of view: WebKitGTK sometimes never paints
    // a box skipped with content-visibility once it comes into view.
    <article
      aria-label={`${project.name} project`}
      className="flex min-w-0 flex-col gap-3 rounded-lg border border-border bg-card p-4 text-card-foreground shadow-sm"
    >
      {confirmation.dialog}
      <header className="flex items-start gap-3">
        <ProjectAvatar icon={shown_icon} name={project.name} size="md" />
        <div className="min-w-0 flex-1">
          <Link to={project_page} dir="auto" className="block truncate text-left text-sm font-semibold hover:underline" title={project.name}>
            {project.name}
          </Link>
          <p className="text-xs text-muted-foreground">{phase_label(project.phase)}</p>
        </div>
        {onTogglePin ? (
          <button
            type="button"
            aria-label={`${pinned ? "Unpin" : "Pin"} ${project.name}`}
            aria-pressed={pinned}
            title={pinned ? "Unpin" : "Pin"}
            onClick={() => onTogglePin(project.id)}
            className={join_class_names(
              "inline-flex h-7 w-7 shrink-0 cursor-pointer items-center justify-center rounded-md transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
              pinned ? "text-amber-500 dark:text-amber-400" : "text-muted-foreground",
            )}
          >
            <Pin className={join_class_names("h-4 w-4", pinned && "fill-current")} aria-hidden="true" />
          </button>
        ) : null}
      </header>

      <div className="space-y-1">
        <p className={LABEL}>Focus</p>
        <UserText as="p" className="line-clamp-2 text-sm" title={project.current_focus ?? undefined}>
          {focus}
        </UserText>
      </div>

      <div className="space-y-1">
        <p className={LABEL}>Next action</p>
        {taskSummary ? (
          nextTask ? (
            <Link
              to={`${project_page}?task=${nextTask.id}`}
              dir="auto"
              title={nextTask.title}
              className="line-clamp-2 text-sm font-medium hover:underline"
            >
              {nextTask.title}
            </Link>
          ) : (
            <p className="text-sm text-muted-foreground">
              {taskSummary.open > 0 ? "Review blocked or deferred work." : "Choose a next step inside the project."}
            </p>
          )
        ) : (
          <p className="text-sm text-muted-foreground">Task queue unavailable</p>
        )}
      </div>

      <div className="space-y-1 border-t border-border pt-3">
        <p className={LABEL}>Latest observation</p>
        {error ? (
          <p className="text-sm text-amber-700 dark:text-amber-400">Folder check failed. Retry with Check files.</p>
        ) : snapshot && observation ? (
          <div className="min-w-0 text-sm">
            {observation}
            <p className="text-xs text-muted-foreground">
              {snapshot.git.is_repo ? count_of(snapshot.git.uncommitted_changes_count, "uncommitted file") : "File times only"}
              {snapshot.truncated ? " · Partial check" : ""}
            </p>
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">Checking saved files…</p>
        )}
        <FileCheckIndicator at={snapshot?.checked_at_ms} error={error !== null} checking={checking} />
      </div>

      {taskSummary ? (
        <p className="text-xs text-muted-foreground">
          {count_of(taskSummary.open, "open task")}
          {taskSummary.blocked > 0 ? <span className="text-amber-700 dark:text-amber-400"> · {taskSummary.blocked} blocked</span> : null}
          {taskSummary.overdue > 0 ? <span className="text-amber-700 dark:text-amber-400"> · {taskSummary.overdue} overdue</span> : null}
        </p>
      ) : null}

      {action_error !== null ? (
        <p role="alert" className="text-xs text-destructive">
          {action_error}
        </p>
      ) : null}

      <div className="mt-auto flex flex-wrap items-center gap-2">
        <Button size="sm" busy={busy} onClick={() => void navigate(project_page)}>
          Open overview
        </Button>
        <Button size="sm" variant="outline" busy={busy} onClick={() => void open_editor()}>
          <ArrowUpRight className="h-3.5 w-3.5" aria-hidden="true" />
          {busy ? "Working…" : "VS Code"}
        </Button>
        {project.live_url ? (
          <Button
            size="sm"
            variant="ghost"
            busy={busy}
            aria-label={`Open ${project.name} live site`}
            onClick={() => void run(() => open_external_url(project.live_url))}
          >
            <Globe className="h-3.5 w-3.5" aria-hidden="true" />
            Live
          </Button>
        ) : null}
      </div>

      <details className="group text-xs">
        <summary className="cursor-pointer select-none text-muted-foreground hover:text-foreground">Project options</summary>
        <div className="mt-2 flex flex-wrap gap-2">
          {repository ? (
            <Button size="sm" variant="outline" busy={busy} onClick={() => void run(() => open_external_url(repository))}>
              Repository
            </Button>
          ) : null}
          <Button size="sm" variant="outline" busy={busy} onClick={() => void run(async () => void (await reveal_item_in_dir(project.path)))}>
            {FILE_MANAGER_WORD}
          </Button>
          <Button size="sm" variant="outline" busy={busy} className="text-destructive" onClick={() => void remove()}>
            Remove
          </Button>
        </div>
        {snapshot?.git.current_branch || (snapshot && snapshot.warnings.length > 0) ? (
          <div className="mt-2 space-y-1 text-muted-foreground">
            {snapshot.git.current_branch ? <p className="truncate">Branch: {snapshot.git.current_branch}</p> : null}
            {snapshot.warnings.map((warning) => (
              <p key={warning}>{warning}</p>
            ))}
          </div>
        ) : null}
      </details>
    </article>
  );
}

const PROJECT_FIELDS: (keyof ProjectRecord)[] = [
  "id",
  "name",
  "type",
  "path",
  "repo_url",
  "phase",
  "one_liner",
  "north_star",
  "current_focus",
  "created_at",
  "last_opened_at",
  "color",
  "icon_path",
  "live_url",
];

function same_counts(a: TaskCounts | undefined, b: TaskCounts | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.open === b.open && a.inProgress === b.inProgress && a.blocked === b.blocked && a.overdue === b.overdue;
}

/** Reloads hand every card fresh records; a card renders again only when what it shows changed. */
function same_card(a: ProjectCardProps, b: ProjectCardProps): boolean {
  return (
    a.onChange === b.onChange &&
    a.pinned === b.pinned &&
    a.onTogglePin === b.onTogglePin &&
    same_counts(a.taskSummary, b.taskSummary) &&
    a.nextTask?.id === b.nextTask?.id &&
    a.nextTask?.title === b.nextTask?.title &&
    PROJECT_FIELDS.every((field) => a.project[field] === b.project[field])
  );
}

export const ProjectCard = memo(ProjectCardView, same_card);
