import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import type { GitStatus } from "../bridge/commands/git";
import type { ActivityLogRecord } from "../data/records";
import { activity_entry_text, format_day_label, git_status_label, group_activity_by_day } from "./activity";
import { ActivityTimeline, RecentCommitsList } from "./activity_views";

describe("git_status_label", () => {
  it.each([
    ["??", "New, untracked"],
    ...["UU", "AA", "DD", "AU", "UA", "DU", "UD"].map((code) => [code, "Merge conflict"]),
    [" D", "Deleted"],
    ["D ", "Deleted"],
    ["AD", "Deleted"],
    ["MD", "Deleted"],
    ["RD", "Deleted"],
    ["R ", "Renamed"],
    ["RM", "Renamed"],
    [" R", "Renamed"],
    ["A ", "Added"],
    ["AM", "Added"],
    ["M ", "Modified"],
    [" M", "Modified"],
    ["MM", "Modified"],
    ["T ", "Uncommitted"],
    [" T", "Uncommitted"],
    ["C ", "Uncommitted"],
    ["!!", "Uncommitted"],
    ["  ", "Saved recently"],
    ["", "Saved recently"],
  ])("%j reads %j", (code, label) => {
    expect(git_status_label(code)).toBe(label);
  });
});

function entry(id: number, timestamp: string, extra: Partial<ActivityLogRecord> = {}): ActivityLogRecord {
  return { id, project_id: 1, timestamp, source: "manual", content: `entry ${id}`, ...extra };
}

// Stored times are UTC (SQLite's form without a zone, or ISO with one). The clock stands at
// 02:30 UTC on 10 March 2026: 22:30 on 9 March in New York, 11:30 on 10 March in Tokyo.
const NOW = Date.UTC(2026, 2, 10, 2, 30);
const ENTRIES = [
  entry(1, "2026-03-10 01:00:00"),
  entry(2, "2026-03-09 20:00:00"),
  entry(3, "2026-03-09 03:00:00"),
  entry(4, "2026-03-08 14:00:00"),
  entry(5, "2026-03-07T16:00:00Z"),
  entry(6, "2025-12-31 23:30:00"),
  entry(7, ""),
  entry(8, "not a time"),
];

describe("group_activity_by_day", () => {
  const zone = process.env.TZ;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    vi.useRealTimers();
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  const shape = () => group_activity_by_day(ENTRIES).map((group) => [group.label, group.items.map((item) => item.id)]);

  it("groups by the local calendar day in New York", () => {
    process.env.TZ = "America/New_York";
    expect(shape()).toEqual([
      ["Today", [1, 2]],
      ["Yesterday", [3, 4]],
      ["Mar 7", [5]],
      ["Dec 31, 2025", [6]],
      ["Unknown", [7, 8]],
    ]);
  });

  it("groups by the local calendar day in Tokyo", () => {
    process.env.TZ = "Asia/Tokyo";
    expect(shape()).toEqual([
      ["Today", [1, 2]],
      ["Yesterday", [3]],
      ["Mar 8", [4, 5]],
      ["Jan 1", [6]],
      ["Unknown", [7, 8]],
    ]);
    expect(group_activity_by_day(ENTRIES).map((group) => group.dateKey)).toEqual([
      "2026-03-10",
      "2026-03-09",
      "2026-03-08",
      "2026-01-01",
      "",
    ]);
  });

  it("keeps yesterday the local day before across a clock change", () => {
    // 8 March 2026 has 23 hours in New York: 24 hours before 00:30 on 9 March is 23:30 on 7 March.
    process.env.TZ = "America/New_York";
    vi.setSystemTime(Date.UTC(2026, 2, 9, 4, 30));
    const groups = group_activity_by_day([entry(1, "2026-03-08 05:30:00"), entry(2, "2026-03-08 04:00:00")]);
    expect(groups.map((group) => [group.dateKey, group.label])).toEqual([
      ["2026-03-08", "Yesterday"],
      ["2026-03-07", "Mar 7"],
    ]);
  });
});

describe("format_day_label", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["", "Unknown"],
    ["2026-03-04", "Mar 4"],
    ["2024-03-04", "Mar 4, 2024"],
    ["2026-02-30", "2026-02-30"],
    ["someday", "someday"],
  ])("%j reads %j", (key, label) => {
    expect(format_day_label(key)).toBe(label);
  });
});

describe("RecentCommitsList", () => {
  const git = (extra: Partial<GitStatus>): GitStatus => ({
    is_repo: true,
    current_branch: "main",
    last_commit_date: null,
    last_commit_message: null,
    uncommitted_changes_count: 0,
    recent_commits: [],
    checked_at_ms: 0,
    ...extra,
  });

  it.each<[string, GitStatus | null, string]>([
    ["no snapshot yet", null, "Loading recent activity…"],
    ["a folder without a repository", git({ is_repo: false }), "This project isn't a git repository."],
    ["a repository without commits", git({}), "No commits yet."],
  ])("says so for %s", (_case, given, text) => {
    render(<RecentCommitsList git={given} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("lists commits newest first with hash and date, the whole message as tooltip", () => {
    const message = "Make the login form remember the last user name across restarts of the program";
    render(
      <RecentCommitsList
        git={git({
          recent_commits: [
            { hash: "a".repeat(40), short_hash: "aaaaaaa", date: new Date(Date.now() - 3 * 3600_000).toISOString(), message },
            { hash: "b".repeat(40), short_hash: "bbbbbbb", date: "a while back", message: "Start" },
          ],
        })}
      />,
    );
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([`${message}aaaaaaa·3h ago`, "Startbbbbbbb·a while back"]);
    expect(within(rows[0]).getByText(message)).toHaveAttribute("title", message);
  });
});

describe("ActivityTimeline", () => {
  it("says when nothing is logged", () => {
    render(<ActivityTimeline entries={[]} />);
    expect(screen.getByText("No activity logged yet.")).toBeInTheDocument();
  });

  it("heads each day with its count in entry or entries, and shows every entry's source", () => {
    render(
      <ActivityTimeline
        entries={[
          entry(1, "", { source: "git", content: "abc1234 Start" }),
          entry(2, "", { source: "ai", content: "Briefing generated" }),
          entry(3, "2020-01-01 10:00:00"),
        ]}
      />,
    );
    const headings = screen.getAllByRole("heading").map((heading) => heading.textContent);
    expect(headings).toEqual(["Jan 1, 2020 · 1 entry", "Unknown · 2 entries"]);
    const unknown = screen.getByRole("region", { name: "Unknown" });
    expect(within(unknown).getByText("abc1234 Start")).toHaveClass("font-mono");
    expect(within(unknown).getByText("Briefing generated")).not.toHaveClass("font-mono");
    expect(within(unknown).getByText("git")).toBeInTheDocument();
    expect(within(unknown).getByText("ai")).toBeInTheDocument();
  });
});

describe("activity_entry_text", () => {
  it.each([
    ["a rejected decision", "manual", "rejected suggestion: Rewrite the renderer — Not now", "Rejected suggestion: Rewrite the renderer — Not now"],
    ["an approved decision", "manual", "approved suggestion: Add the region picker", "Approved suggestion: Add the region picker"],
    ["another note of the user's", "manual", "rejected the plan", "rejected the plan"],
    ["a commit message", "git", "rejected suggestion: keep as typed", "rejected suggestion: keep as typed"],
    ["an AI entry", "ai", "Generated project briefing — phase: mvp (high), 1 next move", "Generated project briefing — phase: mvp (high), 1 next move"],
  ] as const)("%s", (_name, source, content, shown) => {
    expect(activity_entry_text({ source, content })).toBe(shown);
  });
});
