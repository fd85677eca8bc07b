import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { OnboardingWizard } from "./onboarding_wizard";
import { analyze_for_onboarding, generate_projectbase } from "../../ai/requests/onboarding";
import { has_projectbase, write_projectbase } from "../../bridge/commands/projectbase";
import { update_project } from "../../data/projects";
import { insert_tasks } from "../../data/tasks";
import { read_onboarding_draft } from "../../ai/payloads";
import { a_project, a_scan } from "../../tests/support/ai_fixtures";

vi.mock("../../ai/requests/onboarding", () => ({ analyze_for_onboarding: vi.fn(), generate_projectbase: vi.fn() }));
vi.mock("../../bridge/commands/projectbase", () => ({ has_projectbase: vi.fn(), write_projectbase: vi.fn() }));
vi.mock("../../data/projects", () => ({ update_project: vi.fn() }));
vi.mock("../../data/tasks", () => ({ insert_tasks: vi.fn() }));

const GENERATED = "# Atlas\n\n## One-liner\nA parser\n\n## Phase\nMVP now\n\n## Notes\nKeep";

function analysis(draft: unknown, scan = a_scan({ total_files: 12, todos: [{ file: "a", line: 1, kind: "TODO", text: "x" }] })) {
  return { scan, draft: read_onboarding_draft(draft) };
}

const DRAFT = {
  summary: "A parser.",
  tech_stack: "TypeScript",
  apparent_state: "Early.",
  questions: ["Who uses it?", "When to launch?"],
  candidate_tasks: [
    { title: "Handle errors", description: "Add error types", priority: "high", estimated_bucket: "half_day", rationale: "TODO in main" },
    { title: "Write docs" },
  ],
};

function show() {
  const props = { project: a_project(), onComplete: vi.fn(), onCancel: vi.fn(), onProjectWritten: vi.fn(), onTasksImported: vi.fn() };
  render(
    <StrictMode>
      <OnboardingWizard {...props} />
    </StrictMode>,
  );
  return props;
}

beforeEach(() => {
  vi.mocked(generate_projectbase).mockResolvedValue(GENERATED);
  vi.mocked(has_projectbase).mockResolvedValue(false);
  vi.mocked(write_projectbase).mockResolvedValue("/home/me/atlas/.projectbase.md");
  vi.mocked(update_project).mockResolvedValue();
  vi.mocked(insert_tasks).mockResolvedValue([1]);
});
afterEach(() => vi.resetAllMocks());

const answer_field = () => screen.getByPlaceholderText("Type your answer (Enter to send, Shift+Enter for newline)");

describe("OnboardingWizard", () => {
  it("goes from scan through questions, file and fields to starter tasks", async () => {
    vi.mocked(analyze_for_onboarding).mockResolvedValue(analysis(DRAFT));
    const props = show();
    expect(await screen.findByText("Question 1 of 2")).toBeInTheDocument();
    expect(analyze_for_onboarding).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Scan: 12 files, 0 recent commits, 1 TODO/FIXME hit.")).toBeInTheDocument();

    // A blank answer does nothing; Shift+Enter adds a line; Enter while composing does not send.
    await userEvent.type(answer_field(), "{Enter}");
    expect(screen.getByText("Question 1 of 2")).toBeInTheDocument();
    await userEvent.type(answer_field(), "Me{Shift>}{Enter}{/Shift}and friends");
    expect(answer_field()).toHaveValue("Me\nand friends");
    fireEvent.keyDown(answer_field(), { key: "Enter", isComposing: true });
    expect(screen.getByText("Question 1 of 2")).toBeInTheDocument();
    await userEvent.type(answer_field(), "{Enter}");
    expect(await screen.findByText("Question 2 of 2")).toBeInTheDocument();
    expect(answer_field()).toHaveValue("");
    await userEvent.click(screen.getByRole("button", { name: "Skip" }));

    const editor = await screen.findByRole("textbox", { name: ".projectbase.md" });
    expect(generate_projectbase).toHaveBeenCalledWith(expect.anything(), expect.anything(), expect.anything(), [
      { question: "Who uses it?", answer: "Me\nand friends" },
      { question: "When to launch?", answer: "(skipped)" },
    ]);
    expect(editor).toHaveValue(GENERATED);
    // Each step hands the focus on to the next one's control: the file to review, then the import.
    await waitFor(() => expect(editor).toHaveFocus());
    await userEvent.click(screen.getByRole("button", { name: "Save .projectbase.md" }));
    expect(write_projectbase).toHaveBeenCalledWith("/home/me/atlas", GENERATED);
    expect(update_project).toHaveBeenCalledWith(1, { one_liner: "A parser", phase: "mvp" });

    expect(await screen.findByRole("button", { name: "Import 2 tasks" })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Import 2 tasks" })).toHaveFocus());
    // The page was handed what was stored as soon as it was, long before Done.
    expect(props.onProjectWritten).toHaveBeenCalledExactlyOnceWith({ one_liner: "A parser", phase: "mvp" });
    await userEvent.click(screen.getAllByLabelText("Include this task")[1]);
    await userEvent.click(screen.getByRole("button", { name: "Import 1 task" }));
    expect(insert_tasks).toHaveBeenCalledExactlyOnceWith([
      {
        project_id: 1,
        parent_task_id: null,
        title: "Handle errors",
        description: "Add error types",
        priority: "high",
        estimated_bucket: "half_day",
        ai_generated: true,
      },
    ]);
    await waitFor(() => expect(screen.getByRole("button", { name: "Done" })).toHaveFocus());
    await userEvent.click(await screen.findByRole("button", { name: "Done" }));
    // The page's task list was read again as soon as the tasks were stored.
    expect(props.onTasksImported).toHaveBeenCalledTimes(1);
    expect(props.onComplete).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  });

  it("goes straight to the file without questions, and saves an edited text without headings", async () => {
    vi.mocked(analyze_for_onboarding).mockResolvedValue(analysis({ summary: "A parser." }));
    show();
    const editor = await screen.findByRole("textbox", { name: ".projectbase.md" });
    expect(generate_projectbase).toHaveBeenCalledWith(expect.anything(), expect.anything(), expect.anything(), []);
    await userEvent.clear(editor);
    await userEvent.type(editor, "Just notes.");
    await userEvent.click(screen.getByRole("button", { name: "Save .projectbase.md" }));
    expect(write_projectbase).toHaveBeenCalledWith("/home/me/atlas", "Just notes.");
    expect(update_project).toHaveBeenCalledWith(1, {});
    expect(await screen.findByText("No starter tasks were suggested. You're all set.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Finish" }));
    expect(await screen.findByText("Project onboarded.")).toBeInTheDocument();
    expect(insert_tasks).not.toHaveBeenCalled();
  });

  it("asks for a second click before replacing a file that appeared since the scan", async () => {
    vi.mocked(analyze_for_onboarding).mockResolvedValue(analysis({}));
    vi.mocked(has_projectbase).mockResolvedValue(true);
    show();
    await userEvent.click(await screen.findByRole("button", { name: "Save .projectbase.md" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("A .projectbase.md appeared in the project folder since the scan.");
    expect(write_projectbase).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Replace .projectbase.md" }));
    expect(write_projectbase).toHaveBeenCalledTimes(1);
  });

  it("does not ask when the scan already saw the file", async () => {
    vi.mocked(analyze_for_onboarding).mockResolvedValue(
      analysis({}, a_scan({ projectbase: { name: ".projectbase.md", content: "old", truncated: false } })),
    );
    vi.mocked(has_projectbase).mockResolvedValue(true);
    show();
    await userEvent.click(await screen.findByRole("button", { name: "Save .projectbase.md" }));
    expect(await screen.findByText("No starter tasks were suggested. You're all set.")).toBeInTheDocument();
    expect(write_projectbase).toHaveBeenCalledTimes(1);
  });

  it("shows a failure after the file was written, and Retry scans and asks again", async () => {
    vi.mocked(analyze_for_onboarding).mockResolvedValue(analysis(DRAFT));
    vi.mocked(update_project).mockRejectedValueOnce("database is locked");
    const props = show();
    await userEvent.click(await screen.findByRole("button", { name: "Skip" }));
    await userEvent.click(await screen.findByRole("button", { name: "Skip" }));
    await userEvent.click(await screen.findByRole("button", { name: "Save .projectbase.md" }));
    expect(await screen.findByText("Onboarding failed.")).toBeInTheDocument();
    expect(screen.getByText("database is locked")).toBeInTheDocument();
    expect(write_projectbase).toHaveBeenCalledTimes(1);
    expect(props.onProjectWritten).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Question 1 of 2")).toBeInTheDocument();
    expect(analyze_for_onboarding).toHaveBeenCalledTimes(2);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.onCancel).toHaveBeenCalled();
  });

  it("shows the gateway's refusal and closes from the error", async () => {
    vi.mocked(analyze_for_onboarding).mockRejectedValue(new Error("Request cancelled. Nothing was sent to Anthropic."));
    const props = show();
    expect(await screen.findByText("Request cancelled. Nothing was sent to Anthropic.")).toBeInTheDocument();
    expect(screen.queryByText(/^Scan:/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onCancel).toHaveBeenCalled();
  });
});
