import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { BreakDownDialog } from "./break_down_dialog";
import { EstimateDialog } from "./estimate_dialog";
import { ClaudeCodePromptDialog } from "./claude_code_prompt_dialog";
import { build_claude_code_prompt } from "./claude_code_prompt";
import { estimate_patch } from "./task_imports";
import { suggest_subtasks } from "./requests/break_down";
import { estimate_task } from "./requests/estimate";
import { read_break_down, read_task_estimate } from "./payloads";
import { a_project, a_task } from "../tests/support/ai_fixtures";
import { register_consent_handler, request_consent, type ConsentRequest } from "./gateway";

vi.mock("./requests/break_down", () => ({ suggest_subtasks: vi.fn() }));
vi.mock("./requests/estimate", () => ({ estimate_task: vi.fn() }));

afterEach(() => {
  vi.resetAllMocks();
  vi.unstubAllGlobals();
});

describe("BreakDownDialog", () => {
  const suggestions = read_break_down({
    subtasks: [
      { title: "Tokens", description: "Split input", estimated_bucket: "half_day", priority: "high" },
      { title: "Errors", estimated_bucket: "2 hours" },
      { title: "Tests", priority: "urgent" },
    ],
  });

  function show(on_accept = vi.fn(() => Promise.resolve())) {
    const props = { open: true, onOpenChange: vi.fn(), project: a_project(), task: a_task(), onAccept: on_accept };
    const view = render(<BreakDownDialog {...props} />);
    return { view, props, on_accept };
  }

  it("imports only the selected rows with a title, and counts them", async () => {
    vi.mocked(suggest_subtasks).mockResolvedValue(suggestions);
    const { on_accept, props } = show();
    const titles = await screen.findAllByLabelText("Subtask title");
    expect(screen.getByRole("button", { name: "Import 3 subtasks" })).toBeEnabled();
    await userEvent.clear(titles[0]);
    await userEvent.type(titles[0], "   ");
    await userEvent.click(screen.getAllByLabelText("Include this subtask")[2]);
    await userEvent.click(screen.getByRole("button", { name: "Import 1 subtask" }));
    // A suggestion without priority imports as medium; a bucket the lists do not offer as none.
    expect(on_accept).toHaveBeenCalledWith([{ title: "Errors", description: null, priority: "medium", estimated_bucket: null }]);
    expect(props.onOpenChange).toHaveBeenCalledWith(false);
  });

  it("sets values the task list cannot hold to the defaults and says so in the row", async () => {
    vi.mocked(suggest_subtasks).mockResolvedValue(suggestions);
    show();
    const priorities = await screen.findAllByLabelText("Priority");
    expect(priorities.map((select) => (select as HTMLSelectElement).value)).toEqual(["high", "medium", "medium"]);
    expect(screen.getAllByLabelText("Estimate").map((select) => (select as HTMLSelectElement).value)).toEqual(["half_day", "", ""]);
    expect(within(priorities[2].closest("li")!).getByText('Claude suggested priority "urgent", set to medium.')).toBeInTheDocument();
    expect(within(priorities[1].closest("li")!).getByText('Claude suggested estimate "2 hours", set to no estimate.')).toBeInTheDocument();
    expect(within(priorities[0].closest("li")!).queryByText(/Claude suggested/)).toBeNull();
  });

  it("keeps the rows after a refused import, so they can be changed and imported again", async () => {
    vi.mocked(suggest_subtasks).mockResolvedValue(suggestions);
    const on_accept = vi.fn<(drafts: unknown[]) => Promise<void>>().mockRejectedValueOnce("FOREIGN KEY constraint failed");
    on_accept.mockResolvedValueOnce(undefined);
    const { props } = show(on_accept as never);
    await screen.findAllByLabelText("Subtask title");
    await userEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
    expect(screen.getAllByLabelText("Subtask title").map((field) => (field as HTMLInputElement).value)).toEqual(["Errors", "Tests"]);
    await userEvent.click(screen.getByRole("button", { name: "Import 2 subtasks" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("FOREIGN KEY constraint failed");
    expect(screen.getAllByLabelText("Subtask title")).toHaveLength(2);
    expect(props.onOpenChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Import 2 subtasks" }));
    expect(on_accept).toHaveBeenCalledTimes(2);
    expect(props.onOpenChange).toHaveBeenCalledWith(false);
  });

  it.each([
    ["the import, when rows came", () => suggestions, "Import 3 subtasks"],
    ["Cancel, when nothing was suggested", () => read_break_down({}), "Cancel"],
  ])("offers Try again after a failed request, which asks again, keeps the focus and then moves it to %s", async (_next_step, reply, next) => {
    let refuse!: (reason: string) => void;
    vi.mocked(suggest_subtasks).mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)));
    const { view, props } = show();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    refuse("Claude response contained no JSON object.");
    expect(await screen.findByRole("alert")).toHaveTextContent("Claude response contained no JSON object.");
    let answer!: (payload: ReturnType<typeof read_break_down>) => void;
    vi.mocked(suggest_subtasks).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const again = screen.getByRole("button", { name: "Try again" });
    await userEvent.click(again);
    expect(suggest_subtasks).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    expect(again).toHaveFocus();
    expect(again).toHaveAttribute("aria-busy", "true");
    answer(reply());
    await waitFor(() => expect(screen.queryByText("Preparing the request…")).toBeNull());
    expect(screen.getByRole("button", { name: next })).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();

    // Opened again, the dialog asks afresh with no Try again on offer while it waits.
    vi.mocked(suggest_subtasks).mockReturnValueOnce(new Promise(() => {}));
    view.rerender(<BreakDownDialog {...props} open={false} />);
    view.rerender(<BreakDownDialog {...props} />);
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
  });

  it("asks once for equal new records, and says so when nothing was suggested", async () => {
    vi.mocked(suggest_subtasks).mockResolvedValue(read_break_down({}));
    const { view, props } = show();
    expect(await screen.findByText("Claude didn't suggest any subtasks for this one.")).toBeInTheDocument();
    view.rerender(<BreakDownDialog {...props} project={a_project()} task={a_task()} />);
    expect(suggest_subtasks).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Import 0 subtasks" })).toBeDisabled();
  });
});

describe("EstimateDialog", () => {
  it("applies the overridden bucket with the model's minutes", async () => {
    vi.mocked(estimate_task).mockResolvedValue(
      read_task_estimate({ estimated_bucket: "half_day", estimated_minutes: 200, confidence: "medium", reasoning: "Unclear scope." }),
    );
    const accepted = vi.fn(() => Promise.resolve());
    render(<EstimateDialog open onOpenChange={vi.fn()} project={a_project()} task={a_task()} onAccept={accepted} />);
    expect(await screen.findByText("½ day · ~200 min")).toBeInTheDocument();
    expect(screen.getByText("medium confidence")).toBeInTheDocument();
    const group = screen.getByRole("group", { name: "Override bucket" });
    expect(within(group).getByRole("button", { name: "½ day" })).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(within(group).getByRole("button", { name: "multi-week" }));
    await userEvent.click(screen.getByRole("button", { name: "Apply estimate" }));
    expect(accepted).toHaveBeenCalledWith({ estimated_bucket: "multi_week", estimated_minutes: 200, confidence: "medium", reasoning: "Unclear scope." });
  });

  it("offers Try again after a failed request, which asks again and keeps the focus", async () => {
    let refuse!: (reason: string) => void;
    vi.mocked(estimate_task).mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)));
    render(<EstimateDialog open onOpenChange={vi.fn()} project={a_project()} task={a_task()} onAccept={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    refuse("Claude response contained no JSON object.");
    expect(await screen.findByRole("alert")).toHaveTextContent("Claude response contained no JSON object.");
    let answer!: (estimate: ReturnType<typeof read_task_estimate>) => void;
    vi.mocked(estimate_task).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const again = screen.getByRole("button", { name: "Try again" });
    await userEvent.click(again);
    expect(estimate_task).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    expect(again).toHaveFocus();
    expect(again).toHaveAttribute("aria-busy", "true");
    answer(read_task_estimate({ estimated_bucket: "half_day", estimated_minutes: 90 }));
    expect(await screen.findByText("½ day · ~90 min")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    // The focus moves in an effect after the answer is drawn.
    await waitFor(() => expect(screen.getByRole("button", { name: "Apply estimate" })).toHaveFocus());
  });

  it("shows no minutes when the model gave none, and a failed apply in the body", async () => {
    vi.mocked(estimate_task).mockResolvedValue(read_task_estimate({ estimated_bucket: "full_day", estimated_minutes: "a lot" }));
    render(
      <EstimateDialog open onOpenChange={vi.fn()} project={a_project()} task={a_task()} onAccept={() => Promise.reject("disk I/O error")} />,
    );
    expect(await screen.findByText("1 day", { selector: "p" })).toBeInTheDocument();
    expect(screen.queryByText(/undefined|null|NaN/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Apply estimate" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("disk I/O error");
  });

  it.each([
    [{ estimated_bucket: "half_day", estimated_minutes: 94.6 }, { estimated_bucket: "half_day", estimated_minutes: 95 }],
    [{ estimated_bucket: "", estimated_minutes: Number.NaN }, { estimated_bucket: null, estimated_minutes: null }],
    [{ estimated_bucket: "multi_day", estimated_minutes: Infinity }, { estimated_bucket: "multi_day", estimated_minutes: null }],
  ])("stores %j as %j", (estimate, patch) => {
    expect(estimate_patch({ confidence: "", reasoning: "", ...estimate } as never)).toEqual(patch);
  });
});

describe("build_claude_code_prompt", () => {
  it("writes the whole template", () => {
    const project = a_project({ one_liner: "A parser", north_star: "Parse all", repo_url: "https://example.com/atlas" });
    const task = a_task({ description: "Tokens first.", estimated_bucket: "half_day", due_date: "2025-07-01", priority: "high" });
    const subtasks = [a_task({ title: "Lexer", status: "done" }), a_task({ title: "Parser", description: "Line one\nline two" })];
    expect(build_claude_code_prompt(project, task, subtasks).split("\n")).toEqual([
      `You're helping me work on "Atlas" — a code project, currently in the prototype phase.`,
      "",
      "A parser",
      "",
      "North Star: Parse all",
      "",
      "Project path: /home/me/atlas",
      "Repo: https://example.com/atlas",
      "",
      "## Task",
      "**Write the parser**",
      "",
      "Tokens first.",
      "",
      "Priority: high · Estimated effort: ½ day · Due: 2025-07-01",
      "",
      "## Subtasks already broken out",
      "- [x] Lexer",
      "- [ ] Parser",
      "  Line one",
      "  line two",
      "",
      "## Done when",
      "<!-- Fill in the success criteria for this task. -->",
      "",
      "## Constraints / things to be careful about",
      "<!-- Anything load-bearing the agent needs to know? Existing patterns to match, files to avoid touching, libraries already in use. -->",
      "",
      "Start by reading the relevant files at /home/me/atlas, ask me clarifying questions if needed, then propose your plan before writing code.",
    ]);
  });

  it("writes a bare meta line for a task with nothing optional", () => {
    const lines = build_claude_code_prompt(a_project(), a_task(), []).split("\n");
    expect(lines).toContain("Priority: medium");
    expect(lines).not.toContain("## Subtasks already broken out");
    expect(lines.join("\n")).not.toMatch(/undefined|null/);
  });
});

describe("ClaudeCodePromptDialog", () => {
  function show() {
    const props = { open: true, onOpenChange: vi.fn(), project: a_project(), task: a_task(), subtasks: [] };
    const view = render(<ClaudeCodePromptDialog {...props} />);
    return { view, props, field: screen.getByRole("textbox", { name: "Prompt for Claude Code" }) as HTMLTextAreaElement };
  }

  it("keeps edits across a refresh, resets to the template and counts characters", async () => {
    const { view, props, field } = show();
    const template = field.value;
    await userEvent.type(field, " More.");
    view.rerender(<ClaudeCodePromptDialog {...props} project={a_project({ north_star: "New" })} task={a_task()} subtasks={[]} />);
    expect(field.value).toBe(`${template} More.`);
    expect(screen.getByText(`${field.value.length.toLocaleString()} characters · plain text, copy as-is`)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(field.value).toContain("North Star: New");
    await userEvent.clear(field);
    expect(screen.getByRole("button", { name: "Copy to clipboard" })).toBeDisabled();
  });

  it("copies through the clipboard, or through the selection when the clipboard is refused", async () => {
    const written: string[] = [];
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: (text: string) => (written.push(text), Promise.resolve()) } });
    const { view, field } = show();
    await userEvent.click(screen.getByRole("button", { name: "Copy to clipboard" }));
    expect(written).toEqual([field.value]);
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    view.unmount();

    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) } });
    const copied: string[] = [];
    document.execCommand = vi.fn((command: string) => {
      copied.push(command === "copy" ? (document.activeElement as HTMLTextAreaElement).value : "");
      return true;
    });
    const again = show();
    await userEvent.click(screen.getByRole("button", { name: "Copy to clipboard" }));
    expect(copied).toEqual([again.field.value]);
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();

    // Both refused: the text is selected for the user to copy by hand.
    document.execCommand = vi.fn(() => false);
    await userEvent.click(screen.getByRole("button", { name: "Copied" }));
    expect(await screen.findByText("Copying was refused here. The text is selected: press Ctrl+C to copy it.")).toBeInTheDocument();
    expect(again.field.selectionEnd - again.field.selectionStart).toBe(again.field.value.length);
  });
});

describe("the dialogs' waiting line", () => {
  afterEach(() => register_consent_handler(null));

  it.each([
    ["BreakDownDialog", () => vi.mocked(suggest_subtasks), () => <BreakDownDialog open onOpenChange={vi.fn()} project={a_project()} task={a_task()} onAccept={vi.fn()} />],
    ["EstimateDialog", () => vi.mocked(estimate_task), () => <EstimateDialog open onOpenChange={vi.fn()} project={a_project()} task={a_task()} onAccept={vi.fn()} />],
  ])("%s says it asks Claude only once the request was sent", async (_name, request, dialog) => {
    const asked: ConsentRequest[] = [];
    register_consent_handler((consent) => asked.push(consent));
    // The request goes through the real consent step, then waits for Claude.
    request().mockImplementation((async () => {
      await request_consent({ model: "claude-opus-4-7", maxTokens: 1024, content: "context" });
      return new Promise(() => {});
    }) as never);
    render(dialog());
    await waitFor(() => expect(asked).toHaveLength(1));
    expect(screen.getByText("Preparing the request…")).toBeInTheDocument();
    expect(screen.queryByText("Asking Claude…")).toBeNull();
    asked[0].finish(true);
    expect(await screen.findByText("Asking Claude…")).toBeInTheDocument();
  });
});
