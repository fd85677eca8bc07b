// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { rmSync } from "node:fs";
import { cleanup, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { BriefingCard } from "../../ai/briefing_card";
import { generate_briefing } from "../../ai/requests/briefing";
import { check_briefing_reply } from "../../ai/reply_checks";
import { insert_briefing } from "../../data/briefings";
import { get_project, insert_project } from "../../data/projects";
import { cancel_focus_move } from "../../kit/focus";
import { make_project_folder } from "../support/git_repo";
import { message_body } from "../support/messages_api_stand_in";
import { with_query_client } from "../support/query_client";
import { BRIEFING, clear_tables, count_rows, start_ai_core, type AiCore } from "./ai_core";

// Cancel on the briefing card while Claude has not answered, against the real program and
// the loopback stand-in of the Messages API holding its reply: the card stops waiting at
// once, and the reply that comes later is dropped, storing and logging nothing.

configure({ asyncUtilTimeout: 10_000 });

// The same functions, watched: the check runs on every reply that arrives, and the store
// follows it in the same step when the reply is kept.
vi.mock("../../ai/reply_checks", async (actual) => {
  const checks = await actual<typeof import("../../ai/reply_checks")>();
  return { ...checks, check_briefing_reply: vi.fn(checks.check_briefing_reply) };
});
vi.mock("../../data/briefings", async (actual) => {
  const briefings = await actual<typeof import("../../data/briefings")>();
  return { ...briefings, insert_briefing: vi.fn(briefings.insert_briefing) };
});

let ai: AiCore;
let repo: string;

beforeAll(async () => {
  ai = await start_ai_core();
  repo = make_project_folder({ "README.md": "# Atlas\nA parser." }, ["Start the parser"]);
}, 60_000);
afterAll(async () => {
  await ai?.stop();
  if (repo) rmSync(repo, { recursive: true, force: true });
});
afterEach(() => {
  cleanup();
  cancel_focus_move();
});

const LATE = { ...BRIEFING, detected_phase_reasoning: "The late reply's reasoning.", what_youve_built: ["Late lexer"] };

describe("a briefing cancelled while Claude has not answered", () => {
  it("stops waiting at once, and the late reply stores, logs and shows nothing", async () => {
    await clear_tables();
    ai.api.reset();
    const id = await insert_project({ name: "Atlas", type: "code", path: repo, phase: "prototype", one_liner: "A parser" });
    const project = (await get_project(id))!;
    // The last good briefing, stored as the card stores one.
    ai.api.reply_text(JSON.stringify(BRIEFING));
    await generate_briefing(project, [], []);
    expect(insert_briefing).toHaveBeenCalledTimes(1);
    const before = { briefings: await count_rows("briefings"), activity_log: await count_rows("activity_log") };
    expect(before.briefings).toBe(1);

    let release!: () => void;
    ai.api.reply({ status: 200, body: message_body(JSON.stringify(LATE)), until: new Promise<void>((done) => (release = done)) });
    vi.mocked(check_briefing_reply).mockClear();
    render(
      <BriefingCard
        project={project}
        tasks={[]}
        gitStatus={null}
        aiEnabled
        onOpenSettings={vi.fn()}
        onAcceptPhase={vi.fn()}
        onAcceptNorthStar={vi.fn()}
        onPlanSession={vi.fn()}
      />,
      with_query_client(),
    );
    await userEvent.click(await screen.findByRole("button", { name: "Update AI briefing" }));
    const cancel = await screen.findByRole("button", { name: "Cancel" });
    expect(screen.getByRole("button", { name: "Updating AI briefing…" })).toHaveAttribute("aria-busy", "true");
    await waitFor(() => expect(ai.api.requests).toHaveLength(2));

    await userEvent.click(cancel);
    expect(screen.getByRole("status")).toHaveTextContent("Briefing cancelled; nothing was saved.");
    const update = screen.getByRole("button", { name: "Update AI briefing" });
    expect(update).not.toHaveAttribute("aria-busy");
    expect(update).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();

    // The reply arrives and is checked; the store would follow in the same step.
    release();
    await waitFor(() => expect(check_briefing_reply).toHaveBeenCalledTimes(1));
    expect(insert_briefing).toHaveBeenCalledTimes(1);
    expect({ briefings: await count_rows("briefings"), activity_log: await count_rows("activity_log") }).toEqual(before);
    expect(screen.getByText("A lexer and a parser exist.")).toBeInTheDocument();
    expect(screen.queryByText("The late reply's reasoning.")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Briefing cancelled; nothing was saved.");

    // And the button asks again, as before.
    ai.api.reply_text(JSON.stringify(LATE));
    await userEvent.click(update);
    await screen.findByText("The late reply's reasoning.");
    expect(await count_rows("briefings")).toBe(2);
  });
});
