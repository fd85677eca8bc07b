import type { DailyMinutes } from "../../../data/stats";
import { format_minutes } from "../../../kit/format";
import { join_class_names } from "../../../kit/class_names";
import { count_of } from "../../../kit/words";

export interface SparklineBar {
  day: string;
  minutes: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

const GAP = 1.5;

/** The bars of a sparkline: the busiest day fills the height, an empty day is a 1-unit stub. */
export function sparkline_bars(data: readonly DailyMinutes[], width: number, height: number): SparklineBar[] {
  const n = data.length;
  if (n === 0) return [];
  const max = Math.max(1, ...data.map((day) => day.minutes));
  const bar_width = Math.max(2, (width - GAP * (n - 1)) / n);
  return data.map((day, i) => {
    const bar_height = day.minutes > 0 ? (day.minutes / max) * height : 1;
    return { day: day.day, minutes: day.minutes, x: i * (bar_width + GAP), y: height - bar_height, width: bar_width, height: bar_height };
  });
}

export interface ActivitySparklineProps {
  data: readonly DailyMinutes[];
  width?: number;
  height?: number;
}

export function ActivitySparkline({ data, width = 120, height = 28 }: ActivitySparklineProps) {
  const bars = sparkline_bars(data, width, height);
  const sum = data.reduce((total, day) => total + day.minutes, 0);
  const active = data.filter((day) => day.minutes > 0).length;
  return (
    <div className="flex items-center gap-2">
      <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} role="img" aria-label={`Activity over the last ${data.length} days, ${format_minutes(sum)} total`} className="shrink-0 overflow-visible">
        {bars.map((bar, i) => (
          <rect
            key={bar.day}
            x={bar.x}
            y={bar.y}
            width={bar.width}
            height={bar.height}
            rx={1}
            className={join_class_names(
              bar.minutes === 0 ? "fill-border" : i === bars.length - 1 ? "fill-emerald-500" : "fill-emerald-500/60",
            )}
          >
            <title>{`${bar.day} — ${bar.minutes === 0 ? "no activity" : format_minutes(bar.minutes)}`}</title>
          </rect>
        ))}
      </svg>
      <span className="whitespace-nowrap font-mono text-[11px] tabular-nums text-muted-foreground" title={`Across ${count_of(active, "active day")} in the window`}>
        {format_minutes(sum)} · {active}d
      </span>
    </div>
  );
}
