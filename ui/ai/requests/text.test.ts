import { describe, expect, it } from "vitest";
import {
  code_point_length,
  cut_code_points,
  find_live_url_in_scan,
  format_activity_lines,
  format_open_task_line,
  format_project_lines,
  format_scan_for_prompt,
  format_task_lines,
} from "./text";
import { a_project, a_scan, a_task, an_entry } from "../../tests/support/ai_fixtures";
import type { ProjectRecord, TaskRecord } from "../../data/records";

describe("line builders", () => {
  it.each<[string, () => string[] | string, string[] | string]>([
    [
      "a project without one-liner, north star and focus gives three lines",
      () => format_project_lines(a_project({ one_liner: "", north_star: null })),
      ["Project name: Atlas", "Type: code", "Phase: prototype"],
    ],
    [
      "each optional project field stands alone",
      () => format_project_lines(a_project({ current_focus: "Ship the parser" })),
      ["Project name: Atlas", "Type: code", "Phase: prototype", "Current focus: Ship the parser"],
    ],
    [
      "a project record missing fields writes them empty, never undefined",
      () => format_project_lines({ id: 1 } as unknown as ProjectRecord),
      ["Project name: ", "Type: ", "Phase: "],
    ],
    [
      "a task whose only optional field is its estimate writes the identifier",
      () => format_task_lines(a_task({ priority: "" as never, estimated_bucket: "half_day" })),
      ["Task title: Write the parser", "Existing estimate: half_day"],
    ],
    [
      "a task with description and priority",
      () => format_task_lines(a_task({ description: "Line one\nline two" })),
      ["Task title: Write the parser", "Description: Line one\nline two", "Priority: medium"],
    ],
    [
      "a task without a title writes it empty",
      () => format_task_lines({ priority: "low" } as unknown as TaskRecord),
      ["Task title: ", "Priority: low"],
    ],
    [
      "an open task line carries the bucket's label",
      () => format_open_task_line(a_task({ priority: "high", estimated_bucket: "half_day" })),
      "- [high] Write the parser — ½ day",
    ],
    [
      "an activity list of only AI entries",
      () => format_activity_lines([an_entry({ source: "ai" }), an_entry({ source: "ai" })]),
      ["(no recent non-AI activity entries)"],
    ],
    [
      "activity lines skip AI entries before the limit and cut the timestamp to its date",
      () =>
        format_activity_lines(
          [
            an_entry({ source: "ai", content: "skipped" }),
            an_entry({ source: "git", timestamp: "2025-03-05T08:00:00.000Z", content: "Pushed" }),
            an_entry({ content: "Called the client" }),
            an_entry({ content: "beyond the limit" }),
          ],
          2,
        ),
      ["- [git] 2025-03-05: Pushed", "- [manual] 2025-03-04: Called the client"],
    ],
    [
      "an activity entry without a timestamp",
      () => format_activity_lines([an_entry({ timestamp: null as never })]),
      ["- [manual] : Note"],
    ],
  ])("%s", (_name, build, expected) => {
    expect(build()).toEqual(expected);
  });
});

describe("format_scan_for_prompt", () => {
  it("writes every section in order", () => {
    const scan = a_scan({
      total_files: 42,
      truncated: true,
      file_counts: { ts: 20, md: 3, "(none)": 9, json: 3 },
      readme: { name: "README.md", content: "# Atlas", truncated: true },
      manifests: [
        { name: "package.json", content: "{}", truncated: false },
        { name: "Cargo.toml", content: "[package]", truncated: true },
      ],
      folder_structure: [
        { path: "src", kind: "dir", depth: 1 },
        { path: "src/lib", kind: "dir", depth: 2 },
        { path: "src/main.ts", kind: "file", depth: 2 },
        { path: "README.md", kind: "file", depth: 1 },
      ],
      recent_commits: [{ hash: "abcdef1234", short_hash: "abcdef1", date: "2025-03-01T10:00:00+00:00", message: "Start" }],
      todos: [{ file: "src/main.ts", line: 3, kind: "TODO", text: "handle errors" }],
    });
    expect(format_scan_for_prompt(scan)).toBe(
      [
        "# Code scan for /home/me/atlas",
        "Total files: 42.",
        "(scan payload was truncated to fit context budget)",
        "File mix (top 12 by extension): ts:20, md:3, json:3",
        "",
        "## README (README.md, truncated)",
        "```",
        "# Atlas",
        "```",
        "",
        "## Manifests",
        "### package.json",
        "```",
        "{}",
        "```",
        "### Cargo.toml (truncated)",
        "```",
        "[package]",
        "```",
        "",
        "## Folder structure (2 levels)",
        "Top-level dirs: src",
        "Top-level files: README.md",
        "Notable subdirs: src/lib",
        "",
        "## Recent commits (1)",
        "- abcdef1 2025-03-01T10:00:00+00:00 — Start",
        "",
        "## TODO/FIXME/HACK/XXX hits (1)",
        "- src/main.ts:3 [TODO] handle errors",
      ].join("\n"),
    );
  });

  it.each<[string, Parameters<typeof a_scan>[0], string[]]>([
    ["an empty scan", {}, ["# Code scan for /home/me/atlas", "Total files: 0."]],
    ["only files of no extension: no file-mix line", { file_counts: { "(none)": 4 } }, ["# Code scan for /home/me/atlas", "Total files: 0."]],
    [
      "folder entries without depth-1 directories still write the dirs line",
      { folder_structure: [{ path: "main.c", kind: "file", depth: 1 }] },
      ["# Code scan for /home/me/atlas", "Total files: 0.", "", "## Folder structure (2 levels)", "Top-level dirs: ", "Top-level files: main.c"],
    ],
  ])("%s", (_name, fields, lines) => {
    expect(format_scan_for_prompt(a_scan(fields))).toBe(lines.join("\n"));
  });

  it("keeps the 12 largest of 20 extensions, ties in the scan's order", () => {
    const counts: Record<string, number> = {};
    for (let i = 0; i < 20; i++) counts[`e${i}`] = i < 10 ? 5 : 100 - i;
    const line = format_scan_for_prompt(a_scan({ file_counts: counts })).split("\n")[2];
    expect(line).toBe(
      "File mix (top 12 by extension): e10:90, e11:89, e12:88, e13:87, e14:86, e15:85, e16:84, e17:83, e18:82, e19:81, e0:5, e1:5",
    );
  });

  it("limits top-level files to 30 and subdirectories to 60", () => {
    const folder_structure = [
      ...Array.from({ length: 35 }, (_, i) => ({ path: `f${i}`, kind: "file" as const, depth: 1 })),
      ...Array.from({ length: 65 }, (_, i) => ({ path: `d/s${i}`, kind: "dir" as const, depth: 2 })),
    ];
    const lines = format_scan_for_prompt(a_scan({ folder_structure })).split("\n");
    expect(lines.find((l) => l.startsWith("Top-level files: "))!.split(", ")).toHaveLength(30);
    expect(lines.find((l) => l.startsWith("Notable subdirs: "))!.split(", ")).toHaveLength(60);
  });
});

describe("find_live_url_in_scan", () => {
  const manifest = (name: string, content: unknown) => ({
    name,
    content: typeof content === "string" ? content : JSON.stringify(content),
    truncated: false,
  });
  it.each<[string, ReturnType<typeof manifest>[], string | null]>([
    ["no manifests", [], null],
    ["a homepage without a scheme is not used", [manifest("package.json", { homepage: "atlas.dev" })], null],
    [
      "the first qualifying manifest wins",
      [
        manifest("package.json", { homepage: "atlas.dev" }),
        manifest("web/package.json", { homepage: "  HTTPS://atlas.example.com/app " }),
        manifest("site/package.json", { homepage: "https://second.example.com" }),
      ],
      "https://atlas.example.com/app",
    ],
    ["a manifest cut short is skipped", [manifest("package.json", '{"homepage": "https://a.example.com"'), manifest("x/package.json", { homepage: "http://b.example.com" })], "http://b.example.com/"],
    ["other manifests are not read", [manifest("Cargo.toml", { homepage: "https://a.example.com" })], null],
    ["a homepage that is no string", [manifest("package.json", { homepage: ["https://a.example.com"] })], null],
    ["an unsafe address is refused", [manifest("package.json", { homepage: "https://user:pw@a.example.com" })], null],
  ])("%s", (_name, manifests, expected) => {
    expect(find_live_url_in_scan(a_scan({ manifests }))).toBe(expected);
  });
});

describe("cuts by characters", () => {
  it.each([
    ["plain text", "abcdef", 3, "abc"],
    ["an emoji at the edge stays whole", "ab😀cd", 3, "ab😀"],
    ["a text shorter than the limit", "ab😀", 10, "ab😀"],
    ["a limit of zero", "abc", 0, ""],
  ])("%s", (_name, text, limit, expected) => {
    expect(cut_code_points(text, limit)).toBe(expected);
    expect(code_point_length(cut_code_points(text, limit))).toBe(Math.min(limit, code_point_length(text)));
  });
});
