import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Loader2, Plus, RefreshCw } from "lucide-react";
import { has_api_key } from "../../app/commands/keychain";
import { emit_app_event } from "../../app/events";
import { shortcut_hint } from "../../app/platform";
import type { ProjectRecord } from "../../data/records";
import type { OpenTaskRow, PortfolioSummary } from "../../data/stats";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";
import { error_text } from "../../kit/format";
import { use_visible_interval } from "../../review/polling";
import { PortfolioInsights } from "./portfolio_insights";
import { ProjectLibrary } from "./project_library";
import { WeeklyBriefSlot } from "./weekly_brief_slot";
import { check_message, check_project_folders, has_checkable_folder, load_workspace_data } from "./workspace_data";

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

const NO_TASKS: OpenTaskRow[] = [];
const NO_IDS: number[] = [];

/** The home page: every project as a card, kept fresh by a file check. */
export function WorkspacePage() {
  const navigate = useNavigate();
  const [projects, set_projects] = useState<ProjectRecord[]>([]);
  const [tasks, set_tasks] = useState<OpenTaskRow[]>(NO_TASKS);
  const [deferred_ids, set_deferred_ids] = useState<number[]>(NO_IDS);
  const [summary, set_summary] = useState<PortfolioSummary | null>(null);
  const [loading, set_loading] = useState(true);
  const [load_error, set_load_error] = useState<string | null>(null);
  const [tasks_available, set_tasks_available] = useState(true);
  const [ai_enabled, set_ai_enabled] = useState(false);
  const [checking, set_checking] = useState(false);
  const [check_text, set_check_text] = useState<{ text: string; failed: boolean } | null>(null);
  const [refresh_tick, set_refresh_tick] = useState(0);
  const check_running = useRef(false);
  // Only the latest load started may change the page.
  const load_generation = useRef(0);
  const projects_ref = useRef<ProjectRecord[]>([]);

  const load_workspace = useCallback(async () => {
    const mine = ++load_generation.current;
    set_load_error(null);
    try {
      const data = await load_workspace_data();
      if (mine !== load_generation.current) return;
      projects_ref.current = data.projects;
      set_projects(data.projects);
      set_tasks_available(data.tasks !== null && data.deferredTaskIds !== null);
      set_deferred_ids(data.deferredTaskIds ?? NO_IDS);
      set_tasks(data.tasks ?? NO_TASKS);
      set_summary(data.summary);
    } catch (reason) {
      if (mine === load_generation.current) set_load_error(error_text(reason));
    } finally {
      if (mine === load_generation.current) set_loading(false);
    }
  }, []);

  useEffect(() => {
    // The load sets state only after its queries answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load_workspace();
  }, [refresh_tick, load_workspace]);

  useEffect(() => {
    const reload = () => void load_workspace();
    window.addEventListener("tolvane:projects-changed", reload);
    return () => window.removeEventListener("tolvane:projects-changed", reload);
  }, [load_workspace]);

  useEffect(() => {
    let live = true;
    has_api_key().then(
      (stored) => live && set_ai_enabled(stored === true),
      () => live && set_ai_enabled(false),
    );
    return () => {
      live = false;
    };
  }, []);

  const check_all_project_files = useCallback(async (silent: boolean) => {
    if (check_running.current) return;
    check_running.current = true;
    set_checking(true);
    if (!silent) set_check_text(null);
    try {
      const failures = await check_project_folders(projects_ref.current);
      set_refresh_tick((tick) => tick + 1);
      if (!silent) set_check_text({ text: check_message(failures), failed: failures > 0 });
    } finally {
      check_running.current = false;
      set_checking(false);
    }
  }, []);

  // A hook (snake_case here): it calls back from its timer and listeners, never while rendering.
  // eslint-disable-next-line react-hooks/refs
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
        {loading ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading projects…
          </p>
        ) : load_error !== null ? (
          <div className="space-y-2 text-sm">
            <p>Couldn't load projects.</p>
            <p className="font-mono text-xs text-muted-foreground">{load_error}</p>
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
              refreshTick={refresh_tick}
              onChange={load_workspace}
            />
            <details className="rounded-lg border border-border">
              <summary className="cursor-pointer select-none px-4 py-3 text-sm font-medium">Portfolio insights &amp; weekly review</summary>
              <div className="space-y-4 border-t border-border p-4">
                <WeeklyBriefSlot aiEnabled={ai_enabled} onOpenSettings={open_settings} />
                <PortfolioInsights refreshTick={refresh_tick} summary={summary} />
              </div>
            </details>
          </>
        )}
      </div>
    </div>
  );
}
