import { useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2, Plus, RefreshCw } from "lucide-react";
import { emit_app_event } from "../../kit/app_events";
import { shortcut_hint } from "../../bridge/platform";
import { every_snapshot, has_key_query, WORKSPACE, workspace_query } from "../../data/queries";
import type { ProjectRecord } from "../../data/records";
import type { OpenTaskRow } from "../../data/stats";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";
import { error_text } from "../../kit/format";
import { use_visible_interval } from "../../review/polling";
import { PortfolioInsights } from "./portfolio_insights";
import { ProjectLibrary } from "./project_library";
import { WeeklyBriefSlot } from "./weekly_brief_slot";
import { check_message, check_project_folders, has_checkable_folder } from "./workspace_data";

/** How often the silent file check repeats while the window is visible. */
export const WORKSPACE_CHECK_PERIOD_MS = 30_000;

export function WorkspaceEmptyState({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="rounded-lg border border-dashed border-border p-10 text-center">
      <h2 className="text-base font-semibold">No projects yet</h2>
      <p className="mx-auto mt-1 max-w-md text-sm text-muted-foreground">
        Add your first project to start building a single home for everything you're working on.
      </p>
      <Button className="mt-4" onClick={onAdd}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        Add your first project
      </Button>
    </div>
  );
}

const NO_PROJECTS: ProjectRecord[] = [];
const NO_TASKS: OpenTaskRow[] = [];
const NO_IDS: number[] = [];

const FILE_CHECK = ["check", "project-folders"] as const;

/** The home page: every project as a card, kept fresh by a file check. */
export function WorkspacePage() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const workspace = useQuery(workspace_query());
  const { refetch } = workspace;
  const load_workspace = useCallback(() => void refetch(), [refetch]);
  const projects = workspace.data?.projects ?? NO_PROJECTS;
  const tasks = workspace.data?.tasks ?? NO_TASKS;
  const deferred_ids = workspace.data?.deferredTaskIds ?? NO_IDS;
  const tasks_available = workspace.data === undefined || (workspace.data.tasks !== null && workspace.data.deferredTaskIds !== null);
  const summary = workspace.data?.summary ?? null;
  const ai_enabled = useQuery(has_key_query()).data === true;
  const [check_text, set_check_text] = useState<{ text: string; failed: boolean } | null>(null);

  // A finished check reads the page's data again, and every card's snapshot (joining a read
  // a card has in flight).
  const check = useMutation({
    mutationKey: FILE_CHECK,
    mutationFn: (_silent: boolean) => check_project_folders(workspace.data?.projects ?? NO_PROJECTS),
    onSuccess: (outcome, silent) => {
      void client.invalidateQueries({ queryKey: WORKSPACE });
      void client.invalidateQueries(every_snapshot, { cancelRefetch: false });
      if (!silent) set_check_text({ text: check_message(outcome), failed: outcome.failures > 0 });
    },
  });
  const { mutate: start_check } = check;
  const check_all_project_files = useCallback(
    (silent: boolean) => {
      if (client.isMutating({ mutationKey: FILE_CHECK }) > 0) return;
      if (!silent) set_check_text(null);
      start_check(silent);
    },
    [client, start_check],
  );
  const checking = check.isPending;

  use_visible_interval(() => check_all_project_files(true), WORKSPACE_CHECK_PERIOD_MS);

  const add = () => emit_app_event("new-project");
  const add_hint = shortcut_hint("N");
  const open_settings = useCallback(() => void navigate("/settings"), [navigate]);
  const any_checkable = projects.some(has_checkable_folder);

  return (
    <div>
      <header className="sticky top-0 z-20 border-b border-border bg-background">
        <div className="mx-auto flex max-w-6xl items-center justify-between gap-3 px-6 py-4">
          <div className="min-w-0">
            <h1 tabIndex={-1} className={join_class_names("text-base font-semibold", PAGE_HEADING_CLASSES)}>
              Workspace
            </h1>
            <p className="text-xs text-muted-foreground">Pick up where you left off.</p>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {any_checkable ? (
              <Button
                variant="outline"
                size="sm"
                aria-label="Check files for all projects"
                title="Read current file changes for all projects"
                busy={checking}
                onClick={() => void check_all_project_files(false)}
              >
                <RefreshCw className={join_class_names("h-3.5 w-3.5", checking && "animate-spin")} aria-hidden="true" />
                {checking ? "Checking…" : "Check files"}
              </Button>
            ) : null}
            <Button title={add_hint ? `Add project (${add_hint})` : undefined} onClick={add}>
              <Plus className="h-4 w-4" aria-hidden="true" />
              Add Project
            </Button>
          </div>
        </div>
        {check_text !== null ? (
          // Under the header, so the outcome shows wherever the page is scrolled to.
          <p
            role="status"
            className={join_class_names(
              "mx-auto max-w-6xl px-6 pb-3 text-sm",
              check_text.failed ? "text-amber-700 dark:text-amber-400" : "text-muted-foreground",
            )}
          >
            {check_text.text}
          </p>
        ) : null}
      </header>
      <div className="mx-auto max-w-6xl space-y-6 px-6 py-6">
        {workspace.isPending ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading projects…
          </p>
        ) : workspace.error != null ? (
          <div className="space-y-2 text-sm">
            <p>Couldn't load projects.</p>
            <p className="font-mono text-xs text-muted-foreground">{error_text(workspace.error)}</p>
            <Button variant="outline" size="sm" onClick={() => void load_workspace()}>
              Try again
            </Button>
          </div>
        ) : projects.length === 0 ? (
          <WorkspaceEmptyState onAdd={add} />
        ) : (
          <>
            {!tasks_available ? (
              <p role="status" className="text-xs text-muted-foreground">
                Task counts couldn't load.{" "}
                <button type="button" className="cursor-pointer underline" onClick={() => void load_workspace()}>
                  Retry
                </button>
              </p>
            ) : null}
            <ProjectLibrary
              projects={projects}
              tasks={tasks}
              tasksAvailable={tasks_available}
              deferredTaskIds={deferred_ids}
              onChange={load_workspace}
            />
            <details className="rounded-lg border border-border">
              <summary className="cursor-pointer select-none px-4 py-3 text-sm font-medium">Portfolio insights &amp; weekly review</summary>
              <div className="space-y-4 border-t border-border p-4">
                <WeeklyBriefSlot aiEnabled={ai_enabled} onOpenSettings={open_settings} />
                <PortfolioInsights summary={summary} />
              </div>
            </details>
          </>
        )}
      </div>
    </div>
  );
}
