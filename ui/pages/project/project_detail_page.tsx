import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { Bot, LayoutDashboard, ListChecks, Loader2, SlidersHorizontal } from "lucide-react";
import type { ProjectRecord, TaskRecord } from "../../data/records";
import { git_view, project_query, snapshot_query, tasks_query } from "../../data/queries";
import { useTimer } from "../../data/timer";
import { use_app_event } from "../../kit/app_events";
import { use_held_while_hidden } from "../../kit/use_held_while_hidden";
import { use_overdue } from "../../kit/use_overdue";
import { error_text } from "../../kit/format";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { use_project_snapshot } from "../../review/polling";
import { SessionPlanDialog } from "../../ai/session_plan";
import { BreakDownDialog } from "../../ai/break_down_dialog";
import { EstimateDialog } from "../../ai/estimate_dialog";
import { ClaudeCodePromptDialog } from "../../ai/claude_code_prompt_dialog";
import type { SubtaskDraft } from "../../ai/task_imports";
import type { BriefingPayload, SessionPlanStep, TaskEstimate } from "../../ai/payloads";
import type { FocusRequest } from "./tasks/task_list";
import { LogTimeDialog } from "./tasks/log_time_dialog";
import { ProjectHeader } from "./project_header";
import { ProjectTabList, project_tab_id, type ProjectTabEntry } from "./project_tabs";
import { ProjectTasksTab } from "./project_tasks_tab";
import { ProjectDetailsTab } from "./project_details_tab";
import { ProjectOverview } from "./overview/project_overview";
import { AssistantHistoryPanel, AssistantHistoryProvider } from "./assistant_history";
import { use_project_statistics } from "./use_project_statistics";
import { use_project_writes } from "./use_project_writes";
import { use_project_reads } from "./use_project_reads";
import { use_icon_actions } from "./use_icon_actions";
import { NOT_STORED_NOTE, UnsavedContext, type UnsavedFields } from "./unsaved_marks";

export type ProjectTab = "overview" | "tasks" | "assistant" | "details";

/** The project page at /projects/:id: its header and tabs, fed from the page's cache; its
 * writes are in use_project_writes. */
export function ProjectDetailPage() {
  const { id } = useParams();
  const project_id = Number(id);
  const valid_id = id !== undefined && id.trim() !== "" && Number.isFinite(project_id);
  const navigate = useNavigate();
  const location = useLocation();
  const [tab, set_tab] = useState<ProjectTab>("overview");
  const [focus_request, set_focus_request] = useState<FocusRequest | null>(null);
  const [seen_location, set_seen_location] = useState<string | null>(null);

  useEffect(() => {
    if (!valid_id) void navigate("/", { replace: true });
  }, [valid_id, navigate]);

  // A task named in the address opens the Tasks tab and is revealed; read again whenever
  // the location changes.
  const location_mark = `${location.key}\n${location.search}`;
  if (seen_location !== location_mark) {
    set_seen_location(location_mark);
    const task = Number(new URLSearchParams(location.search).get("task"));
    if (Number.isSafeInteger(task) && task > 0) {
      set_tab("tasks");
      set_focus_request((previous) => ({ id: task, token: (previous?.token ?? 0) + 1 }));
    }
  }

  use_app_event(
    "new-task",
    useCallback(() => set_tab("tasks"), []),
  );

  const request_focus = useCallback((task_id: number, keep_view = false) => {
    set_tab("tasks");
    set_focus_request((previous) => ({ id: task_id, token: (previous?.token ?? 0) + 1, keepView: keep_view }));
  }, []);

  if (!valid_id) return null;
  const auto_onboard = (location.state as { autoOnboard?: unknown } | null)?.autoOnboard === true;
  return (
    <ProjectPage
      key={project_id}
      projectId={project_id}
      tab={tab}
      onTab={set_tab}
      focusRequest={focus_request}
      onRequestFocus={request_focus}
      autoOnboard={auto_onboard}
    />
  );
}

interface ProjectPageProps {
  projectId: number;
  tab: ProjectTab;
  onTab: (tab: ProjectTab) => void;
  focusRequest: FocusRequest | null;
  onRequestFocus: (task_id: number, keep_view?: boolean) => void;
  autoOnboard: boolean;
}

type SessionPlanInputs = { intent: string; briefing: BriefingPayload };

const NO_TASKS: TaskRecord[] = [];
/** How long the first read may take before the page says the program is not answering. */
const NOT_ANSWERING_MS = 10_000;

function ProjectPage({ projectId: project_id, tab, onTab, focusRequest, onRequestFocus, autoOnboard }: ProjectPageProps) {
  const navigate = useNavigate();
  const location = useLocation();
  const timer = useTimer();
  const running_task_id = timer.running?.task_id ?? null;
  const writes = use_project_writes(project_id, timer, running_task_id !== null);

  const record = useQuery(project_query(project_id));
  const task_list = useQuery(tasks_query(project_id));
  // The page shows once the record and its tasks are both read.
  const project = task_list.data === undefined ? null : (record.data ?? null);
  const tasks = task_list.data ?? NO_TASKS;
  const load_error = record.error ?? task_list.error ?? null;
  const page_error = writes.pageError ?? (load_error === null ? null : error_text(load_error));
  const loading = record.isPending || task_list.isPending;
  const [not_answering, count_again] = use_overdue(loading, NOT_ANSWERING_MS);
  const { apply_project_fields, save_unsaved, discard_unsaved, unsaved } = writes;
  // Marked edits that a read has shown are not stored: the page offers to send them again.
  const unsaved_read = unsaved.readSince && has_unsaved(unsaved);
  const { set_icon_override, rescan_icon } = use_icon_actions(project, apply_project_fields);

  const folder = project?.path;
  const { icon, detected_phase, has_base, activity, has_key, api_key_error } = use_project_reads(project_id, project);

  const snapshot_state = use_project_snapshot(folder);
  const { snapshot, error: check_error, checking, refresh } = snapshot_state;
  // Read by the page's poll above; this view of it stays the same object while the Git
  // status reads the same, so a poll that brings nothing new re-renders nothing that shows it.
  const git_status = useQuery({ ...snapshot_query(folder ?? ""), enabled: false, select: git_view }).data ?? null;

  // The folder's .projectbase.md is copied into the record once per visit, as soon as the
  // record is read.
  const synced = useRef(false);
  const { sync_projectbase } = writes;
  useEffect(() => {
    if (synced.current || !project) return;
    synced.current = true;
    sync_projectbase(project);
  }, [project, sync_projectbase]);

  const [onboarding_open, set_onboarding_open] = useState(false);
  const [breakdown_task, set_breakdown_task] = useState<TaskRecord | null>(null);
  const [estimate_task, set_estimate_task] = useState<TaskRecord | null>(null);
  const [prompt_task, set_prompt_task] = useState<TaskRecord | null>(null);
  const [log_time_task, set_log_time_task] = useState<TaskRecord | null>(null);
  const [session_plan, set_session_plan] = useState<SessionPlanInputs | null>(null);
  const auto_onboard_done = useRef(false);

  // The tabs that are not shown hold the list they last showed (the Overview's recap stores
  // each new list all the same, from the cache); the details catch up once an edit is on
  // screen.
  const overview_tasks = use_held_while_hidden(tasks, tab === "overview");
  const details_tasks = useDeferredValue(use_held_while_hidden(tasks, tab === "details"));

  // Statistics and time entries follow the record, the tasks and the running timer.
  const statistics = use_project_statistics(project_id, project, tasks, running_task_id, timer.running?.id ?? null);

  // Automatic onboarding, once per page: asked for by the Add Project dialog, with a key and
  // no .projectbase.md in the folder.
  useEffect(() => {
    if (auto_onboard_done.current || !autoOnboard || !project || !has_key || has_base !== false) return;
    auto_onboard_done.current = true;
    onTab("details");
    set_onboarding_open(true);
    void navigate(location.pathname + location.search, { replace: true, state: null });
  }, [autoOnboard, project, has_key, has_base, onTab, navigate, location.pathname, location.search]);

  // Undoing a delete puts the focus on the task it brought back.
  const { undo_delete } = writes;
  const undo_and_focus = useCallback(() => {
    void undo_delete().then((task_id) => {
      if (task_id !== null) onRequestFocus(task_id, true);
    });
  }, [undo_delete, onRequestFocus]);

  const open_settings = useCallback(() => void navigate("/settings"), [navigate]);
  const show_assistant = useCallback(() => onTab("assistant"), [onTab]);
  const assistant_preview = useMemo(() => <AssistantHistoryPanel compact onOpen={show_assistant} />, [show_assistant]);
  const show_overview = useCallback(() => onTab("overview"), [onTab]);
  const plan_session = useCallback((intent: string, briefing: BriefingPayload) => set_session_plan({ intent, briefing }), []);
  const start_onboarding = useCallback(() => set_onboarding_open(true), []);
  const cancel_onboarding = useCallback(() => set_onboarding_open(false), []);
  const { reload_page } = writes;
  const complete_onboarding = useCallback(() => {
    set_onboarding_open(false);
    void reload_page();
  }, [reload_page]);

  // What the dialogs get is derived from the task list alone, so periodic checks that
  // re-render the page do not hand them new lists; the session plan's lists are made only
  // while its dialog is open.
  const planning = session_plan !== null;
  const open_tasks = useMemo(
    () => (planning ? tasks.filter((task) => task.status !== "done" && task.status !== "abandoned") : NO_TASKS),
    [tasks, planning],
  );
  const done_tasks = useMemo(() => (planning ? tasks.filter((task) => task.status === "done") : NO_TASKS), [tasks, planning]);
  const prompt_subtasks = useMemo(
    () => (prompt_task ? tasks.filter((task) => task.parent_task_id === prompt_task.id) : []),
    [tasks, prompt_task],
  );

  if (loading && not_answering) {
    return (
      <PageInPlace>
        <div className="space-y-3 rounded-lg border border-amber-500/40 bg-amber-500/5 p-4">
          <div role="alert">
            <p className="font-medium">Tolvane is not answering.</p>
            <p className="mt-1 text-muted-foreground">
              The project has not loaded in {NOT_ANSWERING_MS / 1000} seconds. Check that the program is still running, then retry.
            </p>
          </div>
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              count_again();
              writes.read_afresh_page();
            }}
          >
            Retry
          </Button>
        </div>
      </PageInPlace>
    );
  }
  if (loading) {
    return (
      <div className="flex min-h-[60vh] items-center justify-center gap-2 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        Loading…
      </div>
    );
  }
  if (!project) {
    return (
      <PageInPlace>
        {page_error ? (
          <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive/5 p-4">
            <p className="font-medium text-destructive">Couldn't load project.</p>
            <p className="mt-1 break-words font-mono text-xs text-muted-foreground">{page_error}</p>
          </div>
        ) : (
          <p>Project not found.</p>
        )}
      </PageInPlace>
    );
  }

  const tabs: ProjectTabEntry<ProjectTab>[] = [
    { key: "overview", label: "Overview", icon: LayoutDashboard },
    { key: "tasks", label: `Tasks (${tasks.length})`, icon: ListChecks },
    { key: "assistant", label: "Assistant activity", icon: Bot },
    { key: "details", label: "Project details", icon: SlidersHorizontal },
  ];
  const code_like = project.type === "code" || project.type === "hybrid";

  return (
    <UnsavedContext.Provider value={unsaved}>
      <ProjectHeader
        project={project}
        icon={icon}
        showCheckFiles={code_like && tab !== "overview"}
        checking={code_like && tab !== "overview" && checking}
        onCheckFiles={refresh}
        onApplyFields={apply_project_fields}
        onSaveLiveUrl={writes.save_live_url}
        onSetIconOverride={set_icon_override}
        onRescanIcon={rescan_icon}
      />
      <AssistantHistoryProvider path={project.path} enabled={tab === "overview" || tab === "assistant"}>
        <div className="mx-auto max-w-6xl space-y-4 px-6 py-4 text-sm">
          {page_error ? (
            <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-sm text-destructive">
              {page_error}
            </p>
          ) : null}
          <ProjectTabList tabs={tabs} current={tab} onSelect={onTab} />

          <div id="project-overview" role="tabpanel" aria-labelledby={project_tab_id("overview")} hidden={tab !== "overview"}>
            {api_key_error ? (
              <p role="alert" className="mb-4 rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-sm text-destructive">
                {api_key_error}
              </p>
            ) : null}
            <ProjectOverview
              project={project}
              tasks={overview_tasks}
              snapshot={snapshot}
              checking={checking}
              checkError={check_error}
              onRefresh={refresh}
              onTasksChanged={writes.reload_tasks_and_activity}
              onSelectTask={onRequestFocus}
              onCompleteTask={writes.complete_task}
              aiEnabled={has_key}
              onSettings={open_settings}
              assistantPreview={assistant_preview}
            />
          </div>
          <div id="project-tasks" role="tabpanel" aria-labelledby={project_tab_id("tasks")} hidden={tab !== "tasks"}>
            <ProjectTasksTab
              active={tab === "tasks"}
              tasks={tasks}
              focusRequest={focusRequest}
              runningTaskId={running_task_id}
              timeLogsByTask={statistics.timeLogsByTask}
              aiEnabled={has_key}
              stats={statistics.stats}
              pace={statistics.pace}
              onAddTask={writes.add_task}
              onUpdateTask={writes.update_task}
              onDeleteTask={writes.delete_task}
              onReorder={writes.reorder}
              onStartTimer={writes.start_timer}
              onStopTimer={writes.stop_timer}
              onBreakdownTask={set_breakdown_task}
              onEstimateTask={set_estimate_task}
              onCopyPromptTask={set_prompt_task}
              onLogTime={set_log_time_task}
              removalNotice={writes.removalNotice}
              onUndoDelete={undo_and_focus}
              onDismissRemoval={writes.dismiss_removal_notice}
            />
          </div>
          <div id="project-assistant" role="tabpanel" aria-labelledby={project_tab_id("assistant")} hidden={tab !== "assistant"}>
            <AssistantHistoryPanel shown={tab === "assistant"} />
          </div>
          <div id="project-details" role="tabpanel" aria-labelledby={project_tab_id("details")} hidden={tab !== "details"}>
            <ProjectDetailsTab
              project={project}
              tasks={details_tasks}
              gitStatus={git_status}
              activity={activity}
              detectedPhase={detected_phase}
              hasApiKey={has_key}
              hasProjectbase={has_base}
              onboardingOpen={onboarding_open}
              shown={tab === "details"}
              onStartOnboarding={start_onboarding}
              onCancelOnboarding={cancel_onboarding}
              onTasksImported={writes.reload_tasks}
              onCompleteOnboarding={complete_onboarding}
              onBriefingStored={writes.briefing_stored}
              onOnboardingWrote={writes.onboarding_wrote}
              onApplyFields={apply_project_fields}
              onOpenSettings={open_settings}
              onReviewSteps={show_overview}
              onPlanSession={plan_session}
            />
          </div>
        </div>
      </AssistantHistoryProvider>

      {unsaved_read ? (
        <UnsavedOffer onSave={save_unsaved} onDiscard={discard_unsaved} raised={writes.removalNotice !== null} />
      ) : null}
      <PageDialogs
        project={project}
        breakdownTask={breakdown_task}
        estimateTask={estimate_task}
        promptTask={prompt_task}
        promptSubtasks={prompt_subtasks}
        logTimeTask={log_time_task}
        sessionPlan={session_plan}
        openTasks={open_tasks}
        doneTasks={done_tasks}
        onSetBreakdownTask={set_breakdown_task}
        onSetEstimateTask={set_estimate_task}
        onSetPromptTask={set_prompt_task}
        onSetLogTimeTask={set_log_time_task}
        onSetSessionPlan={set_session_plan}
        onAcceptBreakdown={writes.accept_breakdown}
        onAcceptEstimate={writes.accept_estimate}
        onLogged={writes.reload_tasks}
        onImportPlan={writes.import_plan}
      />
    </UnsavedContext.Provider>
  );
}

/** Says, wherever the page is scrolled, that the marked edits are not stored, and offers to
 * send them again or let them go (above the offer to undo a delete, when there is one). */
function UnsavedOffer({ onSave, onDiscard, raised }: { onSave: () => void; onDiscard: () => void; raised: boolean }) {
  return (
    <div
      role="status"
      className={join_class_names(
        "pointer-events-none fixed inset-x-0 z-40 flex justify-center px-4 lg:pl-56",
        raised ? "bottom-16" : "bottom-4",
      )}
    >
      <div className="pointer-events-auto flex max-w-xl flex-wrap items-center gap-2 rounded-lg border border-rose-400/60 bg-card py-1.5 pl-3 pr-1.5 text-sm text-card-foreground shadow-lg">
        <p className="min-w-0">{NOT_STORED_NOTE}</p>
        <Button size="sm" variant="outline" onClick={onSave}>
          Save again
        </Button>
        <Button size="sm" variant="ghost" onClick={onDiscard}>
          Discard
        </Button>
      </div>
    </div>
  );
}

/** Whether any refused edit is still marked (a refused delete's mark says nothing to save). */
function has_unsaved(unsaved: UnsavedFields): boolean {
  if (unsaved.record.size > 0) return true;
  for (const marks of unsaved.tasks.values()) for (const column of marks.keys()) if (column !== "deleted") return true;
  return false;
}

/** What the page shows in place of a project it has not read: a way back, and why. */
function PageInPlace({ children }: { children: ReactNode }) {
  return (
    <div className="mx-auto max-w-3xl space-y-4 px-6 py-8 text-sm">
      <Link to="/" className="inline-block text-muted-foreground hover:text-foreground">
        ← Back
      </Link>
      {children}
    </div>
  );
}

interface PageDialogsProps {
  project: ProjectRecord;
  breakdownTask: TaskRecord | null;
  estimateTask: TaskRecord | null;
  promptTask: TaskRecord | null;
  promptSubtasks: TaskRecord[];
  logTimeTask: TaskRecord | null;
  sessionPlan: SessionPlanInputs | null;
  openTasks: TaskRecord[];
  doneTasks: TaskRecord[];
  onSetBreakdownTask: (task: null) => void;
  onSetEstimateTask: (task: null) => void;
  onSetPromptTask: (task: null) => void;
  onSetLogTimeTask: (task: null) => void;
  onSetSessionPlan: (plan: null) => void;
  onAcceptBreakdown: (task: TaskRecord, drafts: SubtaskDraft[]) => Promise<void>;
  onAcceptEstimate: (task: TaskRecord, estimate: TaskEstimate) => Promise<void>;
  onLogged: () => unknown;
  onImportPlan: (intent: string, steps: SessionPlanStep[]) => Promise<void>;
}

/** The dialogs the page opens for one task or a session plan; each opens when its target is
 * set and clears it when closed. */
const PageDialogs = memo(function PageDialogs(props: PageDialogsProps) {
  const { project, breakdownTask, estimateTask, promptTask, logTimeTask, sessionPlan } = props;
  return (
    <>
      {breakdownTask ? (
        <BreakDownDialog
          open
          onOpenChange={(open) => !open && props.onSetBreakdownTask(null)}
          project={project}
          task={breakdownTask}
          onAccept={(drafts) => props.onAcceptBreakdown(breakdownTask, drafts)}
        />
      ) : null}
      {estimateTask ? (
        <EstimateDialog
          open
          onOpenChange={(open) => !open && props.onSetEstimateTask(null)}
          project={project}
          task={estimateTask}
          onAccept={(estimate) => props.onAcceptEstimate(estimateTask, estimate)}
        />
      ) : null}
      {promptTask ? (
        <ClaudeCodePromptDialog
          open
          onOpenChange={(open) => !open && props.onSetPromptTask(null)}
          project={project}
          task={promptTask}
          subtasks={props.promptSubtasks}
        />
      ) : null}
      <LogTimeDialog
        open={logTimeTask !== null}
        onOpenChange={(open) => !open && props.onSetLogTimeTask(null)}
        task={logTimeTask}
        onLogged={() => void props.onLogged()}
      />
      {sessionPlan ? (
        <SessionPlanDialog
          open
          onOpenChange={(open) => !open && props.onSetSessionPlan(null)}
          project={project}
          intent={sessionPlan.intent}
          briefing={sessionPlan.briefing}
          openTasks={props.openTasks}
          doneTasks={props.doneTasks}
          onImportAsTasks={props.onImportPlan}
        />
      ) : null}
    </>
  );
});
