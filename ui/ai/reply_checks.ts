import { ESTIMATE_BUCKETS, PROJECT_PHASES } from "../kit/vocabulary";
import { INVALID_REPLY_MESSAGE } from "./gateway";
import { WEEKLY_BRIEF_SECTION_KEYS, type WeeklyBriefSectionKey } from "./payloads";

// Claude's answers to the briefing, weekly brief, session plan, estimate and break-down
// requests are checked field by field before anything is stored, logged or shown: every
// field a screen reads must be of the kind that was asked for. A reply of the wrong shape
// (an unknown phase, a missing list) is refused with one sentence that says what was wrong
// and that nothing was saved, instead of being stored and shown as good news ("nothing
// remaining") in place of the last good one. Each check returns the reply as it came.

const CONFIDENCE_LEVELS = ["low", "medium", "high"] as const;

// The largest figures a reply may give: a project's remaining days, a working session's
// minutes and one task's minutes.
const MOST_COMPLETION_DAYS = { value: 3650, words: "ten years" };
const MOST_SESSION_MINUTES = { value: 24 * 60, words: "a day" };
const MOST_TASK_MINUTES = { value: 365 * 24 * 60, words: "a year" };

/** The section names the weekly brief panel shows, for the sentences about them. */
const SECTION_LABELS: Record<WeeklyBriefSectionKey, string> = {
  momentum: "Momentum",
  stalling: "Stalling",
  focus_this_week: "Focus this week",
  consider_pausing: "Consider pausing",
};

type Fields = Record<string, unknown>;

function kind_of(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  switch (typeof value) {
    case "string":
      return "a text";
    case "number":
      return "a number";
    case "boolean":
      return "true or false";
    default:
      return "an object";
  }
}

const is_fields = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);

/** A value the model gave, quoted short enough for a sentence. */
function quoted(value: string): string {
  const chars = Array.from(value);
  return `"${chars.length > 40 ? `${chars.slice(0, 39).join("")}…` : value}"`;
}

/** Reads the fields of one reply (or of one object inside it, its `owner`: "of step 2")
 * and refuses the reply, with one sentence naming it and the field, at the first field of
 * the wrong kind. */
class ReplyCheck {
  constructor(
    private readonly reply: string,
    private readonly fields: Fields,
    private readonly owner = "",
  ) {}

  private refuse(problem: string): never {
    throw new Error(`Claude's ${this.reply} ${problem}; nothing was saved.`);
  }

  /** The field's name in a sentence: "title of step 2". */
  private label(name: string): string {
    return this.owner === "" ? name : `${name} ${this.owner}`;
  }

  private value(key: string, name: string, required: boolean): unknown {
    const value = this.fields[key];
    if (value === undefined && required) this.refuse(`had no ${this.label(name)}`);
    return value;
  }

  private wrong(name: string, value: unknown, expected: string): never {
    this.refuse(`gave the ${this.label(name)} as ${kind_of(value)} instead of ${expected}`);
  }

  text(key: string, name: string, required = false): void {
    const value = this.value(key, name, required);
    if (value !== undefined && typeof value !== "string") this.wrong(name, value, "a text");
  }

  /** A text or null; absent counts as null. */
  text_or_null(key: string, name: string): void {
    const value = this.value(key, name, false);
    if (value !== undefined && value !== null && typeof value !== "string") this.wrong(name, value, "a text or null");
  }

  /** A number of at least 0 or null; absent counts as null. `whole`: no fraction either.
   * `most`: the largest value a person could mean, with its words ("ten years"); a number
   * past it is an answer gone wrong, not an estimate to store and show. */
  count_or_null(key: string, name: string, whole: boolean, most?: { value: number; words: string }): void {
    const value = this.value(key, name, false);
    if (value === undefined || value === null) return;
    const expected = whole ? "a whole number of at least 0 or null" : "a number of at least 0 or null";
    if (typeof value !== "number") this.wrong(name, value, expected);
    const found = !Number.isSafeInteger(Math.round(value))
      ? "a number too large"
      : value < 0
        ? "a negative number"
        : whole && !Number.isInteger(value)
          ? "a fraction"
          : null;
    if (found !== null) this.refuse(`gave the ${this.label(name)} as ${found} instead of ${expected}`);
    if (most && value > most.value) this.refuse(`gave the ${this.label(name)} as ${value}, more than ${most.words}`);
  }

  one_of(key: string, name: string, allowed: readonly string[]): void {
    const value = this.value(key, name, true);
    if (typeof value !== "string") this.wrong(name, value, `one of ${allowed.join(", ")}`);
    if (!allowed.includes(value)) this.refuse(`named an unknown ${this.label(name)}, ${quoted(value)}`);
  }

  text_list(key: string, name: string, required: boolean): void {
    const value = this.value(key, name, required);
    if (value === undefined) return;
    if (!Array.isArray(value)) this.wrong(name, value, "a list of texts");
    const odd = value.find((item) => typeof item !== "string");
    if (odd !== undefined) this.refuse(`gave the ${this.label(name)} with ${kind_of(odd)} among its texts`);
  }

  /** The objects of a list field, each to be checked in turn; none when it is absent. */
  object_list(key: string, name: string, item_name: string, required: boolean): ReplyCheck[] {
    const value = this.value(key, name, required);
    if (value === undefined) return [];
    if (!Array.isArray(value)) this.wrong(name, value, "a list");
    return value.map((item, index) => {
      const item_label = `${item_name} ${index + 1}`;
      if (!is_fields(item)) this.refuse(`gave ${item_label} as ${kind_of(item)} instead of an object`);
      return new ReplyCheck(this.reply, item, `of ${item_label}`);
    });
  }

  object(key: string, name: string): ReplyCheck {
    const value = this.value(key, name, true);
    if (!is_fields(value)) this.wrong(name, value, "an object");
    return new ReplyCheck(this.reply, value, `of the ${name}`);
  }
}

function start(reply: string, value: unknown): ReplyCheck {
  if (!is_fields(value)) throw new Error(INVALID_REPLY_MESSAGE);
  return new ReplyCheck(reply, value);
}

/** A briefing the card can show: a known phase and confidence, both lists of texts; the
 * reasoning texts, the north star suggestion (text or null), the days (whole, or null) and
 * the next moves may be absent. */
export function check_briefing_reply(value: unknown): Fields {
  const check = start("briefing", value);
  check.one_of("detected_phase", "phase", PROJECT_PHASES);
  check.one_of("detected_phase_confidence", "confidence level", CONFIDENCE_LEVELS);
  check.text("detected_phase_reasoning", "phase reasoning");
  check.text_list("what_youve_built", "list of what was built", true);
  check.text_list("whats_remaining", "list of what remains", true);
  check.text_or_null("suggested_north_star", "north star suggestion");
  check.count_or_null("estimated_completion_days", "completion estimate in days", true, MOST_COMPLETION_DAYS);
  check.text("estimated_completion_reasoning", "completion reasoning");
  for (const move of check.object_list("next_moves", "list of next moves", "next move", false)) {
    move.text("title", "title");
    move.text("description", "description");
    move.text("rationale", "rationale");
  }
  return value as Fields;
}

/** A weekly brief the panel can show: the highlights and all four sections, each with its
 * list of project names; notes, the cross-project pattern and a markdown text may be absent. */
export function check_weekly_brief_reply(value: unknown): Fields {
  const check = start("weekly brief", value);
  check.text_list("highlights", "list of highlights", true);
  for (const key of WEEKLY_BRIEF_SECTION_KEYS) {
    const section = check.object(key, `"${SECTION_LABELS[key]}" section`);
    section.text_list("project_names", "project names", true);
    section.text("note", "note");
  }
  check.text("cross_project_pattern", "cross-project pattern");
  check.text("markdown", "markdown text");
  return value as Fields;
}

/** A session plan the dialog can show and import: a goal, the steps with their titles, and
 * the prompt; step descriptions and estimates (texts; one outside the five buckets imports
 * as none), files, risks, the total (minutes, or null) and its reasoning may be absent. */
export function check_session_plan_reply(value: unknown): Fields {
  const check = start("session plan", value);
  check.text("goal", "goal", true);
  for (const step of check.object_list("steps", "list of steps", "step", true)) {
    step.text("title", "title", true);
    step.text("description", "description");
    step.text("estimated_bucket", "estimate");
  }
  check.text_list("files_likely_to_touch", "list of files", false);
  check.text_list("risks", "list of risks", false);
  check.count_or_null("total_estimated_minutes", "total estimate in minutes", false, MOST_SESSION_MINUTES);
  check.text("total_estimated_reasoning", "estimate reasoning");
  check.text("claude_code_prompt", "Claude Code prompt", true);
  return value as Fields;
}

/** An estimate that can be applied: one of the five buckets and a confidence level; the
 * minutes (at least 0, or null) and the reasoning may be absent. */
export function check_estimate_reply(value: unknown): Fields {
  const check = start("estimate", value);
  check.one_of("estimated_bucket", "bucket", ESTIMATE_BUCKETS);
  check.one_of("confidence", "confidence level", CONFIDENCE_LEVELS);
  check.count_or_null("estimated_minutes", "minutes", false, MOST_TASK_MINUTES);
  check.text("reasoning", "reasoning");
  return value as Fields;
}

/** Suggested subtasks the dialog can list: each with a title. Descriptions, priorities and
 * buckets are texts when given; one the task list cannot hold becomes its default in the row. */
export function check_break_down_reply(value: unknown): Fields {
  const check = start("break-down", value);
  for (const subtask of check.object_list("subtasks", "list of subtasks", "subtask", true)) {
    subtask.text("title", "title", true);
    subtask.text("description", "description");
    subtask.text("priority", "priority");
    subtask.text("estimated_bucket", "estimate");
  }
  return value as Fields;
}
