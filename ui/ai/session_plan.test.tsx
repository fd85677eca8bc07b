import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SessionPlanDialog, SessionPlanLauncher } from "./session_plan";
import { plan_session } from "./requests/briefing";
import { read_session_plan, type SessionPlan } from "./payloads";
import { a_project, a_task } from "../tests/support/ai_fixtures";
import { deferred } from "../tests/support/deferred";

vi.mock("./requests/briefing", () => ({ plan_session: vi.fn() }));

afterEach(() => vi.resetAllMocks());

const PLAN: SessionPlan = read_session_plan({
  goal: "Take payments",
  steps: [
    { title: "Add the checkout route", description: "Server side.", estimated_bucket: "half_day" },
    { title: "Wire the button", estimated_bucket: "" },
  ],
  files_likely_to_touch: ["src/routes/checkout.ts"],
  risks: ["Webhook secrets"],
  total_estimated_minutes: 270,
  total_estimated_reasoning: "Two steps.",
  claude_code_prompt: "Read the routes first.",
});

function dialog(props: Partial<Parameters<typeof SessionPlanDialog>[0]> = {}) {
  return (
    <SessionPlanDialog
      open
      onOpenChange={() => undefined}
      project={a_project()}
      intent="Add checkout"
      briefing={null}
      openTasks={[a_task()]}
      doneTasks={[]}
      onImportAsTasks={() => Promise.resolve()}
      {...props}
    />
  );
}

describe("SessionPlanLauncher", () => {
  it("launches the trimmed intent on Enter or the button, never a blank one or while composing", async () => {
    const launched: string[] = [];
    render(<SessionPlanLauncher onLaunch={(intent) => launched.push(intent)} />);
    const field = screen.getByPlaceholderText("e.g. Add Stripe checkout to the pricing page");
    await userEvent.type(field, "   {Enter}");
    expect(screen.getByRole("button", { name: "Create session plan" })).toBeDisabled();
    await userEvent.type(field, "  Add checkout  ");
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(launched).toEqual([]);
    await userEvent.type(field, "{Enter}");
    expect(launched).toEqual(["Add checkout"]);
    // The goal stays typed: a plan closed or failed is asked for again without typing it anew.
    expect((field as HTMLInputElement).value.trim()).toBe("Add checkout");
    await userEvent.clear(field);
    await userEvent.type(field, "Second");
    await userEvent.click(screen.getByRole("button", { name: "Create session plan" }));
    expect(launched).toEqual(["Add checkout", "Second"]);
  });

  it("shows the reason while disabled", () => {
    render(<SessionPlanLauncher onLaunch={() => undefined} disabled disabledReason="Connect Claude in Settings to plan sessions." />);
    expect(screen.getByText("Connect Claude in Settings to plan sessions.")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("e.g. Add Stripe checkout to the pricing page")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Create session plan" })).toHaveAttribute(
      "title",
      "Connect Claude in Settings to plan sessions.",
    );
  });
});

describe("SessionPlanDialog", () => {
  it("asks once when re-rendered with equal new objects, and again for a new intent", async () => {
    vi.mocked(plan_session).mockResolvedValue(PLAN);
    const view = render(dialog());
    await screen.findByText("Take payments");
    // A page refresh hands in new but equal records and lists.
    view.rerender(dialog({ project: a_project(), openTasks: [a_task()], briefing: null }));
    view.rerender(dialog({ project: a_project(), openTasks: [a_task(), a_task({ id: 2 })] }));
    expect(plan_session).toHaveBeenCalledTimes(1);
    view.rerender(dialog({ intent: "Something else" }));
    await screen.findByText("Take payments");
    expect(plan_session).toHaveBeenCalledTimes(2);
  });

  it("drops a reply that arrives after the dialog closed", async () => {
    const reply = deferred<SessionPlan>();
    vi.mocked(plan_session).mockReturnValue(reply.promise);
    const view = render(dialog());
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    view.rerender(dialog({ open: false }));
    await act(async () => reply.resolve(PLAN));
    view.rerender(dialog({ open: true }));
    // Opening again asks again; the earlier answer is not shown.
    expect(plan_session).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    expect(screen.queryByText("Take payments")).toBeNull();
  });

  it("offers Try again after a failed request, and keeps the plan when its import fails", async () => {
    vi.mocked(plan_session)
      .mockRejectedValueOnce("Claude's reply was cut off at the output limit; nothing was saved. Try again.")
      .mockResolvedValueOnce(PLAN);
    const imported = vi.fn().mockRejectedValueOnce("database is locked").mockResolvedValueOnce(undefined);
    render(dialog({ onImportAsTasks: imported }));
    expect(await screen.findByText(/cut off at the output limit/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByText("Take payments");
    expect(plan_session).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    expect(screen.getByRole("button", { name: "Import 2 steps as tasks" })).toHaveFocus();
    await userEvent.click(screen.getByRole("button", { name: "Import 2 steps as tasks" }));
    expect(await screen.findByText("database is locked")).toBeInTheDocument();
    expect(screen.getByText("Take payments")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Import 2 steps as tasks" }));
    expect(imported).toHaveBeenCalledTimes(2);
    expect(plan_session).toHaveBeenCalledTimes(2);
  });

  it("shows the plan and imports its steps under the dialog's intent", async () => {
    vi.mocked(plan_session).mockResolvedValue(PLAN);
    const imported = vi.fn(() => Promise.resolve());
    const closed = vi.fn();
    render(dialog({ onImportAsTasks: imported, onOpenChange: closed }));
    await screen.findByText("Take payments");
    expect(screen.getByText("Steps (2)")).toBeInTheDocument();
    expect(screen.getByText("½ day")).toBeInTheDocument();
    expect(screen.getByText("~4h 30m")).toBeInTheDocument();
    expect(screen.getByTitle("src/routes/checkout.ts")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Import 2 steps as tasks" }));
    expect(imported).toHaveBeenCalledWith("Add checkout", PLAN.steps);
    expect(closed).toHaveBeenCalledWith(false);
  });

  it.each([
    [{ steps: [{ title: "Only" }] }, "Import 1 step as tasks", false],
    [{ steps: [] }, "Import 0 steps as tasks", true],
    [{ steps: "none" }, "Import 0 steps as tasks", true],
  ])("labels the import for %j", async (payload, label, disabled) => {
    vi.mocked(plan_session).mockResolvedValue(read_session_plan(payload));
    render(dialog());
    const button = await screen.findByRole("button", { name: label });
    expect(button.hasAttribute("disabled")).toBe(disabled);
  });

  it("shows a step estimate outside the five buckets as no estimate, with Claude's text in its tooltip", async () => {
    vi.mocked(plan_session).mockResolvedValue(
      read_session_plan({
        goal: "Ship",
        steps: [
          { title: "Tag", estimated_bucket: "fortnight" },
          { title: "Build", estimated_bucket: "full_day" },
          { title: "Push", estimated_bucket: "" },
        ],
        claude_code_prompt: "Go.",
      }),
    );
    render(dialog());
    const steps = await screen.findAllByRole("listitem");
    expect(steps.map((step) => step.textContent)).toEqual(["1Tagno estimate", "2Build1 day", "3Push"]);
    expect(screen.getByText("no estimate")).toHaveAttribute("title", 'Claude suggested estimate "fortnight", set to no estimate.');
    expect(screen.queryByText("fortnight")).toBeNull();
  });

  it("says so when there is no estimate and no reasoning", async () => {
    vi.mocked(plan_session).mockResolvedValue(read_session_plan({ steps: [], total_estimated_minutes: null }));
    render(dialog());
    expect(await screen.findByText("Not enough context to estimate; treat the steps as the bound.")).toBeInTheDocument();
  });

  it("shows a failed request or import in its body", async () => {
    vi.mocked(plan_session).mockRejectedValueOnce(new Error("AI requests are off. Enable them in Settings → Privacy first."));
    const view = render(dialog());
    expect(await screen.findByRole("alert")).toHaveTextContent("AI requests are off. Enable them in Settings → Privacy first.");
    expect(screen.getByRole("button", { name: "Import as tasks" })).toBeDisabled();
    view.unmount();

    vi.mocked(plan_session).mockResolvedValue(PLAN);
    render(dialog({ onImportAsTasks: () => Promise.reject("FOREIGN KEY constraint failed") }));
    await userEvent.click(await screen.findByRole("button", { name: "Import 2 steps as tasks" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("FOREIGN KEY constraint failed");
    // The plan stays, to be imported again; "Try again" would ask Claude anew, so it is not offered.
    expect(screen.getByText("Take payments")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
  });
});
