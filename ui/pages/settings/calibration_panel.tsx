import { useEffect, useState } from "react";
import { Loader2, Minus, TrendingDown, TrendingUp } from "lucide-react";
import { get_global_calibration, type BucketCalibration, type CalibrationSummary } from "../../data/stats";
import { error_text, format_minutes } from "../../kit/format";
import { join_class_names } from "../../kit/class_names";
import { BUCKET_LABELS, ESTIMATE_BUCKETS } from "../../kit/vocabulary";
import { count_of } from "../../kit/words";

type Loaded = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; summary: CalibrationSummary };

/** Rose above 1.25 (slower than the bucket suggests), emerald below 0.8, neutral between. */
export function ratio_trend(ratio: number): "slower" | "faster" | "even" {
  if (ratio > 1.25) return "slower";
  if (ratio < 0.8) return "faster";
  return "even";
}

const TRENDS = {
  slower: { icon: TrendingUp, className: "text-rose-600 dark:text-rose-400" },
  faster: { icon: TrendingDown, className: "text-emerald-600 dark:text-emerald-400" },
  even: { icon: Minus, className: "text-muted-foreground" },
} as const;

/** How logged time compares with each estimate bucket, over every project. */
export function CalibrationPanel() {
  const [loaded, set_loaded] = useState<Loaded>({ state: "loading" });

  useEffect(() => {
    let live = true;
    get_global_calibration().then(
      (summary) => live && set_loaded({ state: "ready", summary }),
      (reason: unknown) => live && set_loaded({ state: "error", message: error_text(reason) }),
    );
    return () => {
      live = false;
    };
  }, []);

  if (loaded.state === "loading") {
    return (
      <p className="flex items-center gap-2 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
        Loading calibration…
      </p>
    );
  }
  if (loaded.state === "error") {
    return (
      <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-sm text-destructive">
        {loaded.message}
      </p>
    );
  }
  const { summary } = loaded;
  if (summary.sample_size === 0) {
    return (
      <p className="rounded-md border border-dashed border-border px-4 py-3 text-sm text-muted-foreground">
        No calibration data yet — finish a few tasks with a logged estimate and tracked time, and you&apos;ll start to see
        your average ratios here.
      </p>
    );
  }
  const by_bucket = new Map(summary.per_bucket.map((entry) => [entry.bucket, entry]));
  return (
    <div className="space-y-3">
      <p className="text-sm text-muted-foreground">
        Sample: {count_of(summary.sample_size, "completed task")} with both an estimate and tracked
        time. Ratios above 1.0 mean you typically take longer than the bucket midpoint suggests.
      </p>
      <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {ESTIMATE_BUCKETS.map((bucket) => (
          <CalibrationRow key={bucket} label={BUCKET_LABELS[bucket]} entry={by_bucket.get(bucket)} />
        ))}
      </ul>
    </div>
  );
}

function CalibrationRow({ label, entry }: { label: string; entry: BucketCalibration | undefined }) {
  if (!entry) {
    return (
      <li className="flex items-center justify-between gap-3 rounded-md border border-border px-3 py-2 text-sm">
        <span className="font-medium">{label}</span>
        <span className="italic text-muted-foreground">no data yet</span>
      </li>
    );
  }
  const trend = TRENDS[ratio_trend(entry.ratio_actual_vs_bucket_midpoint)];
  const Icon = trend.icon;
  return (
    <li className="flex items-center justify-between gap-3 rounded-md border border-border px-3 py-2 text-sm">
      <span className="font-medium">{label}</span>
      <span className="flex items-center gap-3 text-xs">
        <span className="text-muted-foreground" title="median actual time on tasks estimated at this bucket">
          {format_minutes(entry.median_minutes)} median
        </span>
        <span className={join_class_names("inline-flex items-center gap-1 font-mono tabular-nums", trend.className)}>
          <Icon className="h-3.5 w-3.5" aria-hidden="true" />
          {entry.ratio_actual_vs_bucket_midpoint.toFixed(2)}×
        </span>
        <span className="font-mono tabular-nums text-muted-foreground">n={entry.sample_size}</span>
      </span>
    </li>
  );
}
