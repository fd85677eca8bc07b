import { useContext, useEffect, useState } from "react";
import type { TimeLogRecord } from "../../../data/records";
import { TimerContext, counted_until, type TimerState } from "../../../data/timer";
import { format_elapsed, format_minutes } from "../../../kit/format";
import { count_of } from "../../../kit/words";
import { parse_time } from "../../../kit/time";

const START_FORMAT = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

function format_start(started_at: string): string {
  const time = parse_time(started_at);
  return time === null ? started_at : START_FORMAT.format(time);
}

/** The running entry's time so far, counted as the timer's pill counts it. */
function RunningFor({ started_at, timer }: { started_at: string; timer: TimerState }) {
  const [now, set_now] = useState(() => Date.now());
  useEffect(() => {
    const interval = window.setInterval(() => set_now(Date.now()), 1000);
    return () => window.clearInterval(interval);
  }, []);
  return <>{format_elapsed(started_at, counted_until(timer, now))}</>;
}

/** One task's time entries, newest first, with their total. */
export function TimeLogList({ entries }: { entries: readonly TimeLogRecord[] }) {
  const sorted = [...entries].sort((a, b) => (a.started_at < b.started_at ? 1 : a.started_at > b.started_at ? -1 : 0));
  const total = sorted.reduce((sum, entry) => sum + (entry.minutes ?? 0), 0);
  const timer = useContext(TimerContext);
  return (
    <div>
      <h4 className="text-xs font-medium text-muted-foreground">
        Time log ({count_of(sorted.length, "entry", "entries")} · {format_minutes(total)} total)
      </h4>
      <ul className="mt-1.5 divide-y divide-border/60 rounded-md border border-border/70 bg-background/50">
        {sorted.map((entry) => (
          <li key={entry.id} className="flex items-baseline gap-3 px-2.5 py-1.5 text-xs">
            <span className="min-w-14 shrink-0 font-mono tabular-nums">
              {entry.ended_at === null && timer !== null && timer.running?.id === entry.id ? (
                <RunningFor started_at={entry.started_at} timer={timer} />
              ) : (
                format_minutes(entry.minutes)
              )}
            </span>
            <span className="min-w-0 flex-1 truncate text-muted-foreground">
              {entry.note ?? (entry.ended_at === null ? <span className="italic text-emerald-700 dark:text-emerald-400">(running…)</span> : null)}
            </span>
            <span className="shrink-0 tabular-nums text-muted-foreground" title={entry.started_at}>
              {format_start(entry.started_at)}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
