import { memo, type ReactNode } from "react";
import { CheckCircle2, Circle, Clock, Hourglass, OctagonAlert } from "lucide-react";
import type { DailyMinutes, ProjectStats } from "../../../data/stats";
import { format_minutes } from "../../../kit/format";
import { count_of } from "../../../kit/words";
import { ActivitySparkline } from "./activity_sparkline";

/** How long the open work would take at the recent pace; nothing without enough to go on. */
export function pace_sentence(stats: ProjectStats): string | null {
  const { estimated_minutes_remaining: remaining, recent_minutes_per_day: per_day, active_days, open_tasks } = stats;
  if (!(remaining > 0) || !(per_day > 0) || active_days < 3) return null;
  const days = Math.ceil(remaining / per_day);
  return (
    `At your recent pace (${format_minutes(per_day)}/day across ${count_of(active_days, "active day")}), ` +
    `the ${count_of(open_tasks, "open task")} totaling ${format_minutes(remaining)} ` +
    `would take roughly ${count_of(days, "more day")}.`
  );
}

export function StatTile({ icon, label, value }: { icon: ReactNode; label: string; value: string }) {
  return (
    <div className="flex min-w-0 items-center gap-3 rounded-lg border border-border bg-card px-3 py-2.5">
      <span className="shrink-0 text-muted-foreground" aria-hidden="true">
        {icon}
      </span>
      <div className="min-w-0">
        <p className="truncate text-[11px] text-muted-foreground">{label}</p>
        <p className="truncate font-mono text-sm font-semibold tabular-nums">{value}</p>
      </div>
    </div>
  );
}

export const ProjectStatsStrip = memo(function ProjectStatsStrip({ stats, pace }: { stats: ProjectStats; pace: readonly DailyMinutes[] }) {
  const sentence = pace_sentence(stats);
  const has_pace = pace.some((day) => day.minutes > 0);
  const icon = "h-4 w-4";
  return (
    <section aria-label="Project statistics" className="space-y-3">
      <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <StatTile icon={<Circle className={icon} />} label="Open" value={String(stats.open_tasks)} />
        <StatTile icon={<CheckCircle2 className={icon} />} label="Done" value={`${stats.done_tasks} / ${stats.done_tasks + stats.open_tasks}`} />
        <StatTile
          icon={<Hourglass className={icon} />}
          label="Estimated remaining"
          value={stats.estimated_minutes_remaining > 0 ? format_minutes(stats.estimated_minutes_remaining) : "—"}
        />
        <StatTile
          icon={<Clock className={icon} />}
          label="Logged so far"
          value={stats.actual_minutes_logged > 0 ? format_minutes(stats.actual_minutes_logged) : "—"}
        />
      </div>
      {stats.blocked_tasks > 0 ? (
        <p className="flex items-center gap-2 rounded-md border border-rose-200 bg-rose-50 px-3 py-2 text-sm text-rose-700 dark:border-rose-900 dark:bg-rose-950/60 dark:text-rose-300">
          <OctagonAlert className="h-4 w-4 shrink-0" aria-hidden="true" />
          {stats.blocked_tasks} blocked
        </p>
      ) : null}
      {has_pace ? (
        <div className="flex min-w-0 items-center gap-3 text-xs">
          <span className="shrink-0 font-medium text-muted-foreground" title="Minutes worked per day, last 14 days">
            Pace
          </span>
          <ActivitySparkline data={pace} />
          {sentence ? (
            <p className="min-w-0 truncate text-muted-foreground" title={sentence}>
              {sentence}
            </p>
          ) : null}
        </div>
      ) : sentence ? (
        <p className="text-xs text-muted-foreground">{sentence}</p>
      ) : null}
    </section>
  );
});
