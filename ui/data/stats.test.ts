import { afterEach, describe, expect, it } from "vitest";
import { local_day_keys, remaining_estimate, summarize_calibration, type CalibrationSample } from "./stats";

const sample = (estimated_bucket: string | null, actual_minutes: number | null): CalibrationSample => ({
  estimated_bucket,
  actual_minutes,
});

describe("summarize_calibration", () => {
  it.each([
    ["two values: the mean rounded, half up", [sample("under_1hr", 10), sample("under_1hr", 11)], 11],
    ["three values: the middle one", [sample("under_1hr", 90), sample("under_1hr", 10), sample("under_1hr", 20)], 20],
    ["one value", [sample("under_1hr", 45)], 45],
    ["four values", [40, 10, 30, 20].map((m) => sample("under_1hr", m)), 25],
  ])("median of %s", (_name, rows, median) => {
    const summary = summarize_calibration(rows, "project");
    expect(summary.per_bucket).toHaveLength(1);
    expect(summary.per_bucket[0].median_minutes).toBe(median);
  });

  it("skips rows without a bucket or with no positive minutes, orders by sample size, keeps first appearance on ties", () => {
    const rows = [
      sample("half_day", 200),
      sample(null, 50),
      sample("full_day", 400),
      sample("under_1hr", 0),
      sample("under_1hr", -5),
      sample("under_1hr", null),
      sample("multi_day", 1500),
      sample("full_day", 500),
      sample("full_day", 600),
      sample("full_day", 700),
      sample("half_day", 100),
      sample("bogus", 30),
    ];
    expect(summarize_calibration(rows, "global")).toEqual({
      scope: "global",
      sample_size: 7,
      per_bucket: [
        { bucket: "full_day", sample_size: 4, median_minutes: 550, ratio_actual_vs_bucket_midpoint: 1.31 },
        { bucket: "half_day", sample_size: 2, median_minutes: 150, ratio_actual_vs_bucket_midpoint: 0.83 },
        { bucket: "multi_day", sample_size: 1, median_minutes: 1500, ratio_actual_vs_bucket_midpoint: 1 },
      ],
    });
  });

  it("gives nothing for no samples", () => {
    expect(summarize_calibration([], "global")).toEqual({ scope: "global", sample_size: 0, per_bucket: [] });
  });
});

describe("remaining_estimate", () => {
  it.each([
    ["minutes win over the bucket", { estimated_minutes: 45, estimated_bucket: "multi_week" }, 45],
    ["0 minutes stay 0", { estimated_minutes: 0, estimated_bucket: "full_day" }, 0],
    ["the bucket when no minutes", { estimated_minutes: null, estimated_bucket: "half_day" }, 180],
    ["nothing", { estimated_minutes: null, estimated_bucket: null }, 0],
  ])("%s", (_name, task, expected) => {
    expect(remaining_estimate(task)).toBe(expected);
  });
});

describe("local_day_keys across daylight-saving changes", () => {
  const original = process.env.TZ;
  afterEach(() => {
    process.env.TZ = original;
  });

  const next_day = (key: string) => new Date(Date.parse(`${key}T00:00:00Z`) + 86400000).toISOString().slice(0, 10);

  // Each "now" lies just after a change, where stepping back by 24-hour spans repeats or
  // skips a date (a 23-hour day is skipped, a 25-hour day is seen twice).
  it.each([
    ["America/New_York", "spring forward", Date.UTC(2025, 2, 10, 4, 30), "2025-03-10"],
    ["America/New_York", "fall back", Date.UTC(2025, 10, 3, 4, 30), "2025-11-02"],
    ["Europe/Berlin", "spring forward", Date.UTC(2025, 2, 30, 22, 30), "2025-03-31"],
    ["Europe/Berlin", "fall back", Date.UTC(2025, 9, 26, 22, 30), "2025-10-26"],
    ["America/New_York", "an ordinary evening", Date.UTC(2025, 5, 16, 3, 30), "2025-06-15"],
  ])("%s, %s: 14 consecutive dates ending today", (zone, _change, now, today) => {
    process.env.TZ = zone;
    const keys = local_day_keys(14, new Date(now));
    expect(keys).toHaveLength(14);
    expect(keys[13]).toBe(today);
    for (let i = 1; i < keys.length; i += 1) expect(keys[i]).toBe(next_day(keys[i - 1]));
  });
});
