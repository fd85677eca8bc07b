import { memo, useEffect, useRef, useState, type ComponentType } from "react";
import { useNavigate } from "react-router";
import {
  Calendar,
  ChevronDown,
  ChevronUp,
  CircleCheck,
  CirclePause,
  Layers,
  Loader2,
  RefreshCw,
  Snowflake,
  Sparkles,
  Target,
  TrendingUp,
} from "lucide-react";
import { Button } from "../kit/button";
import { join_class_names } from "../kit/class_names";
import { error_text, format_relative_time } from "../kit/format";
import { parse_time } from "../kit/time";
import { count_of, plural } from "../kit/words";
import { get_latest_weekly_brief } from "../data/briefings";
import { list_projects } from "../data/projects";
import { count_tasks_done_since } from "../data/tasks";
import type { ProjectRecord } from "../data/records";
import { generate_weekly_brief } from "./requests/weekly_brief";
import {
  read_weekly_brief_payload,
  WEEKLY_BRIEF_SECTION_KEYS,
  type WeeklyBriefPayload,
  type WeeklyBriefSectionKey,
  type WeeklyBriefSectionPayload,
} from "./payloads";
import { render_brief_markdown } from "./brief_markdown";
import { ErrorLine } from "./parts";
import { PREPARING_REQUEST, use_request_sent } from "./use_request_sent";

export const WEEKLY_BRIEF_STALE_DAYS = 7;
export const WEEKLY_BRIEF_COLLAPSED_KEY = "tolvane:weekly-brief-collapsed";

const DAY_MS = 24 * 60 * 60 * 1000;

interface ShownBrief {
  id: number;
  generated_at: string;
  model: string | null;
  project_count: number;
  payload: WeeklyBriefPayload;
}

/** Absent or unreadable storage means collapsed; "1" collapsed; anything else expanded. */
export function read_collapsed(): boolean {
  try {
    const value = localStorage.getItem(WEEKLY_BRIEF_COLLAPSED_KEY);
    return value === null || value === "1";
  } catch {
    return true;
  }
}

function write_collapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(WEEKLY_BRIEF_COLLAPSED_KEY, collapsed ? "1" : "0");
  } catch {
    // The choice is only remembered where storage works.
  }
}

/** A brief is out of date from 7 days on; an unreadable time counts as new. */
export function is_brief_out_of_date(generated_at: string, now = Date.now()): boolean {
  const time = parse_time(generated_at);
  if (time === null) return false;
  return (now - time) / DAY_MS >= WEEKLY_BRIEF_STALE_DAYS;
}

/** The project a name in the brief means: exact name first, then ignoring letter case. */
export function find_project_by_name(projects: ProjectRecord[], name: string): ProjectRecord | null {
  const exact = projects.find((project) => project.name === name);
  if (exact) return exact;
  const lower = name.toLowerCase();
  return projects.find((project) => project.name.toLowerCase() === lower) ?? null;
}

export function section_has_content(section: WeeklyBriefSectionPayload | null): boolean {
  return section !== null && (section.project_names.length > 0 || section.note.trim() !== "");
}

type IconType = ComponentType<{ className?: string; "aria-hidden"?: boolean | "true" }>;

const SECTIONS: Record<WeeklyBriefSectionKey, { label: string; icon: IconType; tint: string; icon_tint: string }> = {
  momentum: {
    label: "Momentum",
    icon: TrendingUp,
    tint: "border-emerald-500/30 bg-emerald-500/5",
    icon_tint: "text-emerald-600 dark:text-emerald-400",
  },
  stalling: {
    label: "Stalling",
    icon: Snowflake,
    tint: "border-sky-500/30 bg-sky-500/5",
    icon_tint: "text-sky-600 dark:text-sky-400",
  },
  focus_this_week: {
    label: "Focus this week",
    icon: Target,
    tint: "border-rose-500/30 bg-rose-500/5",
    icon_tint: "text-rose-600 dark:text-rose-400",
  },
  consider_pausing: {
    label: "Consider pausing",
    icon: CirclePause,
    tint: "border-amber-500/30 bg-amber-500/5",
    icon_tint: "text-amber-600 dark:text-amber-400",
  },
};

interface SectionProps {
  kind: WeeklyBriefSectionKey;
  section: WeeklyBriefSectionPayload | null;
  find: (name: string) => ProjectRecord | null;
  onOpen: (project: ProjectRecord) => void;
}

export function WeeklyBriefSection({ kind, section, find, onOpen }: SectionProps) {
  const { label, icon: Icon, tint, icon_tint } = SECTIONS[kind];
  if (!section || !section_has_content(section)) {
    return (
      <div className="rounded-lg border border-dashed border-border bg-muted/30 p-3 text-muted-foreground">
        <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide">
          <Icon className="h-4 w-4 opacity-50" aria-hidden="true" />
          {label}
        </p>
        <p className="mt-1 text-xs italic">Nothing here this week.</p>
      </div>
    );
  }
  return (
    <div className={join_class_names("rounded-lg border p-3", tint)}>
      <p className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide">
        <Icon className={join_class_names("h-4 w-4", icon_tint)} aria-hidden="true" />
        {label}
      </p>
      {section.project_names.length > 0 ? (
        <div className="mt-2 flex flex-wrap gap-1.5">
          {section.project_names.map((name, index) => {
            const project = find(name);
            return project ? (
              <button
                key={index}
                type="button"
                title={`Open ${project.name}`}
                onClick={() => onOpen(project)}
                className="max-w-full cursor-pointer truncate rounded-full border border-border bg-card px-2.5 py-0.5 text-xs font-medium hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                {name}
              </button>
            ) : (
              <span
                key={index}
                title="Project not found in Tolvane"
                className="max-w-full truncate rounded-full border border-dashed border-border px-2.5 py-0.5 text-xs text-muted-foreground"
              >
                {name}
              </span>
            );
          })}
        </div>
      ) : null}
      {section.note.trim() !== "" ? <p className="mt-2 text-xs text-muted-foreground">{section.note}</p> : null}
    </div>
  );
}

interface SectionsProps {
  payload: WeeklyBriefPayload;
  find: (name: string) => ProjectRecord | null;
  onOpen: (project: ProjectRecord) => void;
}

export function WeeklyBriefSections({ payload, find, onOpen }: SectionsProps) {
  const any_content = WEEKLY_BRIEF_SECTION_KEYS.some((key) => section_has_content(payload[key]));
  if (!any_content && payload.markdown.trim() !== "") return <>{render_brief_markdown(payload.markdown)}</>;
  return (
    <div className="space-y-3">
      <div className="grid gap-3 md:grid-cols-2">
        {WEEKLY_BRIEF_SECTION_KEYS.map((key) => (
          <WeeklyBriefSection key={key} kind={key} section={payload[key]} find={find} onOpen={onOpen} />
        ))}
      </div>
      {payload.cross_project_pattern.trim() !== "" ? (
        <p className="flex items-start gap-2 rounded-lg border border-border bg-muted/30 p-3 text-sm">
          <Layers className="mt-0.5 h-4 w-4 shrink-0 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <span className="text-muted-foreground">
            <span className="font-medium text-foreground">Cross-project pattern:</span> {payload.cross_project_pattern}
          </span>
        </p>
      ) : null}
    </div>
  );
}


export interface WeeklyBriefPanelProps {
  aiEnabled: boolean;
  onOpenSettings: () => void;
}

/** The portfolio-wide AI read on the workspace page. */
export const WeeklyBriefPanel = memo(function WeeklyBriefPanel({ aiEnabled, onOpenSettings }: WeeklyBriefPanelProps) {
  const navigate = useNavigate();
  const [brief, set_brief] = useState<ShownBrief | null>(null);
  const [loading, set_loading] = useState(true);
  const [generating, set_generating] = useState(false);
  const sent = use_request_sent(generating);
  const [error, set_error] = useState<string | null>(null);
  const [collapsed, set_collapsed] = useState(read_collapsed);
  const [projects, set_projects] = useState<ProjectRecord[]>([]);
  const [done_since, set_done_since] = useState(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void (async () => {
      try {
        const stored = await get_latest_weekly_brief();
        if (!live.current) return;
        if (stored) {
          set_brief({ ...stored, payload: read_weekly_brief_payload(stored.payload) });
          const count = await count_tasks_done_since(stored.generated_at).catch(() => 0);
          if (live.current) set_done_since(count);
        }
      } catch {
        // A failed load shows the empty strip.
      } finally {
        if (live.current) set_loading(false);
      }
    })();
    list_projects().then(
      (rows) => live.current && set_projects(rows),
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, []);

  const generate = async () => {
    if (!aiEnabled) {
      onOpenSettings();
      return;
    }
    set_generating(true);
    set_error(null);
    try {
      const result = await generate_weekly_brief();
      if (!live.current) return;
      set_brief({
        id: result.id,
        generated_at: new Date().toISOString(),
        model: null,
        project_count: result.project_count,
        payload: result.payload,
      });
      set_done_since(0);
      list_projects().then(
        (rows) => live.current && set_projects(rows),
        () => undefined,
      );
    } catch (reason) {
      if (live.current) set_error(error_text(reason));
    } finally {
      if (live.current) set_generating(false);
    }
  };

  const toggle = () => {
    set_collapsed((was) => {
      write_collapsed(!was);
      return !was;
    });
  };

  const find = (name: string) => find_project_by_name(projects, name);
  const open = (project: ProjectRecord) => void navigate(`/projects/${project.id}`);

  if (loading) {
    return (
      <section aria-label="Weekly AI brief" className="flex items-center gap-2 rounded-lg border border-border p-4 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        Loading weekly brief…
      </section>
    );
  }

  if (!brief) {
    return (
      <section aria-label="Weekly AI brief" className="rounded-lg border border-dashed border-violet-500/40 bg-violet-500/5 px-4 py-3">
        <div className="flex flex-wrap items-center gap-3">
          <Calendar className="h-4 w-4 shrink-0 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <p className="min-w-0 flex-1 text-sm">
            <span className="font-medium">Weekly AI brief</span>
            {" — "}
            <span className="text-muted-foreground">
              cross-project read on momentum, stalling, what to focus on this week.
            </span>
          </p>
          <Button variant="outline" size="sm" busy={generating} onClick={() => void generate()}>
            {generating ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                {sent ? "Asking Claude…" : PREPARING_REQUEST}
              </>
            ) : (
              <>
                <Sparkles className="h-4 w-4" aria-hidden="true" />
                {aiEnabled ? "Generate AI brief" : "Connect Claude"}
              </>
            )}
          </Button>
        </div>
        {error ? <ErrorLine message={error} className="mt-2" /> : null}
      </section>
    );
  }

  const payload = brief.payload;
  const out_of_date = is_brief_out_of_date(brief.generated_at);
  const relative = format_relative_time(brief.generated_at) ?? brief.generated_at;
  // The toggle is offered whenever the details hold anything: highlights, a section with
  // names or a note, the pattern, or the markdown text a brief of no sections falls back to.
  const can_fold =
    payload.highlights.length > 0 ||
    WEEKLY_BRIEF_SECTION_KEYS.some((key) => section_has_content(payload[key])) ||
    payload.cross_project_pattern.trim() !== "" ||
    payload.markdown.trim() !== "";
  const shown_highlights = payload.highlights.slice(0, 3);
  const more_highlights = payload.highlights.slice(3);
  const tasks_word = plural(done_since, "task");

  return (
    <section aria-label="Weekly AI brief" className="rounded-lg border border-border bg-card p-4">
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        <p className="flex min-w-0 flex-1 flex-wrap items-center gap-x-1.5 gap-y-1 text-xs text-muted-foreground">
          <Calendar className="h-4 w-4 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          <span className="font-semibold uppercase tracking-wide text-foreground">Weekly AI brief</span>
          <span>· {relative}</span>
          {out_of_date ? <span className="text-amber-700 dark:text-amber-300">· saved advice is out of date</span> : null}
          {done_since > 0 ? (
            <span
              title={`${done_since} ${tasks_word} completed across the portfolio since this brief was generated — synthesis may be behind`}
              className="inline-flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 font-medium text-amber-700 dark:text-amber-300"
            >
              <CircleCheck className="h-3 w-3" aria-hidden="true" />
              {count_of(done_since, "task done", "tasks done")} since
            </span>
          ) : null}
        </p>
        <div className="flex items-center gap-1">
          <Button variant="ghost" size="sm" busy={generating} onClick={() => void generate()}>
            {generating ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                {sent ? "Updating…" : PREPARING_REQUEST}
              </>
            ) : (
              <>
                <RefreshCw className="h-4 w-4" aria-hidden="true" />
                Update AI brief
              </>
            )}
          </Button>
          {can_fold ? (
            <Button variant="ghost" size="sm" aria-expanded={!collapsed} onClick={toggle}>
              {collapsed ? (
                <>
                  Show details
                  <ChevronDown className="h-4 w-4" aria-hidden="true" />
                </>
              ) : (
                <>
                  Hide
                  <ChevronUp className="h-4 w-4" aria-hidden="true" />
                </>
              )}
            </Button>
          ) : null}
        </div>
      </div>

      {shown_highlights.length > 0 ? (
        <ul className="mt-3 list-disc space-y-1 pl-5 text-sm">
          {shown_highlights.map((highlight, index) => (
            <li key={index}>{highlight}</li>
          ))}
          {collapsed && more_highlights.length > 0 ? (
            <li className="list-none text-muted-foreground">+ {more_highlights.length} more — show details</li>
          ) : null}
        </ul>
      ) : collapsed || !can_fold ? (
        // Open details that hold text of their own show it instead of saying nothing is there.
        <p className="mt-3 text-sm italic text-muted-foreground">No highlights — refresh to regenerate.</p>
      ) : null}

      {!collapsed ? (
        <div className="mt-3 space-y-3">
          {more_highlights.length > 0 ? (
            <ul className="list-disc space-y-1 pl-5 text-xs text-muted-foreground">
              {more_highlights.map((highlight, index) => (
                <li key={index}>{highlight}</li>
              ))}
            </ul>
          ) : null}
          <WeeklyBriefSections payload={payload} find={find} onOpen={open} />
          {error ? <ErrorLine message={error} /> : null}
        </div>
      ) : error ? (
        // A failed update must not go unseen while the details are folded away.
        <ErrorLine message={error} className="mt-3" />
      ) : null}
    </section>
  );
});
