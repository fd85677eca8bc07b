import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { rmSync } from "node:fs";
import { get_project_snapshot } from "../../bridge/commands/activity";
import { COMMON_SYSTEM_PREAMBLE, NO_JSON_OBJECT_MESSAGE, REQUEST_CANCELLED_MESSAGE } from "../../ai/gateway";
import { get_project, insert_project, update_project } from "../../data/projects";
import { insert_task, list_tasks } from "../../data/tasks";
import { insert_review_row } from "../../data/reviews";
import type { ProjectRecord } from "../../data/records";
import { defer_proposal, decide_suggestion, list_decisions } from "../../review/decisions";
import {
  REVIEW_CUT_OFF_MESSAGE,
  REVIEW_PROMPT,
  SUGGESTION_FIELD_MESSAGE,
  get_latest_review,
  is_review_stale,
  make_context_signature,
  request_change_review,
} from "../../review/review";
import { save_handoff_note } from "../../review/session_state";
import { git, make_project_folder, write_files } from "../support/git_repo";
import { message_body } from "../support/messages_api_stand_in";
import { clear_tables, count_rows, start_ai_core, type AiCore } from "./ai_core";

// The change review against the real program and the loopback stand-in of the Messages
// API: what is sent, what is stored, and that a failed review stores nothing.

const SECRET = "sk-live-0123456789abcdefghij";

let ai: AiCore;
let repo: string;
let head: string;

beforeAll(async () => {
  ai = await start_ai_core();
  repo = make_project_folder({ "src/app.ts": "export const greet = () => 'hi';\n", "README.md": "# Kiln\n" }, ["Start the app"]);
  write_files(repo, {
    "src/app.ts": `export const API_KEY = "${SECRET}";\nexport const greet = () => 'hello';\n`,
    ".env": `TOKEN=${SECRET}\n`,
  });
  head = git(repo, "rev-parse", "HEAD").trim();
}, 60_000);
afterAll(async () => {
  await ai?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});

let project: ProjectRecord;
let readme_task: number;

beforeEach(async () => {
  await clear_tables();
  ai.api.reset();
  ai.consents.length = 0;
  ai.set_consent(true);
  const id = await insert_project({ name: "Kiln", type: "code", path: repo, phase: "prototype", one_liner: null });
  await update_project(id, { north_star: "A tidy greeter", current_focus: "Greeting" });
  project = (await get_project(id))!;
  readme_task = await insert_task({ project_id: id, title: "Write the README", priority: "low" });
});

function suggestion(title: string, priority: string, evidence: string[] = ["file:src/app.ts"]) {
  return {
    title,
    description: `Do: ${title}.`,
    done_when: "It can be seen working.",
    priority,
    rationale: "The greeting changed last.",
    confidence: "medium",
    evidence,
  };
}

const reply = (suggestions: unknown[]) =>
  JSON.stringify({ summary: "The greeting changed.", uncertainties: ["Nothing was run."], suggestions });

describe("request_change_review", () => {
  it("sends the grounded context once and stores the checked reply, duplicates left out, by priority", async () => {
    await save_handoff_note(project, "Stopped at the greeting.");
    await defer_proposal(project.id, "Try a dark theme");
    ai.api.reply_text(
      reply([
        suggestion("Add a test for greet", "low", [`commit:${head}`]),
        suggestion("  write the  README ", "high"),
        suggestion("Check the new greeting", "high", ["file:src/app.ts", `task:${readme_task}`]),
      ]),
    );
    const review = await request_change_review(project, null);

    expect(ai.consents).toHaveLength(1);
    expect(ai.consents[0]).toMatchObject({ model: "claude-opus-4-7", maxTokens: 3072 });
    expect(ai.api.requests).toHaveLength(1);
    const body = ai.api.requests[0].json!;
    expect(body).toMatchObject({ model: "claude-opus-4-7", max_tokens: 3072, system: `${COMMON_SYSTEM_PREAMBLE}\n\n${REVIEW_PROMPT}` });
    expect(REVIEW_PROMPT.split("\n")).toHaveLength(2);
    const sent = JSON.parse(body.messages[0].content);
    expect(Object.keys(sent)).toEqual([
      "project",
      "checked_at",
      "observations",
      "since_previous_visit",
      "handoff_note",
      "set_aside_for_later",
      "source_excerpts",
      "excerpt_omissions",
      "available_evidence",
      "tasks",
      "decisions",
    ]);
    expect(sent.project).toEqual({ name: "Kiln", phase: "prototype", north_star: "A tidy greeter", current_focus: "Greeting" });
    expect(sent.checked_at).toBe(new Date(sent.observations.checked_at_ms).toISOString());
    expect(sent.handoff_note).toBe("Stopped at the greeting.");
    expect(sent.set_aside_for_later).toEqual(["Try a dark theme"]);
    expect(sent.available_evidence).toEqual([
      ...sent.observations.files.map((file: { path: string }) => `file:${file.path}`),
      `commit:${head}`,
      `task:${readme_task}`,
    ]);
    expect(sent.available_evidence).toContain("file:src/app.ts");
    expect(sent.tasks).toEqual([
      { id: readme_task, title: "Write the README", description: null, status: "todo", priority: "low", due_date: null },
    ]);
    expect(sent.decisions).toEqual([]);
    expect(body.messages[0].content).not.toContain(SECRET);

    expect(review.payload.suggestions.map((kept) => kept.title)).toEqual(["Check the new greeting", "Add a test for greet"]);
    expect(review.payload.uncertainties).toEqual(["Nothing was run."]);
    expect(review.generated_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(review.snapshot_fingerprint).toBe(review.snapshot.fingerprint);
    expect(review.context_signature).toBe(make_context_signature(project, await list_tasks(project.id)));
    expect(await get_latest_review(project.id)).toEqual(review);

    const snapshot = await get_project_snapshot(project.path);
    expect(is_review_stale(review, snapshot, project, await list_tasks(project.id), [])).toBe(false);
  });

  it("tells the model about earlier decisions and leaves their ideas out of the next review", async () => {
    ai.api.reply_text(reply([suggestion("Check the new greeting", "high")]));
    const first = await request_change_review(project, null);
    await decide_suggestion(first, first.payload.suggestions[0], 1, "rejected", "Not now");

    ai.api.reply_text(reply([suggestion("check the NEW greeting", "high"), suggestion("Add a test for greet", "medium")]));
    const second = await request_change_review(project, null);
    const sent = JSON.parse(ai.api.requests[1].json!.messages[0].content);
    expect(sent.decisions).toEqual([
      { title: "Check the new greeting", status: "rejected", reason: "Not now", decided_at: (await list_decisions(project.id))[0].decided_at },
    ]);
    expect(second.payload.suggestions.map((kept) => kept.title)).toEqual(["Add a test for greet"]);
  });

  it.each<[string, () => void, string, number]>([
    ["a cut-off reply", () => ai.api.reply_text(reply([]), { stop_reason: "max_tokens" }), REVIEW_CUT_OFF_MESSAGE, 1],
    ["a reply without JSON", () => ai.api.reply_text("I could not decide."), NO_JSON_OBJECT_MESSAGE, 1],
    [
      "evidence outside the snapshot",
      () => ai.api.reply_text(reply([suggestion("Check it", "high", ["file:src/elsewhere.ts"])])),
      SUGGESTION_FIELD_MESSAGE,
      1,
    ],
    ["a refused consent", () => ai.set_consent(false), REQUEST_CANCELLED_MESSAGE, 0],
  ])("stores nothing after %s", async (_case, arrange, message, sent) => {
    arrange();
    await expect(request_change_review(project, null)).rejects.toThrow(message);
    expect(ai.api.requests).toHaveLength(sent);
    expect(await count_rows("project_reviews")).toBe(0);
  });

  it("stores nothing from a review stopped while Claude answers, though the answer still arrives", async () => {
    let answer!: () => void;
    ai.api.reply({
      status: 200,
      body: message_body(reply([suggestion("Check the new greeting", "high")])),
      until: new Promise<void>((resolve) => (answer = resolve)),
    });
    const controller = new AbortController();
    const saving = vi.fn();
    const review = request_change_review(project, null, { signal: controller.signal, on_saving: saving });
    await vi.waitFor(() => expect(ai.api.requests).toHaveLength(1), { timeout: 15_000 });
    controller.abort();
    answer();
    await expect(review).rejects.toHaveProperty("name", "AbortError");
    expect(saving).not.toHaveBeenCalled();
    expect(await count_rows("project_reviews")).toBe(0);
  });

  it.each([
    ["a snapshot that is not JSON", { snapshot_json: "{\"checked_at_ms\":", payload: reply([]) }],
    ["a snapshot that is a list", { snapshot_json: "[1,2]", payload: reply([]) }],
    ["a payload that is not JSON", { snapshot_json: '{"checked_at_ms":1}', payload: "Sure, here" }],
    ["a payload that is a number", { snapshot_json: '{"checked_at_ms":1}', payload: "42" }],
  ])("counts a newest stored row with %s as no review, and the next review replaces it", async (_case, broken) => {
    ai.api.reply_text(reply([suggestion("Check the new greeting", "high")]));
    await request_change_review(project, null);
    await insert_review_row({
      project_id: project.id,
      generated_at: new Date().toISOString(),
      snapshot_fingerprint: "fp",
      context_signature: "{",
      ...broken,
    });
    await expect(get_latest_review(project.id)).resolves.toBeNull();

    ai.api.reply_text(reply([suggestion("Add a test for greet", "medium")]));
    const next = await request_change_review(project, null);
    expect(next.payload.suggestions.map((kept) => kept.title)).toEqual(["Add a test for greet"]);
    expect(await get_latest_review(project.id)).toEqual(next);
  });
});
