import { describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ProjectRecord } from "../../../data/records";
import type { DailyMinutes, ProjectStats } from "../../../data/stats";
import { get_global_calibration } from "../../../data/stats";
import { pace_sentence, ProjectStatsStrip } from "./project_stats_strip";
import { journey_figures, JourneyStepper } from "./journey_stepper";
import { ActivitySparkline, sparkline_bars } from "./activity_sparkline";
import { PhasePicker } from "./phase_picker";
import { CalibrationPanel, ratio_trend } from "../../settings/calibration_panel";

vi.mock("../../../data/stats", async (original) => ({
  ...(await original<typeof import("../../../data/stats")>()),
  get_global_calibration: vi.fn(),
}));

const stats = (fields: Partial<ProjectStats> = {}): ProjectStats => ({
  total_tasks: 10,
  open_tasks: 4,
  done_tasks: 6,
  blocked_tasks: 0,
  estimated_minutes_remaining: 600,
  actual_minutes_logged: 0,
  recent_minutes_per_day: 60,
  active_days: 3,
  ...fields,
});

describe("pace_sentence", () => {
  it.each([
    [
      "four tasks over three days",
      stats(),
      "At your recent pace (1h/day across 3 active days), the 4 open tasks totaling 10h would take roughly 10 more days.",
    ],
    [
      "one task, one day",
      stats({ open_tasks: 1, estimated_minutes_remaining: 45, recent_minutes_per_day: 50, active_days: 5 }),
      "At your recent pace (50m/day across 5 active days), the 1 open task totaling 45m would take roughly 1 more day.",
    ],
    ["a day is rounded up", stats({ estimated_minutes_remaining: 61 }), expect.stringContaining("roughly 2 more days.")],
    ["two active days", stats({ active_days: 2 }), null],
    ["nothing remaining", stats({ estimated_minutes_remaining: 0 }), null],
    ["no pace", stats({ recent_minutes_per_day: 0 }), null],
  ])("%s", (_name, input, expected) => {
    expect(pace_sentence(input)).toEqual(expected);
  });
});

describe("journey_figures", () => {
  it.each([
    ["no tasks", "mvp", [], null, { current: 2, detected: -1, done: 0, total: 0, percent: 0 }],
    ["3 done, 1 abandoned, 1 open", "mvp", ["done", "done", "done", "abandoned", "todo"], "launched", { current: 2, detected: 3, done: 3, total: 4, percent: 75 }],
    ["detected equals the phase", "mvp", ["blocked"], "mvp", { current: 2, detected: -1, done: 0, total: 1, percent: 0 }],
    ["an unknown phase", "space", [], null, { current: -1, detected: -1, done: 0, total: 0, percent: 0 }],
  ])("%s", (_name, phase, statuses, detected, expected) => {
    expect(journey_figures(phase, statuses.map((status) => ({ status })) as never, detected)).toEqual(expected);
  });

  const project = { id: 1, name: "atlas", phase: "mvp", north_star: null } as ProjectRecord;

  it("marks earlier phases done, the current one, and the detected one with AI", async () => {
    const user = userEvent.setup();
    const pick = vi.fn();
    render(<JourneyStepper project={project} tasks={[]} detectedPhase="launched" onPickPhase={pick} />);
    const steps = screen.getAllByRole("listitem");
    expect(steps.map((step) => step.getAttribute("aria-current"))).toEqual([null, null, "step", null, null, null]);
    expect(within(steps[3]).getByTitle("Detected by AI from your code")).toHaveTextContent("AI");
    expect(screen.getAllByTitle("Detected by AI from your code")).toHaveLength(1);
    expect(screen.getByText("north star not set")).toBeInTheDocument();
    expect(screen.getByText("no tasks yet")).toBeInTheDocument();
    expect(screen.getByTestId("journey-progress")).toHaveStyle({ width: `${(2.5 / 6) * 100}%` });
    await user.click(within(steps[4]).getByRole("button"));
    expect(pick).toHaveBeenCalledWith("maintenance");
  });
});

describe("ActivitySparkline", () => {
  const fourteen = (busy: Record<number, number>): DailyMinutes[] =>
    Array.from({ length: 14 }, (_, i) => ({ day: `2025-06-${String(i + 1).padStart(2, "0")}`, minutes: busy[i] ?? 0 }));

  it("gives the one busy day the full height and the others 1-unit stubs", () => {
    const bars = sparkline_bars(fourteen({ 5: 90 }), 120, 28);
    expect(bars).toHaveLength(14);
    expect(bars[5]).toMatchObject({ height: 28, y: 0 });
    expect(bars.filter((bar) => bar.height === 1)).toHaveLength(13);
    const width = (120 - 1.5 * 13) / 14;
    expect(bars[1].x).toBeCloseTo(width + 1.5);
    render(<ActivitySparkline data={fourteen({ 5: 90 })} />);
    expect(screen.getByText("1h 30m · 1d")).toHaveAttribute("title", "Across 1 active day in the window");
    expect(screen.getByRole("img")).toHaveAccessibleName("Activity over the last 14 days, 1h 30m total");
  });

  it("keeps bars at least 2 wide", () => {
    expect(sparkline_bars(fourteen({}), 10, 28)[0].width).toBe(2);
  });

  it("shows no pace row when no day has minutes, and the sentence alone", () => {
    render(<ProjectStatsStrip stats={stats({ blocked_tasks: 2 })} pace={fourteen({})} />);
    expect(screen.queryByText("Pace")).toBeNull();
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText(/At your recent pace/)).toBeInTheDocument();
    expect(screen.getByText("2 blocked")).toBeInTheDocument();
    expect(screen.getByText("Estimated remaining").nextSibling).toHaveTextContent("10h");
    expect(screen.getByText("Logged so far").nextSibling).toHaveTextContent("—");
    expect(screen.getByText("Done").nextSibling).toHaveTextContent("6 / 10");
  });
});

describe("done counts", () => {
  it("the statistics strip and the journey ring leave abandoned tasks out of the same total", () => {
    // 1 done, 1 abandoned, 11 open: 13 tasks, of which 12 are still to be done or done.
    const statuses = ["done", "abandoned", ...Array<string>(11).fill("todo")];
    render(
      <>
        <ProjectStatsStrip stats={stats({ total_tasks: 13, done_tasks: 1, open_tasks: 11 })} pace={[]} />
        <JourneyStepper project={{ id: 1, name: "atlas", phase: "mvp", north_star: null } as ProjectRecord} tasks={statuses.map((status, id) => ({ id, status })) as never} detectedPhase={null} />
      </>,
    );
    expect(screen.getByText("Done").nextSibling).toHaveTextContent("1 / 12");
    expect(screen.getByText("1 / 12 done")).toBeInTheDocument();
  });
});

describe("PhasePicker", () => {
  it("opens a menu of the six phases, reports the choice, and closes on Escape or a press outside", async () => {
    const user = userEvent.setup();
    const change = vi.fn();
    render(
      <div>
        <p>outside</p>
        <PhasePicker value="mvp" onChange={change} />
      </div>,
    );
    const button = screen.getByRole("button", { name: "Change phase (current: mvp)" });
    await user.click(button);
    expect(screen.getAllByRole("menuitemradio").map((item) => item.firstChild?.textContent)).toEqual([
      "ideation",
      "prototype",
      "mvp",
      "launched",
      "maintenance",
      "dormant",
    ]);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(button);
    await user.click(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(button);
    await user.click(screen.getByRole("menuitemradio", { name: /launched/ }));
    expect(change).toHaveBeenCalledWith("launched");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("PhasePicker from the keyboard", () => {
  const focused_phase = () => (document.activeElement?.getAttribute("role") === "menuitemradio" ? document.activeElement.firstChild?.textContent : null);

  it("opens on the current phase, moves with the arrows, Home and End, wraps, and Escape gives the focus back to its button", async () => {
    const user = userEvent.setup();
    const change = vi.fn();
    render(<PhasePicker value="mvp" onChange={change} />);
    const button = screen.getByRole("button", { name: "Change phase (current: mvp)" });
    button.focus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("menu")).toHaveAccessibleName("Change phase (current: mvp)");
    expect(button).toHaveAttribute("aria-expanded", "true");
    const steps: [string, string][] = [
      ["{ArrowDown}", "launched"],
      ["{ArrowUp}", "mvp"],
      ["{End}", "dormant"],
      ["{ArrowDown}", "ideation"],
      ["{ArrowUp}", "dormant"],
      ["{Home}", "ideation"],
    ];
    const seen = [focused_phase()];
    for (const [key] of steps) {
      await user.keyboard(key);
      seen.push(focused_phase());
    }
    expect(seen).toEqual(["mvp", ...steps.map(([, phase]) => phase)]);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(button).toHaveFocus();
    expect(change).not.toHaveBeenCalled();
  });

  it("chooses with Enter and gives the focus back; an arrow key on the button opens it at the first or last phase", async () => {
    const user = userEvent.setup();
    const change = vi.fn();
    render(<PhasePicker value="prototype" onChange={change} />);
    const button = screen.getByRole("button", { name: "Change phase (current: prototype)" });
    button.focus();
    await user.keyboard("{ArrowUp}");
    expect(focused_phase()).toBe("dormant");
    await user.keyboard("{Escape}");
    await user.keyboard("{ArrowDown}");
    expect(focused_phase()).toBe("prototype");
    await user.keyboard("{ArrowDown}{Enter}");
    expect(change).toHaveBeenCalledWith("mvp");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(button).toHaveFocus();
  });

  it("closes when Tab leaves it", async () => {
    const user = userEvent.setup();
    render(
      <>
        <PhasePicker value="mvp" onChange={() => undefined} />
        <button type="button">After</button>
      </>,
    );
    await user.click(screen.getByRole("button", { name: "Change phase (current: mvp)" }));
    await user.tab();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("CalibrationPanel", () => {
  it.each([
    [1.25, "even"],
    [1.26, "slower"],
    [0.8, "even"],
    [0.79, "faster"],
  ])("ratio %s is %s", (ratio, trend) => {
    expect(ratio_trend(ratio)).toBe(trend);
  });

  it("shows each bucket in order, with no data for those without samples", async () => {
    vi.mocked(get_global_calibration).mockResolvedValue({
      scope: "global",
      sample_size: 5,
      per_bucket: [
        { bucket: "full_day", sample_size: 4, median_minutes: 550, ratio_actual_vs_bucket_midpoint: 1.31 },
        { bucket: "under_1hr", sample_size: 1, median_minutes: 20, ratio_actual_vs_bucket_midpoint: 0.67 },
      ],
    });
    render(<CalibrationPanel />);
    expect(await screen.findByText(/^Sample: 5 completed tasks with both/)).toBeInTheDocument();
    const rows = screen.getAllByRole("listitem").map((row) => row.textContent);
    expect(rows).toEqual(["<1h20m median0.67×n=1", "½ dayno data yet", "1 day9h 10m median1.31×n=4", "multi-dayno data yet", "multi-weekno data yet"]);
  });

  it("says there is no data yet for an empty sample", async () => {
    vi.mocked(get_global_calibration).mockResolvedValue({ scope: "global", sample_size: 0, per_bucket: [] });
    render(<CalibrationPanel />);
    expect(await screen.findByText(/^No calibration data yet/)).toBeInTheDocument();
  });

  it("shows why the read failed instead of claiming there is no data", async () => {
    vi.mocked(get_global_calibration).mockRejectedValue("database disk image is malformed");
    render(<CalibrationPanel />);
    expect(await screen.findByRole("alert")).toHaveTextContent("database disk image is malformed");
    expect(screen.queryByText(/No calibration data yet/)).toBeNull();
  });
});
