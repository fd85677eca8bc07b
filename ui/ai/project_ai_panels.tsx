import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { ListChecks, Sparkles, WandSparkles } from "lucide-react";
import { Button } from "../kit/button";
import { error_text } from "../kit/format";
import { get_project, update_project } from "../data/projects";
import { list_tasks, update_task } from "../data/tasks";
import type { ProjectRecord, TaskRecord } from "../data/records";
import { has_api_key } from "../app/commands/keychain";
import { has_projectbase } from "../app/commands/projectbase";
import { use_project_snapshot } from "../review/polling";
import { OnboardingWizard } from "../intake/onboarding/onboarding_wizard";
import { BriefingCard } from "./briefing_card";
import { SessionPlanDialog } from "./session_plan";
import { BreakDownDialog } from "./break_down_dialog";
import { EstimateDialog } from "./estimate_dialog";
import { ClaudeCodePromptDialog } from "./claude_code_prompt_dialog";
import { estimate_patch, import_session_plan, import_subtasks } from "./task_imports";
import type { BriefingPayload } from "./payloads";
import { ErrorLine } from "./parts";

// The AI panels of one project as the project page frame shows them until the full page
// with its tabs and task list arrives: the onboarding wizard, the briefing card with its
// session plan, and the break-down, estimate and prompt dialogs for the open tasks.

type TaskDialog = { kind: "break-down" | "estimate" | "prompt"; task: TaskRecord } | null;

export function ProjectAiPanels({ project: initial }: { project: ProjectRecord }) {
  const navigate = useNavigate();
  const [project, set_project] = useState(initial);
  const [tasks, set_tasks] = useState<TaskRecord[]>([]);
  const [ai_enabled, set_ai_enabled] = useState(false);
  const [projectbase_present, set_projectbase_present] = useState<boolean | null>(null);
  const [wizard_open, set_wizard_open] = useState(false);
  const [plan, set_plan] = useState<{ intent: string; briefing: BriefingPayload } | null>(null);
  const [dialog, set_dialog] = useState<TaskDialog>(null);
  const [error, set_error] = useState<string | null>(null);
  const { snapshot } = use_project_snapshot(project.path);
  const project_id = project.id;
  const path = project.path;

  const reload = useCallback(async () => {
    try {
      const [record, rows] = await Promise.all([get_project(project_id), list_tasks(project_id)]);
      if (record) set_project(record);
      set_tasks(rows);
    } catch (reason) {
      set_error(error_text(reason));
    }
  }, [project_id]);

  useEffect(() => {
    let live = true;
    list_tasks(project_id).then(
      (rows) => live && set_tasks(rows),
      () => undefined,
    );
    has_api_key().then(
      (present) => live && set_ai_enabled(present),
      () => live && set_ai_enabled(false),
    );
    has_projectbase(path).then(
      (present) => live && set_projectbase_present(present),
      () => live && set_projectbase_present(false),
    );
    return () => {
      live = false;
    };
  }, [project_id, path]);

  const open_tasks = useMemo(() => tasks.filter((task) => task.status !== "done" && task.status !== "abandoned"), [tasks]);
  const done_tasks = useMemo(() => tasks.filter((task) => task.status === "done"), [tasks]);
  const top_open = open_tasks.filter((task) => task.parent_task_id === null);
  const subtasks_of = (task: TaskRecord) => tasks.filter((row) => row.parent_task_id === task.id);

  const change_project = async (patch: Parameters<typeof update_project>[1]) => {
    set_project((was) => ({ ...was, ...patch }) as ProjectRecord);
    try {
      await update_project(project_id, patch);
    } catch (reason) {
      set_error(error_text(reason));
    }
    await reload();
  };

  const open_settings = () => void navigate("/settings");

  return (
    <div className="mb-6 space-y-4">
      {!ai_enabled ? (
        <div className="rounded-lg border border-border bg-muted/30 p-4 text-sm">
          <p className="font-medium">AI features need an API key.</p>
          <p className="text-muted-foreground">Add your Anthropic API key in Settings to enable onboarding, breakdowns, and estimates.</p>
          <Button variant="outline" size="sm" className="mt-2" onClick={open_settings}>
            Open Settings
          </Button>
        </div>
      ) : wizard_open ? (
        <OnboardingWizard
          project={project}
          onCancel={() => set_wizard_open(false)}
          onComplete={() => {
            set_wizard_open(false);
            set_projectbase_present(true);
            void reload();
          }}
        />
      ) : projectbase_present === false ? (
        <div className="flex flex-wrap items-center gap-3 rounded-lg border border-violet-500/30 bg-violet-500/5 p-4 text-sm">
          <Sparkles className="h-4 w-4 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="font-medium">Onboard this project with AI.</p>
            <p className="text-muted-foreground">
              Claude will read your code, draft a project summary, ask you a few strategic questions, and write a starter{" "}
              <span className="font-mono">.projectbase.md</span>.
            </p>
          </div>
          <Button size="sm" onClick={() => set_wizard_open(true)}>
            Start onboarding
          </Button>
        </div>
      ) : null}

      <p className="text-xs text-muted-foreground">
        AI briefing is a saved assessment of your code, not a live status report. Updating it sends a code scan to Claude
        using your API key. Suggestions only become tasks when you add them.
      </p>
      <BriefingCard
        project={project}
        tasks={tasks}
        gitStatus={snapshot?.git ?? null}
        aiEnabled={ai_enabled}
        onOpenSettings={open_settings}
        onAcceptPhase={(phase) => void change_project({ phase })}
        onAcceptNorthStar={(north_star) => void change_project({ north_star })}
        onPlanSession={(intent, briefing) => set_plan({ intent, briefing })}
      />

      {ai_enabled && top_open.length > 0 ? (
        <section aria-label="AI task tools" className="rounded-lg border border-border p-4">
          <h2 className="flex items-center gap-2 text-sm font-semibold">
            <ListChecks className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
            AI task tools
          </h2>
          <ul className="mt-2 divide-y divide-border">
            {top_open.map((task) => (
              <li key={task.id} className="flex flex-wrap items-center gap-2 py-2 text-sm">
                <span className="min-w-0 flex-1 truncate">{task.title}</span>
                <Button variant="ghost" size="sm" onClick={() => set_dialog({ kind: "break-down", task })}>
                  <Sparkles className="h-4 w-4" aria-hidden="true" />
                  Break down
                </Button>
                <Button variant="ghost" size="sm" onClick={() => set_dialog({ kind: "estimate", task })}>
                  Estimate
                </Button>
                <Button variant="ghost" size="sm" onClick={() => set_dialog({ kind: "prompt", task })}>
                  <WandSparkles className="h-4 w-4" aria-hidden="true" />
                  Prompt
                </Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {error ? <ErrorLine message={error} /> : null}

      {plan ? (
        <SessionPlanDialog
          open
          onOpenChange={(open) => !open && set_plan(null)}
          project={project}
          intent={plan.intent}
          briefing={plan.briefing}
          openTasks={open_tasks}
          doneTasks={done_tasks}
          onImportAsTasks={async (intent, steps) => {
            await import_session_plan(project_id, intent, steps);
            await reload();
          }}
        />
      ) : null}
      {dialog?.kind === "break-down" ? (
        <BreakDownDialog
          open
          onOpenChange={(open) => !open && set_dialog(null)}
          project={project}
          task={dialog.task}
          onAccept={async (drafts) => {
            await import_subtasks(project_id, dialog.task.id, drafts);
            await reload();
          }}
        />
      ) : null}
      {dialog?.kind === "estimate" ? (
        <EstimateDialog
          open
          onOpenChange={(open) => !open && set_dialog(null)}
          project={project}
          task={dialog.task}
          onAccept={async (estimate) => {
            await update_task(dialog.task.id, estimate_patch(estimate));
            await reload();
          }}
        />
      ) : null}
      {dialog?.kind === "prompt" ? (
        <ClaudeCodePromptDialog
          open
          onOpenChange={(open) => !open && set_dialog(null)}
          project={project}
          task={dialog.task}
          subtasks={subtasks_of(dialog.task)}
        />
      ) : null}
    </div>
  );
}
