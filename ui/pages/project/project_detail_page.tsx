import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { Bot, LayoutDashboard, ListChecks, Loader2, SlidersHorizontal } from "lucide-react";
import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import { get_project, update_project, type ProjectPatch } from "../../data/projects";
import { delete_task, insert_task, list_tasks, reorder_tasks, update_task, type TaskPatch } from "../../data/tasks";
import { list_activity } from "../../data/activity";
import { get_latest_briefing } from "../../data/briefings";
import { useTimer } from "../../data/timer";
import { has_api_key } from "../../app/commands/keychain";
import { has_projectbase } from "../../app/commands/projectbase";
import { scan_project_icon, type ProjectIcon } from "../../app/commands/icon";
import type { GitStatus } from "../../app/commands/git";
import { use_app_event } from "../../app/events";
import { KEYRING_WORD } from "../../app/platform";
import { use_held_while_hidden } from "../../kit/use_held_while_hidden";
import { error_text } from "../../kit/format";
import { PROJECT_PHASES, type ProjectPhase } from "../../kit/vocabulary";
import { use_project_snapshot } from "../../review/polling";
import { forget_project_icons, icon_rescan_result, load_project_icon, type IconRescanResult } from "../../intake/project_icon";
import { SessionPlanDialog } from "../../ai/session_plan";
import { BreakDownDialog } from "../../ai/break_down_dialog";
import { EstimateDialog } from "../../ai/estimate_dialog";
import { ClaudeCodePromptDialog } from "../../ai/claude_code_prompt_dialog";
import { apply_estimate, import_session_plan, import_subtasks, type SubtaskDraft } from "../../ai/task_imports";
import type { BriefingPayload, SessionPlanStep, TaskEstimate } from "../../ai/payloads";
import type { FocusRequest } from "./tasks/task_list";
import { LogTimeDialog } from "./tasks/log_time_dialog";
import { ProjectHeader } from "./project_header";
import { ProjectTabList, project_tab_id, type ProjectTabEntry } from "./project_tabs";
import { ProjectTasksTab } from "./project_tasks_tab";
import { ProjectDetailsTab } from "./project_details_tab";
import { ProjectOverview } from "./overview/project_overview";
import { stamp_focus_updated } from "./focus_stamp";
import { AssistantHistoryPanel, AssistantHistoryProvider } from "./assistant_history";
import { sync_from_projectbase } from "./project_page_data";
import { use_project_statistics } from "./use_project_statistics";
import { TaskListFeed } from "./task_edits";

export type ProjectTab = "overview" | "tasks" | "assistant" | "details";


/** The project page at /projects/:id: its tabs, and every write it makes to the project
 * and its tasks. */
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

  const request_focus = useCallback((task_id: number) => {
    set_tab("tasks");
    set_focus_request((previous) => ({ id: task_id, token: (previous?.token ?? 0) + 1 }));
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
  onRequestFocus: (task_id: number) => void;
  autoOnboard: boolean;
}

type SessionPlanInputs = { intent: string; briefing: BriefingPayload };

const NO_TASKS: TaskRecord[] = [];


function ProjectPage({ projectId: project_id, tab, onTab, focusRequest, onRequestFocus, autoOnboard }: ProjectPageProps) {
  const navigate = useNavigate();
  const location = useLocation();
  const timer = useTimer();
  const running_task_id = timer.running?.task_id ?? null;

  const [project, set_project] = useState<ProjectRecord | null>(null);
  const [tasks, set_tasks] = useState<TaskRecord[]>([]);
  // Each change is made from the list as last set, ahead of the render that shows it, and
  // handed to the Overview's recap first, so the checkpoint's write does not wait for the
  // render.
  const [task_edits] = useState(() => new TaskListFeed());
  const put_tasks = useCallback(
    (next: TaskRecord[]) => {
      task_edits.publish(next);
      set_tasks(next);
    },
    [task_edits],
  );
  const [icon, set_icon] = useState<ProjectIcon | null>(null);
  const [activity, set_activity] = useState<ActivityLogRecord[]>([]);
  const [detected_phase, set_detected_phase] = useState<ProjectPhase | null>(null);
  const [has_key, set_has_key] = useState(false);
  const [api_key_error, set_api_key_error] = useState<string | null>(null);
  const [has_base, set_has_base] = useState<boolean | null>(null);
  const [onboarding_open, set_onboarding_open] = useState(false);
  const [breakdown_task, set_breakdown_task] = useState<TaskRecord | null>(null);
  const [estimate_task, set_estimate_task] = useState<TaskRecord | null>(null);
  const [prompt_task, set_prompt_task] = useState<TaskRecord | null>(null);
  const [log_time_task, set_log_time_task] = useState<TaskRecord | null>(null);
  const [session_plan, set_session_plan] = useState<SessionPlanInputs | null>(null);
  const [page_error, set_page_error] = useState<string | null>(null);
  const [loading, set_loading] = useState(true);
  const auto_onboard_done = useRef(false);

  const project_ref = useRef(project);
  useEffect(() => {
    project_ref.current = project;
  });

  const snapshot_state = use_project_snapshot(project?.path);
  const { snapshot, error: check_error, checking, refresh } = snapshot_state;
  // The same object while the Git status reads the same, its check time aside (no tab shows
  // it), so a poll that brings nothing new does not re-render what shows it.
  const git = snapshot?.git ?? null;
  const git_key = git ? JSON.stringify({ ...git, checked_at_ms: null }) : null;
  const [shown_git, set_shown_git] = useState<{ key: string | null; git: GitStatus | null }>({ key: git_key, git });
  if (shown_git.key !== git_key) set_shown_git({ key: git_key, git });
  const git_status = shown_git.key === git_key ? shown_git.git : git;

  // Every read that lands checks it is still the newest of its kind; a page left for
  // another id is unmounted, and its reads land in nothing.
  const page_generation = useRef(0);
  const tasks_generation = useRef(0);
  const activity_generation = useRef(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const reload_activity = useCallback(async () => {
    const generation = ++activity_generation.current;
    try {
      const rows = await list_activity(project_id, 50);
      if (live.current && generation === activity_generation.current) set_activity(rows);
    } catch {
      // The log keeps what it showed.
    }
  }, [project_id]);

  const reload_tasks = useCallback(async () => {
    const generation = ++tasks_generation.current;
    try {
      const rows = await list_tasks(project_id);
      if (live.current && generation === tasks_generation.current) put_tasks(rows);
    } catch (reason) {
      if (live.current && generation === tasks_generation.current) set_page_error(error_text(reason));
    }
  }, [project_id, put_tasks]);

  /** Reads the record and its tasks, then the background details. A caller that has just
   * reported a failed write keeps its message on screen through this reload. */
  const load_page = useCallback(
    async (keep_error = false) => {
      const generation = ++page_generation.current;
      const current = () => live.current && generation === page_generation.current;
      if (!keep_error) set_page_error(null);
      tasks_generation.current += 1;
      try {
        const [record, rows] = await Promise.all([get_project(project_id), list_tasks(project_id)]);
        if (!current()) return;
        set_project(record);
        put_tasks(rows);
        if (record) {
          void load_project_icon(record).then(
            (found) => current() && set_icon(found),
            () => undefined,
          );
          get_latest_briefing<{ detected_phase?: unknown }>(project_id).then(
            (briefing) => {
              const phase = briefing?.payload?.detected_phase;
              if (current()) set_detected_phase(PROJECT_PHASES.find((known) => known === phase) ?? null);
            },
            () => current() && set_detected_phase(null),
          );
          has_projectbase(record.path).then(
            (present) => current() && set_has_base(present),
            () => current() && set_has_base(false),
          );
          void reload_activity();
          void sync_from_projectbase(record).then((fields) => {
            if (fields && current()) set_project((was) => (was ? ({ ...was, ...fields } as ProjectRecord) : was));
          });
        }
      } catch (reason) {
        if (current()) set_page_error(error_text(reason));
      } finally {
        if (current()) set_loading(false);
      }
    },
    [project_id, reload_activity, put_tasks],
  );

  useEffect(() => {
    // The first load clears what a previous one reported before it reads.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load_page();
  }, [load_page]);

  useEffect(() => {
    has_api_key().then(
      (present) => live.current && set_has_key(present),
      (reason: unknown) => {
        if (!live.current) return;
        set_has_key(false);
        set_api_key_error(`Could not read the API key from ${KEYRING_WORD}: ${error_text(reason)}`);
      },
    );
  }, []);

  // The tabs that are not shown hold the list they last showed (the Overview's recap stores
  // each new list all the same, from the feed); the details catch up once an edit is on
  // screen.
  const overview_tasks = use_held_while_hidden(tasks, tab === "overview");
  const details_tasks = useDeferredValue(use_held_while_hidden(tasks, tab === "details"));

  // Statistics and time entries follow the record, the tasks and the running timer.
  const statistics = use_project_statistics(project_id, project, tasks, running_task_id);

  // Automatic onboarding, once per page: asked for by the Add Project dialog, with a key and
  // no .projectbase.md in the folder.
  useEffect(() => {
    if (auto_onboard_done.current || !autoOnboard || !project || !has_key || has_base !== false) return;
    auto_onboard_done.current = true;
    onTab("details");
    set_onboarding_open(true);
    void navigate(location.pathname + location.search, { replace: true, state: null });
  }, [autoOnboard, project, has_key, has_base, onTab, navigate, location.pathname, location.search]);

  const apply_project_fields = useCallback(
    (fields: ProjectPatch) => {
      set_project((was) => (was ? ({ ...was, ...fields } as ProjectRecord) : was));
      update_project(project_id, fields).then(
        () => {
          if ("current_focus" in fields) stamp_focus_updated(project_id);
        },
        (reason: unknown) => {
          if (!live.current) return;
          set_page_error(error_text(reason));
          void load_page(true);
        },
      );
    },
    [project_id, load_page],
  );

  const save_live_url = useCallback(
    async (live_url: string | null) => {
      await update_project(project_id, { live_url });
      if (live.current) set_project((was) => (was ? { ...was, live_url } : was));
    },
    [project_id],
  );

  const set_icon_override = useCallback(
    async (path: string) => {
      apply_project_fields({ icon_path: path });
      const record = project_ref.current;
      if (!record) return;
      forget_project_icons(record.path);
      try {
        const found = await load_project_icon({ path: record.path, icon_path: path });
        if (live.current) set_icon(found);
      } catch {
        // The header keeps the icon it shows.
      }
    },
    [apply_project_fields],
  );

  const rescan_icon = useCallback(async (): Promise<IconRescanResult> => {
    const record = project_ref.current;
    if (!record) return { found: false, imagesConsidered: 0, candidates: 0, oversized: 0, inlineHtmlCandidates: 0, fromInlineHtml: false };
    if (record.icon_path) apply_project_fields({ icon_path: null });
    try {
      const report = await scan_project_icon(record.path);
      forget_project_icons(record.path);
      if (live.current) set_icon(report.icon);
      return icon_rescan_result(report);
    } catch {
      if (live.current) set_icon(null);
      return { found: false, imagesConsidered: 0, candidates: 0, oversized: 0, inlineHtmlCandidates: 0, fromInlineHtml: false };
    }
  }, [apply_project_fields]);

  // Task operations: each edit is shown first, then written; a failed write is reported
  // and the list read again, so the screen shows what is stored.
  const fail_task_write = useCallback(
    (reason: unknown) => {
      if (!live.current) return;
      set_page_error(error_text(reason));
      void reload_tasks();
    },
    [reload_tasks],
  );

  const add_task = useCallback(
    async (title: string, parent_id: number | null) => {
      await insert_task({ project_id, parent_task_id: parent_id, title });
      await reload_tasks();
    },
    [project_id, reload_tasks],
  );

  const update_one_task = useCallback(
    (task_id: number, fields: TaskPatch) => {
      // The write is sent first, so its request does not wait for the re-render.
      const write = update_task(task_id, fields);
      set_page_error(null);
      put_tasks(task_edits.latest(NO_TASKS).map((task) => (task.id === task_id ? ({ ...task, ...fields } as TaskRecord) : task)));
      return write.then(
        () => true,
        (reason: unknown) => {
          fail_task_write(reason);
          return false;
        },
      );
    },
    [fail_task_write, put_tasks, task_edits],
  );
  const on_update_task = useCallback(
    (task_id: number, fields: TaskPatch) => void update_one_task(task_id, fields),
    [update_one_task],
  );

  const { refresh: refresh_timer, start: start_timer, stop: stop_timer } = timer;
  const timer_running = useRef(false);
  useEffect(() => {
    timer_running.current = running_task_id !== null;
  }, [running_task_id]);

  const on_delete_task = useCallback(
    (task_id: number) => {
      set_page_error(null);
      put_tasks(task_edits.latest(NO_TASKS).filter((task) => task.id !== task_id && task.parent_task_id !== task_id));
      delete_task(task_id).then(
        // A running entry on this task (or one of its sub-tasks) went with it.
        () => (timer_running.current ? refresh_timer().catch(() => undefined) : undefined),
        fail_task_write,
      );
    },
    [fail_task_write, refresh_timer, put_tasks, task_edits],
  );

  const on_reorder = useCallback(
    (ids: number[]) => {
      set_page_error(null);
      const position = new Map(ids.map((task_id, index) => [task_id, index]));
      put_tasks(
        task_edits.latest(NO_TASKS).map((task) => (position.has(task.id) ? { ...task, display_order: position.get(task.id)! } : task)),
      );
      reorder_tasks(ids).catch(fail_task_write);
    },
    [fail_task_write, put_tasks, task_edits],
  );

  const on_start_timer = useCallback(
    (task: TaskRecord) => {
      set_page_error(null);
      start_timer(task.id).then(reload_tasks, (reason: unknown) => live.current && set_page_error(error_text(reason)));
    },
    [start_timer, reload_tasks],
  );
  const on_stop_timer = useCallback(() => {
    set_page_error(null);
    stop_timer().then(reload_tasks, (reason: unknown) => live.current && set_page_error(error_text(reason)));
  }, [stop_timer, reload_tasks]);

  const reload_tasks_and_activity = useCallback(async () => {
    await Promise.all([reload_tasks(), reload_activity()]);
  }, [reload_tasks, reload_activity]);

  const complete_task = useCallback(
    async (task_id: number) => {
      await update_task(task_id, { status: "done" });
      await reload_tasks_and_activity();
    },
    [reload_tasks_and_activity],
  );

  const accept_breakdown = useCallback(
    async (parent: TaskRecord, drafts: SubtaskDraft[]) => {
      // The import is all or nothing; the list is read again either way, so that it shows
      // what is stored and a retry cannot add the rows twice.
      try {
        await import_subtasks(project_id, parent.id, drafts);
      } finally {
        await reload_tasks_and_activity().catch(() => undefined);
      }
    },
    [project_id, reload_tasks_and_activity],
  );

  const accept_estimate = useCallback(
    async (task: TaskRecord, estimate: TaskEstimate) => {
      // A refused write rejects, so the dialog stays open with its sentence.
      await apply_estimate(project_id, task, estimate);
      await reload_tasks_and_activity().catch(() => undefined);
    },
    [project_id, reload_tasks_and_activity],
  );

  const import_plan = useCallback(
    async (intent: string, steps: SessionPlanStep[]) => {
      try {
        await import_session_plan(project_id, intent, steps);
      } finally {
        await reload_tasks().catch(() => undefined);
      }
    },
    [project_id, reload_tasks],
  );

  const open_settings = useCallback(() => void navigate("/settings"), [navigate]);
  const show_assistant = useCallback(() => onTab("assistant"), [onTab]);
  const assistant_preview = useMemo(() => <AssistantHistoryPanel compact onOpen={show_assistant} />, [show_assistant]);
  const show_overview = useCallback(() => onTab("overview"), [onTab]);
  const plan_session = useCallback((intent: string, briefing: BriefingPayload) => set_session_plan({ intent, briefing }), []);
  const start_onboarding = useCallback(() => set_onboarding_open(true), []);
  const cancel_onboarding = useCallback(() => set_onboarding_open(false), []);
  const complete_onboarding = useCallback(() => {
    set_onboarding_open(false);
    void load_page();
  }, [load_page]);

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
      <div className="mx-auto max-w-3xl space-y-4 px-6 py-8 text-sm">
        <Link to="/" className="text-muted-foreground hover:text-foreground">
          ← Back
        </Link>
        {page_error ? (
          <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive/5 p-4">
            <p className="font-medium text-destructive">Couldn't load project.</p>
            <p className="mt-1 break-words font-mono text-xs text-muted-foreground">{page_error}</p>
          </div>
        ) : (
          <p>Project not found.</p>
        )}
      </div>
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
    <div>
      <ProjectHeader
        project={project}
        icon={icon}
        showCheckFiles={code_like && tab !== "overview"}
        checking={code_like && tab !== "overview" && checking}
        onCheckFiles={refresh}
        onApplyFields={apply_project_fields}
        onSaveLiveUrl={save_live_url}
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
              onTasksChanged={reload_tasks_and_activity}
              onSelectTask={onRequestFocus}
              onCompleteTask={complete_task}
              aiEnabled={has_key}
              onSettings={open_settings}
              assistantPreview={assistant_preview}
              taskEdits={task_edits}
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
              onAddTask={add_task}
              onUpdateTask={on_update_task}
              onDeleteTask={on_delete_task}
              onReorder={on_reorder}
              onStartTimer={on_start_timer}
              onStopTimer={on_stop_timer}
              onBreakdownTask={set_breakdown_task}
              onEstimateTask={set_estimate_task}
              onCopyPromptTask={set_prompt_task}
              onLogTime={set_log_time_task}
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
              onTasksImported={reload_tasks}
              onCompleteOnboarding={complete_onboarding}
              onApplyFields={apply_project_fields}
              onOpenSettings={open_settings}
              onReviewSteps={show_overview}
              onPlanSession={plan_session}
            />
          </div>
        </div>
      </AssistantHistoryProvider>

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
        onAcceptBreakdown={accept_breakdown}
        onAcceptEstimate={accept_estimate}
        onLogged={reload_tasks}
        onImportPlan={import_plan}
      />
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
