import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import {
  get_assistant_activity,
  type AssistantActivity,
  type AssistantEntry,
  type SessionSummary,
} from "../bridge/commands/assistant_sessions";
import { deferred, type Deferred } from "../tests/support/deferred";
import { with_query_client } from "../tests/support/query_client";
import { use_assistant_activity, type AssistantSelection } from "./use_assistant_activity";
import {
  AssistantActivityPanel,
  AssistantEntryCard,
  format_history_time,
  provider_label,
  session_options,
} from "./assistant_activity_panel";

vi.mock("../bridge/commands/assistant_sessions", () => ({ get_assistant_activity: vi.fn() }));

function session(id: string, extra: Partial<SessionSummary> = {}): SessionSummary {
  return { id, provider: "claude", source: "Local session", started_at: "2026-03-01T09:00:00Z", modified_at_ms: 1, ...extra };
}

function entry(id: string, extra: Partial<AssistantEntry> = {}): AssistantEntry {
  return { id, timestamp: "2026-03-01T09:05:00Z", kind: "assistant", title: "Assistant", text: `text of ${id}`, status: null, ...extra };
}

function activity(project: string, extra: Partial<AssistantActivity> = {}): AssistantActivity {
  const sessions = extra.sessions ?? [session(`${project}-s1`)];
  return {
    checked_at_ms: Date.UTC(2026, 2, 1, 10),
    sessions,
    selected_session_id: sessions[0]?.id ?? null,
    entries: [entry(`${project}-e1`, { text: `reply in ${project}` })],
    warnings: [],
    sources: [],
    ...extra,
  };
}

/** Every call waits for the test: `calls[i]` settles the i-th one. */
let calls: { path: string; session: string | null; answer: Deferred<AssistantActivity> }[] = [];
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  calls = [];
  vi.mocked(get_assistant_activity).mockImplementation((path: string, session_id?: string | null) => {
    const answer = deferred<AssistantActivity>();
    calls.push({ path, session: session_id ?? null, answer });
    return answer.promise;
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function answer(index: number, outcome: AssistantActivity | { error: string }) {
  await act(async () => {
    if ("error" in outcome) calls[index].answer.reject(outcome.error);
    else calls[index].answer.resolve(outcome);
  });
}

const hook = (path: string | null, enabled = true) =>
  renderHook(({ path, enabled }) => use_assistant_activity(path, enabled), { initialProps: { path, enabled }, ...with_query_client() });

describe("use_assistant_activity", () => {
  it("asks at once, polls every 5 seconds with one request at a time, and never while hidden", async () => {
    const { result } = hook("/p/a");
    expect(calls.map((call) => [call.path, call.session])).toEqual([["/p/a", null]]);
    expect(result.current.checking).toBe(true);

    act(() => vi.advanceTimersByTime(15_000));
    expect(calls).toHaveLength(1);
    await answer(0, activity("a"));
    expect(result.current).toMatchObject({ data: { selected_session_id: "a-s1" }, error: null, checking: false });

    act(() => vi.advanceTimersByTime(5_000));
    expect(calls).toHaveLength(2);
    await answer(1, activity("a"));
    visibility = "hidden";
    act(() => vi.advanceTimersByTime(20_000));
    expect(calls).toHaveLength(2);
  });

  it("never shows the previous project's answer after switching with a request in flight", async () => {
    const { result, rerender } = hook("/p/a");
    await answer(0, activity("a"));
    act(() => vi.advanceTimersByTime(5_000));
    expect(calls).toHaveLength(2);

    rerender({ path: "/p/b", enabled: true });
    expect(result.current.data).toBeNull();
    expect(calls.map((call) => call.path)).toEqual(["/p/a", "/p/a", "/p/b"]);

    await answer(1, activity("a"));
    expect(result.current).toMatchObject({ data: null, error: null, checking: true });
    await answer(2, activity("b"));
    expect(result.current.data?.entries[0].text).toBe("reply in b");

    rerender({ path: "/p/c", enabled: true });
    await answer(3, { error: "The old folder is gone." });
    expect(result.current).toMatchObject({ data: null, error: "The old folder is gone." });
    rerender({ path: "/p/d", enabled: true });
    expect(result.current).toMatchObject({ data: null, error: null });
  });

  it("stops while disabled, drops the pending answer, and asks at once when enabled again", async () => {
    const { result, rerender } = hook("/p/a");
    rerender({ path: "/p/a", enabled: false });
    await answer(0, activity("a"));
    expect(result.current).toMatchObject({ data: null, checking: false });
    act(() => vi.advanceTimersByTime(30_000));
    expect(calls).toHaveLength(1);

    rerender({ path: "/p/a", enabled: true });
    expect(calls).toHaveLength(2);
    await answer(1, activity("a"));
    expect(result.current.data).not.toBeNull();
  });

  it("keeps the last good answer beside an error, and a success clears the error", async () => {
    const { result } = hook("/p/a");
    await answer(0, activity("a"));
    act(() => result.current.refresh());
    await answer(1, { error: "Assistant history is switched off in Settings." });
    expect(result.current).toMatchObject({
      data: { selected_session_id: "a-s1" },
      error: "Assistant history is switched off in Settings.",
    });
    act(() => result.current.refresh());
    await answer(2, activity("a"));
    expect(result.current.error).toBeNull();
  });

  it("follows a chosen conversation, clearing what is shown until it answers, and a new project follows the latest again", async () => {
    const { result, rerender } = hook("/p/a");
    await answer(0, activity("a"));
    act(() => result.current.select("a-s2"));
    expect(result.current).toMatchObject({ data: null, selection: "a-s2", checking: true });
    expect(calls[1]).toMatchObject({ path: "/p/a", session: "a-s2" });
    await answer(1, activity("a", { selected_session_id: "a-s2" }));
    expect(result.current.data?.selected_session_id).toBe("a-s2");

    act(() => vi.advanceTimersByTime(5_000));
    expect(calls[2].session).toBe("a-s2");
    await answer(2, activity("a", { selected_session_id: "a-s2" }));

    rerender({ path: "/p/b", enabled: true });
    expect(result.current.selection).toBe("latest");
    expect(calls[3]).toMatchObject({ path: "/p/b", session: null });
    rerender({ path: "/p/a", enabled: true });
    expect(result.current).toMatchObject({ selection: "latest", data: null });
    expect(calls[4]).toMatchObject({ path: "/p/a", session: null });
  });

  it("asks for nothing without a project path", () => {
    const { result } = hook(null);
    act(() => result.current.refresh());
    act(() => vi.advanceTimersByTime(10_000));
    expect(calls).toHaveLength(0);
    expect(result.current).toMatchObject({ data: null, error: null, checking: false });
  });
});

interface PanelProps {
  data?: AssistantActivity | null;
  error?: string | null;
  selection?: AssistantSelection;
  compact?: boolean;
  checking?: boolean;
}

const on_select = vi.fn();
const on_refresh = vi.fn();
const on_open = vi.fn();

function panel({ data = null, error = null, selection = "latest", compact = false, checking = false }: PanelProps) {
  return (
    <MemoryRouter>
      <AssistantActivityPanel
        data={data}
        error={error}
        checking={checking}
        selection={selection}
        onSelect={on_select}
        onRefresh={on_refresh}
        compact={compact}
        onOpen={on_open}
      />
    </MemoryRouter>
  );
}

const messages = (count: number) =>
  Array.from({ length: count }, (_, n) => entry(`m${n + 1}`, { kind: n % 2 ? "assistant" : "user", title: `message ${n + 1}` }));

const card_titles = () => screen.queryAllByRole("heading", { level: 4 }).map((heading) => heading.textContent);

describe("AssistantActivityPanel", () => {
  beforeEach(() => {
    on_select.mockClear();
    on_refresh.mockClear();
    on_open.mockClear();
  });

  it("shows 20 entries newest first and 20 more per click, and starts at 20 again for another filter or conversation", () => {
    const actions = Array.from({ length: 22 }, (_, n) => entry(`a${n + 1}`, { kind: "action", title: `action ${n + 1}` }));
    const data = activity("a", { entries: [...messages(45), ...actions] });
    const { rerender } = render(panel({ data }));
    expect(card_titles()).toHaveLength(20);
    expect(card_titles()[0]).toBe("message 45");
    fireEvent.click(screen.getByRole("button", { name: "Show earlier entries (25)" }));
    expect(card_titles()).toHaveLength(40);
    fireEvent.click(screen.getByRole("button", { name: "Show earlier entries (5)" }));
    expect(card_titles()).toHaveLength(45);
    expect(card_titles()[44]).toBe("message 1");
    expect(screen.queryByRole("button", { name: /Show earlier entries/ })).toBeNull();

    const filters = screen.getByRole("group", { name: "Filter assistant activity" });
    fireEvent.click(within(filters).getByRole("button", { name: "Actions" }));
    expect(within(filters).getByRole("button", { name: "Actions" })).toHaveAttribute("aria-pressed", "true");
    expect(card_titles()).toHaveLength(20);
    expect(screen.getByRole("button", { name: "Show earlier entries (2)" })).toBeInTheDocument();
    fireEvent.click(within(filters).getByRole("button", { name: "Conversation" }));
    expect(card_titles()).toHaveLength(20);

    fireEvent.click(screen.getByRole("button", { name: "Show earlier entries (25)" }));
    rerender(panel({ data: { ...data, selected_session_id: "a-s2", sessions: [session("a-s1"), session("a-s2")] } }));
    expect(card_titles()).toHaveLength(20);
  });

  it("reads an action without a status as Recorded, and its card shows no status", () => {
    const action = entry("x1", { kind: "action", title: "Run tests", status: "", text: "npm test", timestamp: null });
    const data = activity("a", { entries: [entry("r1"), action] });
    const { unmount } = render(panel({ data, compact: true }));
    const compact = screen.getByRole("region", { name: "Latest assistant activity" });
    expect(within(compact).getByText("Recorded · Time unavailable")).toBeInTheDocument();
    unmount();

    render(panel({ data }));
    expect(screen.getByText(/Latest action: Run tests/).closest("summary")).toHaveTextContent("Latest action: Run tests · Recorded");
    fireEvent.click(within(screen.getByRole("group", { name: "Filter assistant activity" })).getByRole("button", { name: "Actions" }));
    const card = screen.getByRole("heading", { name: "Run tests", level: 4 }).closest("article")!;
    expect(within(card).getByText("Time unavailable").textContent).toBe("Time unavailable");
    expect(within(card).getByText("npm test")).toBeVisible();
  });

  it("previews the latest reply and action in the compact view, looked up whatever the filter", () => {
    const data = activity("a", {
      entries: [
        entry("u1", { kind: "user", text: "Please fix it" }),
        entry("r1", { text: "Done: the login works." }),
        entry("x1", { kind: "result", title: "Shell", status: "exit 0", text: "ok" }),
        entry("u2", { kind: "user", text: "Thanks" }),
      ],
    });
    render(panel({ data, compact: true, selection: "a-s1" }));
    expect(screen.getByText("Done: the login works.")).toBeInTheDocument();
    expect(screen.getByText("Shell")).toBeInTheDocument();
    expect(screen.getByText(/^exit 0 · /)).toBeInTheDocument();
    expect(screen.getByText("Previewing your selected conversation. Open it to follow the latest session.")).toBeInTheDocument();
    expect(screen.getByText(/^Claude Code · Local session/)).toBeInTheDocument();
    const view = screen.getByRole("button", { name: "View conversation" });
    // It switches tabs within the page: no sign of a link that leaves it.
    expect(view.querySelector("svg.lucide-arrow-up-right")).toBeNull();
    expect(view.querySelector("svg.lucide-arrow-right")).not.toBeNull();
    fireEvent.click(view);
    expect(on_open).toHaveBeenCalled();
  });

  it.each<[string, boolean, string[]]>([
    ["compact", true, ["No assistant reply in the loaded history yet.", "No tool actions in the loaded history yet."]],
    ["full", false, ["No messages in the loaded part of this conversation."]],
  ])("says what is missing in a conversation without replies or actions (%s)", (_size, compact, texts) => {
    render(panel({ data: activity("a", { entries: [] }), compact }));
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("explains an empty history, with each source's state in the full view", () => {
    const data = activity("a", {
      sessions: [],
      sources: [
        { provider: "claude", state: "not_found" },
        { provider: "codex", state: "partial" },
      ],
      warnings: ["Codex history was cut at 2,500 files."],
    });
    const { unmount } = render(panel({ data, compact: true }));
    expect(screen.getByText("No matching local conversation found for this project.")).toBeInTheDocument();
    expect(screen.getByText("History coverage is limited. Open the conversation for details.")).toBeInTheDocument();
    expect(screen.queryByText(/local history folder not found/)).toBeNull();
    unmount();
    render(panel({ data }));
    expect(screen.getByText("Claude Code: local history folder not found")).toBeInTheDocument();
    expect(screen.getByText("Codex: some history could not be read")).toBeInTheDocument();
    expect(screen.getByText("Codex history was cut at 2,500 files.")).toBeInTheDocument();
    expect(screen.getByText("Claude Code & Codex · Local history")).toBeInTheDocument();
  });

  it("shows an error beside the last good answer, with retry and a way back to the latest conversation", () => {
    const { rerender } = render(panel({ error: "Assistant history is switched off in Settings." }));
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Assistant history is unavailable: Assistant history is switched off in Settings.");
    expect(alert).not.toHaveTextContent("Showing the last successful check");
    expect(within(alert).queryByRole("button", { name: "Follow latest conversation" })).toBeNull();
    expect(screen.queryByText("Reading project conversations…")).toBeNull();
    expect(screen.getByRole("link", { name: "Manage history access" })).toHaveAttribute("href", "/settings");

    rerender(panel({ data: activity("a"), error: "Gone.", selection: "a-s1" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Showing the last successful check. This may be out of date.");
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Retry history" }));
    expect(on_refresh).toHaveBeenCalled();
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Follow latest conversation" }));
    expect(on_select).toHaveBeenCalledWith("latest");
  });

  it("lets the full view choose a conversation and refresh", () => {
    const data = activity("a", {
      sessions: [
        session("claude:s-0000001a", { modified_at_ms: Date.UTC(2026, 2, 1, 9, 30) }),
        session("codex:s-0000002b", { provider: "codex", source: "VS Code", started_at: null, modified_at_ms: Date.UTC(2026, 2, 1, 8) }),
      ],
    });
    const { rerender } = render(panel({ data }));
    const select = screen.getByRole("combobox", { name: "Conversation" });
    expect(within(select).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Follow latest conversation",
      `Claude Code · Local session · ${new Date(Date.UTC(2026, 2, 1, 9, 30)).toLocaleString()}`,
      `Codex · VS Code · ${new Date(Date.UTC(2026, 2, 1, 8)).toLocaleString()}`,
    ]);
    fireEvent.change(select, { target: { value: "codex:s-0000002b" } });
    expect(on_select).toHaveBeenCalledWith("codex:s-0000002b");
    fireEvent.click(screen.getByRole("button", { name: "Refresh history" }));
    expect(on_refresh).toHaveBeenCalled();
    rerender(panel({ data, checking: true }));
    expect(screen.getByRole("button", { name: "Checking…" })).toHaveAttribute("aria-disabled", "true");
    expect(screen.getByText(/^Read-only previews of local session records\./)).toBeInTheDocument();
  });

  it("shows a Codex shell call's command and the first lines of its output without opening them", () => {
    const output = "\nrunning 12 tests\n\ntest a ... ok\ntest b ... ok\ntest result: ok. 12 passed\n";
    const data = activity("a", {
      entries: [
        entry("function_call:c1", { kind: "action", title: "shell", text: "cargo test --workspace", status: "Requested" }),
        entry("function_call_output:c1", { kind: "result", title: "Tool result", text: output, status: "Exit code 0" }),
      ],
    });
    render(panel({ data }));
    fireEvent.click(within(screen.getByRole("group", { name: "Filter assistant activity" })).getByRole("button", { name: "Actions" }));
    const call = screen.getByRole("heading", { name: "shell", level: 4 }).closest("article")!;
    expect(within(call).getByText("cargo test --workspace")).toBeVisible();
    // One line says it all: nothing more to open.
    expect(within(call).queryByText("Action details & recorded output")).toBeNull();

    const result = screen.getByRole("heading", { name: "Tool result", level: 4 }).closest("article")!;
    expect(within(result).getByText(/^Exit code 0 · /)).toBeInTheDocument();
    const lead = within(result).getByText(/^running 12 tests/, { selector: "p" });
    expect(lead).toBeVisible();
    expect(lead.textContent).toBe("running 12 tests\ntest a ... ok\ntest b ... ok");
    const whole = within(result).getByText(/test result: ok\. 12 passed/);
    expect(whole).not.toBeVisible();
    fireEvent.click(within(result).getByText("Action details & recorded output"));
    expect(whole).toBeVisible();
    expect(whole.textContent).toBe(output);
  });

  it("reads the project's conversations before the first answer", () => {
    render(panel({}));
    expect(screen.getByRole("status")).toHaveTextContent("Reading project conversations…");
  });
});

describe("the panel fed by the hook", () => {
  function Host({ path }: { path: string }) {
    const history = use_assistant_activity(path, true);
    return (
      <MemoryRouter>
        <AssistantActivityPanel
          data={history.data}
          error={history.error}
          checking={history.checking}
          selection={history.selection}
          onSelect={history.select}
          onRefresh={history.refresh}
        />
      </MemoryRouter>
    );
  }

  it("switching projects mid-request shows only the new project's conversation", async () => {
    const { rerender } = render(<Host path="/p/a" />, with_query_client());
    await answer(0, activity("a"));
    expect(screen.getByText("reply in a")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(5_000));
    rerender(<Host path="/p/b" />);
    expect(screen.queryByText("reply in a")).toBeNull();
    expect(screen.getByText("Reading project conversations…")).toBeInTheDocument();
    await answer(1, activity("a"));
    expect(screen.queryByText("reply in a")).toBeNull();
    await answer(2, activity("b"));
    expect(screen.getByText("reply in b")).toBeInTheDocument();
  });
});

describe("both views fed by one hook", () => {
  function Views() {
    const history = use_assistant_activity("/p/a", true);
    const props = {
      data: history.data,
      error: history.error,
      checking: history.checking,
      selection: history.selection,
      onSelect: history.select,
      onRefresh: history.refresh,
    };
    return (
      <MemoryRouter>
        <AssistantActivityPanel {...props} compact onOpen={() => undefined} />
        <AssistantActivityPanel {...props} />
      </MemoryRouter>
    );
  }
  const checked = (ms: number) => `Checked ${new Date(ms).toLocaleTimeString()} · refreshes every 5s while visible`;

  it("show what each poll brings: the check time in the full view, a new reply and an error with its retry in both", async () => {
    const first = Date.UTC(2026, 2, 1, 10);
    render(<Views />, with_query_client());
    await answer(0, activity("a", { checked_at_ms: first }));
    expect(screen.getAllByText("reply in a")).toHaveLength(2);
    expect(screen.getByText(checked(first))).toBeInTheDocument();

    act(() => vi.advanceTimersByTime(5_000));
    await answer(1, activity("a", { checked_at_ms: first + 5_000 }));
    expect(screen.getByText(checked(first + 5_000))).toBeInTheDocument();
    expect(screen.getAllByText("reply in a")).toHaveLength(2);

    act(() => vi.advanceTimersByTime(5_000));
    const entries = [entry("a-e1", { text: "reply in a" }), entry("a-e2", { text: "a newer reply" })];
    await answer(2, activity("a", { checked_at_ms: first + 10_000, entries }));
    expect(screen.getAllByText("a newer reply")).toHaveLength(2);

    act(() => vi.advanceTimersByTime(5_000));
    await answer(3, { error: "History is switched off." });
    expect(screen.getAllByText("Assistant history is unavailable: History is switched off.")).toHaveLength(2);
    const retry = () => screen.getAllByRole("button", { name: "Retry history" }).map((button) => button.getAttribute("aria-disabled") === "true");
    expect(retry()).toEqual([false, false]);
    fireEvent.click(screen.getAllByRole("button", { name: "Retry history" })[0]);
    expect(calls).toHaveLength(5);
    expect(retry()).toEqual([true, true]);
  });
});

describe("provider_label and format_history_time", () => {
  it.each([
    ["codex", "Codex"],
    ["claude", "Claude Code"],
    ["something new", "Claude Code"],
  ])("%s reads %s", (provider, label) => {
    expect(provider_label(provider)).toBe(label);
  });

  it.each([null, "", "yesterday", "2026-03-01 25:00"])("%j is Time unavailable", (time) => {
    expect(format_history_time(time)).toBe("Time unavailable");
  });

  it("shows a readable time in the user's format", () => {
    expect(format_history_time("2026-03-01T09:00:00Z")).toBe(new Date(Date.UTC(2026, 2, 1, 9)).toLocaleString());
  });
});

describe("session_options", () => {
  const at = (minutes: number) => Date.UTC(2026, 2, 1, 9, minutes);
  const time = (minutes: number) => new Date(at(minutes)).toLocaleString();

  it("lists the most recently active first, labelled with that same time, whatever the start times say", () => {
    const options = session_options([
      session("claude:older", { modified_at_ms: at(10), started_at: "2026-03-01T09:55:00Z" }),
      session("codex:newest", { provider: "codex", modified_at_ms: at(50), started_at: "2026-03-01T08:00:00Z" }),
      session("claude:middle", { modified_at_ms: at(30), started_at: null }),
      session("claude:b-tie", { modified_at_ms: at(20), source: "VS Code" }),
      session("claude:a-tie", { modified_at_ms: at(20) }),
    ]);
    expect(options).toEqual([
      { id: "codex:newest", label: `Codex · Local session · ${time(50)}` },
      { id: "claude:middle", label: `Claude Code · Local session · ${time(30)}` },
      { id: "claude:a-tie", label: `Claude Code · Local session · ${time(20)}` },
      { id: "claude:b-tie", label: `Claude Code · VS Code · ${time(20)}` },
      { id: "claude:older", label: `Claude Code · Local session · ${time(10)}` },
    ]);
  });

  it("tells apart sessions that would read the same by the end of their file names, never by a piece of a word", () => {
    const options = session_options([
      session("claude:5d1c8f4a-1b2c-4d3e-9f00-0123456789ab", { modified_at_ms: at(0) }),
      session("claude:77aa01bc-1b2c-4d3e-9f00-ba9876543210", { modified_at_ms: at(0) }),
      session("codex:codex-session", { provider: "codex", modified_at_ms: at(5) }),
      session("codex:other-session", { provider: "codex", modified_at_ms: at(5) }),
      session("claude:my-session", { modified_at_ms: at(9) }),
    ]).map((option) => option.label);
    expect(options).toEqual([
      `Claude Code · Local session · ${time(9)}`,
      `Codex · Local session · ${time(5)} · codex-session`,
      `Codex · Local session · ${time(5)} · other-session`,
      `Claude Code · Local session · ${time(0)} · 0123456789ab`,
      `Claude Code · Local session · ${time(0)} · ba9876543210`,
    ]);
  });

  it("reads a missing modification time as Time unavailable", () => {
    expect(session_options([session("claude:x", { modified_at_ms: 0 })])[0].label).toBe("Claude Code · Local session · Time unavailable");
  });
});

describe("AssistantEntryCard", () => {
  it("shows a message's text with its line breaks, and the status before the time", () => {
    render(<AssistantEntryCard entry={entry("u1", { kind: "user", title: "You", text: "line one\nline two", status: "sent" })} />);
    expect(screen.getByText(/line one/)).toHaveClass("whitespace-pre-wrap");
    expect(screen.getByText(/^sent · /)).toBeInTheDocument();
    expect(screen.getByRole("article")).toHaveClass("bg-muted");
  });
});
