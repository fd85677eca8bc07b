import { describe, expect, it } from "vitest";
import type { ProjectSnapshot } from "../bridge/commands/activity";
import type { ProjectDecisionRecord, ProjectReviewRow } from "../data/records";
import { project_record, task_record } from "../tests/support/records";
import {
  REVIEW_INCOMPLETE_MESSAGE,
  REVIEW_INVALID_MESSAGE,
  SUGGESTION_FIELD_MESSAGE,
  SUGGESTION_INVALID_MESSAGE,
  build_evidence_set,
  is_review_stale,
  make_context_signature,
  make_suggestion_key,
  parse_review_row,
  validate_review_payload,
} from "./review";

const HASH = "0123456789abcdef0123456789abcdef01234567";
const EVIDENCE = new Set(["file:src/app.ts", `commit:${HASH}`, "task:1"]);
const TASKS = [task_record(1, { title: "Write the README" })];
const DECISIONS = [{ suggestion_key: "ship the beta" }];
const DEFERRALS = ["try a dark theme"];

type Reply = Record<string, unknown>;

function suggestion(extra: Reply = {}): Reply {
  return {
    title: "Verify the login change",
    description: "Run the login flow by hand.",
    done_when: "Logging in with a wrong password shows the error.",
    priority: "high",
    rationale: "The login code changed last.",
    confidence: "medium",
    evidence: ["file:src/app.ts"],
    ...extra,
  };
}

function reply(extra: Reply = {}): Reply {
  return { summary: "The login code changed.", uncertainties: ["No tests ran."], suggestions: [suggestion()], ...extra };
}

const validate = (parsed: unknown) => validate_review_payload(parsed, EVIDENCE, TASKS, DECISIONS, DEFERRALS);
const titles = (parsed: unknown) => validate(parsed).suggestions.map((kept) => kept.title);

describe("validate_review_payload", () => {
  const x = (n: number, unit = "x") => unit.repeat(n);

  it.each<[string, unknown, string]>([
    ["null", null, REVIEW_INVALID_MESSAGE],
    ["a list", [reply()], REVIEW_INVALID_MESSAGE],
    ["a text", "{}", REVIEW_INVALID_MESSAGE],
    ["no summary", reply({ summary: undefined }), REVIEW_INCOMPLETE_MESSAGE],
    ["a blank summary", reply({ summary: " \n " }), REVIEW_INCOMPLETE_MESSAGE],
    ["a summary of 3,001", reply({ summary: x(3001) }), REVIEW_INCOMPLETE_MESSAGE],
    ["uncertainties not a list", reply({ uncertainties: "none" }), REVIEW_INCOMPLETE_MESSAGE],
    ["an uncertainty not text", reply({ uncertainties: ["ok", 4] }), REVIEW_INCOMPLETE_MESSAGE],
    ["an uncertainty of 1,001", reply({ uncertainties: [x(1001)] }), REVIEW_INCOMPLETE_MESSAGE],
    ["suggestions not a list", reply({ suggestions: {} }), REVIEW_INCOMPLETE_MESSAGE],
    ["four suggestions", reply({ suggestions: [1, 2, 3, 4].map((n) => suggestion({ title: `s${n}` })) }), REVIEW_INCOMPLETE_MESSAGE],
    ["a suggestion null", reply({ suggestions: [suggestion(), null] }), SUGGESTION_INVALID_MESSAGE],
    ["a suggestion a list", reply({ suggestions: [[suggestion()]] }), SUGGESTION_INVALID_MESSAGE],
    ["a suggestion a text", reply({ suggestions: ["Verify it"] }), SUGGESTION_INVALID_MESSAGE],
    ["a blank title", reply({ suggestions: [suggestion({ title: "   " })] }), SUGGESTION_FIELD_MESSAGE],
    ["a title of 161", reply({ suggestions: [suggestion({ title: x(161) })] }), SUGGESTION_FIELD_MESSAGE],
    ["a title of 162 code units in 81 emoji", reply({ suggestions: [suggestion({ title: x(81, "😀") })] }), SUGGESTION_FIELD_MESSAGE],
    ["a description not text", reply({ suggestions: [suggestion({ description: null })] }), SUGGESTION_FIELD_MESSAGE],
    ["a description of 2,001", reply({ suggestions: [suggestion({ description: x(2001) })] }), SUGGESTION_FIELD_MESSAGE],
    ["done_when null", reply({ suggestions: [suggestion({ done_when: null })] }), SUGGESTION_FIELD_MESSAGE],
    ["done_when blank", reply({ suggestions: [suggestion({ done_when: " " })] }), SUGGESTION_FIELD_MESSAGE],
    ["done_when of 1,001", reply({ suggestions: [suggestion({ done_when: x(1001) })] }), SUGGESTION_FIELD_MESSAGE],
    ["a blank rationale", reply({ suggestions: [suggestion({ rationale: "" })] }), SUGGESTION_FIELD_MESSAGE],
    ["a rationale of 2,001", reply({ suggestions: [suggestion({ rationale: x(2001) })] }), SUGGESTION_FIELD_MESSAGE],
    ["the priority's schema text", reply({ suggestions: [suggestion({ priority: "high|medium|low" })] }), SUGGESTION_FIELD_MESSAGE],
    ["a priority in capitals", reply({ suggestions: [suggestion({ priority: "High" })] }), SUGGESTION_FIELD_MESSAGE],
    ["no confidence", reply({ suggestions: [suggestion({ confidence: undefined })] }), SUGGESTION_FIELD_MESSAGE],
    ["no evidence", reply({ suggestions: [suggestion({ evidence: [] })] }), SUGGESTION_FIELD_MESSAGE],
    ["evidence not a list", reply({ suggestions: [suggestion({ evidence: "file:src/app.ts" })] }), SUGGESTION_FIELD_MESSAGE],
    ["nine evidence entries", reply({ suggestions: [suggestion({ evidence: Array(9).fill("task:1") })] }), SUGGESTION_FIELD_MESSAGE],
    ["a file outside the snapshot", reply({ suggestions: [suggestion({ evidence: ["file:src/other.ts"] })] }), SUGGESTION_FIELD_MESSAGE],
    ["a task outside the project", reply({ suggestions: [suggestion({ evidence: ["task:2"] })] }), SUGGESTION_FIELD_MESSAGE],
    ["an abbreviated commit", reply({ suggestions: [suggestion({ evidence: ["commit:0123456"] })] }), SUGGESTION_FIELD_MESSAGE],
    ["evidence not text", reply({ suggestions: [suggestion({ evidence: [1] })] }), SUGGESTION_FIELD_MESSAGE],
    // Fields are checked before duplicates are dropped: a broken duplicate still fails.
    ["a broken duplicate of a task", reply({ suggestions: [suggestion({ title: "write the readme", priority: "urgent" })] }), SUGGESTION_FIELD_MESSAGE],
  ])("rejects %s", (_case, parsed, message) => {
    expect(() => validate(parsed)).toThrow(message);
  });

  it.each<[string, Reply]>([
    ["a summary of 3,000", reply({ summary: x(3000) })],
    ["an uncertainty of 1,000", reply({ uncertainties: [x(1000)] })],
    ["a title of 160", reply({ suggestions: [suggestion({ title: x(160) })] })],
    ["a title of 160 code units in 80 emoji", reply({ suggestions: [suggestion({ title: x(80, "😀") })] })],
    ["an empty description", reply({ suggestions: [suggestion({ description: "" })] })],
    ["no done_when", reply({ suggestions: [suggestion({ done_when: undefined })] })],
    ["eight evidence entries of each kind", reply({ suggestions: [suggestion({ evidence: [...EVIDENCE, ...EVIDENCE, "task:1", "task:1"] })] })],
    ["no suggestions", reply({ suggestions: [] })],
  ])("accepts %s", (_case, parsed) => {
    expect(() => validate(parsed)).not.toThrow();
  });

  it("keeps the first ten uncertainties and the summary as sent", () => {
    const uncertainties = Array.from({ length: 11 }, (_, n) => `doubt ${n}`);
    const payload = validate(reply({ summary: "  Spaced summary \n", uncertainties }));
    expect(payload.summary).toBe("  Spaced summary \n");
    expect(payload.uncertainties).toEqual(uncertainties.slice(0, 10));
  });

  it("drops titles already tracked, decided, set aside or given earlier in the reply, whatever their case and spacing", () => {
    expect(
      titles(
        reply({
          suggestions: [
            suggestion({ title: "  WRITE \t the\nreadme " }),
            suggestion({ title: "Ship the  Beta" }),
            suggestion({ title: "Try a dark theme" }),
          ],
        }),
      ),
    ).toEqual([]);
    expect(
      titles(
        reply({
          suggestions: [
            suggestion({ title: "Add a logout button", description: "first" }),
            suggestion({ title: "add a LOGOUT  button", description: "second" }),
          ],
        }),
      ),
    ).toEqual(["Add a logout button"]);
  });

  it("orders high, medium, low, keeping the model's order within a priority", () => {
    const given = [
      suggestion({ title: "low one", priority: "low" }),
      suggestion({ title: "high one", priority: "high" }),
      suggestion({ title: "medium one", priority: "medium" }),
    ];
    expect(titles(reply({ suggestions: given }))).toEqual(["high one", "medium one", "low one"]);
    const ties = [
      suggestion({ title: "second high", priority: "high" }),
      suggestion({ title: "a low", priority: "low" }),
      suggestion({ title: "first high", priority: "high" }),
    ];
    expect(titles(reply({ suggestions: ties }))).toEqual(["second high", "first high", "a low"]);
  });

  it("trims the title and keeps every other field as the model gave it", () => {
    const [kept] = validate(reply({ suggestions: [suggestion({ title: "  Verify it  ", effort: "small", tags: ["ux"] })] }))
      .suggestions;
    expect(kept).toEqual({ ...suggestion(), title: "Verify it", effort: "small", tags: ["ux"] });
  });
});

describe("make_suggestion_key", () => {
  it.each([
    ["  Fix  the\tBug \n", "fix the bug"],
    ["ÉCRIRE\u00a0la\u2003Doc", "écrire la doc"],
    ["ΣΟΦΙΑ", "σοφια"],
  ])("%j reads %j", (title, key) => {
    expect(make_suggestion_key(title)).toBe(key);
  });
});

function snapshot(fingerprint = "fp-1", extra: Partial<ProjectSnapshot> = {}): ProjectSnapshot {
  return {
    checked_at_ms: 1_700_000_000_000,
    fingerprint,
    git: {
      is_repo: true,
      current_branch: "main",
      last_commit_date: null,
      last_commit_message: null,
      uncommitted_changes_count: 1,
      recent_commits: [
        { hash: HASH, short_hash: HASH.slice(0, 7), message: "Start", date: "2025-01-01T00:00:00Z" },
      ],
      checked_at_ms: 1_700_000_000_000,
    },
    files: [{ path: "src/app.ts", status: " M", modified_at_ms: 1, bytes: 10 }],
    scanned_files: 3,
    truncated: false,
    warnings: [],
    ...extra,
  };
}

describe("make_context_signature", () => {
  const project = project_record(4, { path: "/home/me/p", name: "Pebble", phase: "prototype", north_star: null, current_focus: "Ship" });
  const tasks = [
    task_record(12, { title: "B", description: "two\nlines", status: "done", priority: "low", due_date: "2025-03-01" }),
    task_record(3, { title: "A \"quoted\"", priority: "high" }),
  ];

  it("is compact JSON in a fixed key order, tasks by id, NULL as null", () => {
    expect(make_context_signature(project, tasks)).toBe(
      '{"path":"/home/me/p","name":"Pebble","phase":"prototype","goal":null,"focus":"Ship","tasks":' +
        '[[3,"A \\"quoted\\"",null,"todo","high",null],[12,"B","two\\nlines","done","low","2025-03-01"]]}',
    );
  });

  it("leaves out the tasks it is told to", () => {
    expect(make_context_signature(project, tasks, [12])).toBe(
      '{"path":"/home/me/p","name":"Pebble","phase":"prototype","goal":null,"focus":"Ship","tasks":[[3,"A \\"quoted\\"",null,"todo","high",null]]}',
    );
  });
});

describe("is_review_stale", () => {
  const project = project_record(1, { north_star: "Goal", current_focus: "Focus" });
  const tasks = [task_record(1, { title: "One" }), task_record(2, { title: "Two", due_date: "2025-05-01" })];
  const review = { id: 7, snapshot_fingerprint: "fp-1", context_signature: make_context_signature(project, tasks) };
  type Decision = Pick<ProjectDecisionRecord, "review_id" | "status" | "task_id">;
  const approved = (review_id: number, task_id: number | null): Decision => ({ review_id, status: "approved", task_id });
  const created = task_record(3, { title: "From the review", ai_generated: 1 });
  const edit = (id: number, extra: Parameters<typeof task_record>[1]) =>
    tasks.map((task) => (task.id === id ? { ...task, ...extra } : task));

  it.each<[string, Partial<{ review: typeof review; snapshot: ProjectSnapshot | null; project: typeof project; tasks: typeof tasks; decisions: Decision[] }>, boolean]>([
    ["nothing changed", {}, false],
    ["no current snapshot", { snapshot: null }, true],
    ["a truncated snapshot", { snapshot: snapshot("fp-1", { truncated: true }) }, true],
    ["another fingerprint", { snapshot: snapshot("fp-2") }, true],
    ["a task's title edited", { tasks: edit(2, { title: "Two!" }) }, true],
    ["a task's description edited", { tasks: edit(1, { description: "" }) }, true],
    ["a task's status edited", { tasks: edit(1, { status: "in_progress" }) }, true],
    ["a task's priority edited", { tasks: edit(1, { priority: "high" }) }, true],
    ["a task's due date cleared", { tasks: edit(2, { due_date: null }) }, true],
    ["a task deleted", { tasks: tasks.slice(0, 1) }, true],
    ["a task added by hand", { tasks: [...tasks, created] }, true],
    ["the focus edited", { project: { ...project, current_focus: "Other" } }, true],
    ["the north star edited", { project: { ...project, north_star: null } }, true],
    ["the path edited", { project: { ...project, path: "/elsewhere" } }, true],
    ["the name edited", { project: { ...project, name: "Renamed" } }, true],
    ["the phase edited", { project: { ...project, phase: "prototype" } }, true],
    ["the task this review's approval created", { tasks: [...tasks, created], decisions: [approved(7, 3)] }, false],
    ["that task edited afterwards is still its own", { tasks: [...tasks, { ...created, status: "done" }], decisions: [approved(7, 3)] }, false],
    ["a task another review's approval created", { tasks: [...tasks, created], decisions: [approved(6, 3)] }, true],
    ["a rejection of this review does not hide a task", { tasks: [...tasks, created], decisions: [{ review_id: 7, status: "rejected", task_id: 3 }] }, true],
    // An approval linked to a task the review already knew leaves that task compared.
    ["an approval linked to a known task that was then edited", { tasks: edit(2, { title: "Two!" }), decisions: [approved(7, 2)] }, true],
    ["an unreadable stored signature", { review: { ...review, context_signature: "{not json" } }, true],
    ["a stored signature without tasks", { review: { ...review, context_signature: '{"path":"/home/me/code/p1"}' } }, true],
    ["a stored signature that is a list", { review: { ...review, context_signature: "[]" } }, true],
    ["a signature with spaces", { review: { ...review, context_signature: JSON.stringify(JSON.parse(review.context_signature), null, 1) } }, true],
  ])("%s: stale %s", (_case, given, stale) => {
    expect(
      is_review_stale(
        given.review ?? review,
        given.snapshot === undefined ? snapshot() : given.snapshot,
        given.project ?? project,
        given.tasks ?? tasks,
        given.decisions ?? [],
      ),
    ).toBe(stale);
  });
});

describe("build_evidence_set", () => {
  it("lists files, then commits, then every task, without repeats", () => {
    const tasks = [task_record(5), task_record(2, { status: "done" }), task_record(5)];
    const given = snapshot("fp", { files: [{ path: "a.ts", status: "??", modified_at_ms: null, bytes: 0 }, { path: "a.ts", status: " M", modified_at_ms: null, bytes: 0 }] });
    expect([...build_evidence_set(given, tasks)]).toEqual(["file:a.ts", `commit:${HASH}`, "task:5", "task:2"]);
  });
});

describe("parse_review_row", () => {
  const row = (extra: Partial<ProjectReviewRow>): ProjectReviewRow => ({
    id: 1,
    project_id: 1,
    generated_at: "2025-01-01T00:00:00.000Z",
    snapshot_fingerprint: "fp-1",
    context_signature: "{}",
    snapshot_json: JSON.stringify(snapshot()),
    payload: JSON.stringify(validate(reply())),
    ...extra,
  });

  it.each<[string, Partial<ProjectReviewRow>]>([
    ["a snapshot that is not JSON", { snapshot_json: "{\"checked_at_ms\":" }],
    ["a snapshot that is a list", { snapshot_json: "[]" }],
    ["a snapshot that is null", { snapshot_json: "null" }],
    ["a payload that is not JSON", { payload: "Sure! Here is" }],
    ["a payload that is a text", { payload: '"summary"' }],
    ["a payload without suggestions", { payload: '{"summary":"s","uncertainties":[]}' }],
    ["a payload whose suggestion is not an object", { payload: '{"summary":"s","uncertainties":[],"suggestions":[3]}' }],
    ["a payload whose suggestion has no evidence list", { payload: JSON.stringify(reply({ suggestions: [suggestion({ evidence: "x" })] })) }],
  ])("counts %s as no review", (_case, extra) => {
    expect(parse_review_row(row(extra))).toBeNull();
  });

  it("reads a stored row with its snapshot and payload", () => {
    const parsed = parse_review_row(row({}));
    expect(parsed?.snapshot.fingerprint).toBe("fp-1");
    expect(parsed?.payload.suggestions[0].title).toBe("Verify the login change");
  });
});
