import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { generate_briefing, plan_session } from "../../ai/requests/briefing";
import { generate_weekly_brief } from "../../ai/requests/weekly_brief";
import { suggest_subtasks } from "../../ai/requests/break_down";
import { estimate_task } from "../../ai/requests/estimate";
import { request_change_review } from "../../review/review";
import { get_project, insert_project } from "../../data/projects";
import { insert_task, list_tasks } from "../../data/tasks";
import type { ProjectRecord } from "../../data/records";
import { make_project_folder } from "../support/git_repo";
import { clear_tables, count_rows, start_ai_core, type AiCore } from "./ai_core";

// Every AI request against a Messages API that never answers, with the program's deadline
// for one exchange shortened from its 120 seconds to one: each says so in the program's
// own sentence, not the HTTP library's, and stores and logs nothing.

let ai: AiCore;
let repo: string;

beforeAll(async () => {
  ai = await start_ai_core({ timeout_ms: 1000 });
  repo = make_project_folder({ "README.md": "# Atlas\n" }, ["Start"]);
}, 60_000);
afterAll(async () => {
  await ai?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});
beforeEach(async () => {
  await clear_tables();
  ai.api.reset();
});

async function a_project(): Promise<ProjectRecord> {
  const id = await insert_project({ name: "Atlas", type: "code", path: repo, phase: "prototype", one_liner: null });
  return (await get_project(id))!;
}

async function a_task(project: ProjectRecord) {
  await insert_task({ project_id: project.id, title: "Write the lexer" });
  return (await list_tasks(project.id))[0];
}

const REQUESTS: [string, (project: ProjectRecord) => Promise<unknown>][] = [
  ["a briefing", (project) => generate_briefing(project, [], [])],
  ["a session plan", (project) => plan_session(project, "Add checkout", null, [], [])],
  ["a weekly brief", () => generate_weekly_brief()],
  ["a break-down", async (project) => suggest_subtasks(project, await a_task(project))],
  ["an estimate", async (project) => estimate_task(project, await a_task(project))],
  ["a change review", (project) => request_change_review(project, null)],
];

describe("a request Claude does not answer in time", () => {
  it.each(REQUESTS)("%s says so and keeps nothing", async (_name, request) => {
    const project = await a_project();
    ai.api.reply({ status: 200, body: {}, until: new Promise(() => {}) });
    await expect(request(project)).rejects.toHaveProperty(
      "message",
      "Claude did not answer within 1 second; nothing was saved.",
    );
    expect(ai.api.requests).toHaveLength(1);
    expect(await count_rows("briefings")).toBe(0);
    expect(await count_rows("weekly_briefs")).toBe(0);
    expect(await count_rows("project_reviews")).toBe(0);
    expect(await count_rows("activity_log")).toBe(0);
  });
});
