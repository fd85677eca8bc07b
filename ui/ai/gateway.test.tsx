import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AiConsentDialog } from "./consent_dialog";
import {
  COMMON_SYSTEM_PREAMBLE,
  CUT_OFF_MESSAGE,
  extract_json_object,
  register_consent_handler,
  request_ai_completion,
  request_consent,
} from "./gateway";
import { call_claude, type ClaudeReply } from "../bridge/commands/claude";
import { get_privacy } from "../bridge/commands/privacy";

vi.mock("../bridge/commands/claude", () => ({ call_claude: vi.fn() }));
vi.mock("../bridge/commands/privacy", () => ({ get_privacy: vi.fn() }));

const REPLY: ClaudeReply = { text: '{"ok":true}', stop_reason: "end_turn", usage: null, model: "claude-opus-4-7" };
const privacy = (ai_requests: boolean) => ({ assistant_history: false, ai_requests, welcome_seen: true });

beforeEach(() => {
  vi.mocked(get_privacy).mockResolvedValue(privacy(true));
  vi.mocked(call_claude).mockResolvedValue(REPLY);
});
afterEach(() => {
  vi.resetAllMocks();
  register_consent_handler(null);
});

/** The error message the request ends with; attached at once, so no rejection goes unhandled. */
const failure = (request: Promise<unknown>) =>
  request.then(
    () => "(resolved)",
    (reason: Error) => reason.message,
  );

const consent_dialog = () => screen.findByRole("dialog", { name: "Send this context to Claude?" });
const USER = [{ role: "user" as const, content: "Hello 👋" }];

describe("extract_json_object", () => {
  it.each([
    ["a bare object", '{"a":1}', { a: 1 }],
    ["a fence opened with JSON in capitals", '```JSON\n{"a": [1, 2]}\n```', { a: [1, 2] }],
    ["a fence without a language", '  ```\n{"a":1}\n```  \n', { a: 1 }],
    ["prose around one object", 'Here it is:\n{"a": "x"}\nHope that helps. {"b":2}', { a: "x" }],
    ["a closing brace inside a string", 'Sure: {"a": "} not the end", "b": {"c": 1}} done', { a: "} not the end", b: { c: 1 } }],
    ["an escaped quote inside a string", 'ok {"a": "say \\"}\\" twice"} bye', { a: 'say "}" twice' }],
    ["a bare array", "[1, 2]", [1, 2]],
    ["a bare string", '"x"', "x"],
    ["null", "null", null],
    ["a number inside a fence", "```json\n42\n```", 42],
  ])("reads %s", (_name, text, expected) => {
    expect(extract_json_object(text)).toEqual(expected);
  });

  it.each([
    ["text with no brace", "I cannot help with that.", "Claude response contained no JSON object."],
    ["an object never closed", '{ "a": 1, and then nothing', "Claude response had unbalanced JSON braces."],
    ["a brace only inside an unclosed string", 'x {"a": "}', "Claude response had unbalanced JSON braces."],
  ])("refuses %s", (_name, text, message) => {
    expect(() => extract_json_object(text)).toThrow(message);
  });

  it("passes on the parser's error for a balanced slice that is not JSON", () => {
    expect(() => extract_json_object("so {a: 1} it is")).toThrow(SyntaxError);
  });
});

describe("request_consent without a dialog", () => {
  it("is refused and sends nothing", async () => {
    await expect(request_ai_completion(USER)).rejects.toThrow(
      "The request preview is unavailable. Reopen the app and try again.",
    );
    expect(call_claude).not.toHaveBeenCalled();
  });
});

describe("request_ai_completion with the consent dialog", () => {
  it("shows model, limit and length, and sends only after the click", async () => {
    render(<AiConsentDialog />);
    const result = request_ai_completion(USER, { system: "Be brief.", model: "claude-haiku-4-5", maxTokens: 2048 });
    await consent_dialog();
    const system = `${COMMON_SYSTEM_PREAMBLE}\n\nBe brief.`;
    const outgoing = `${system}\n\nuser:\nHello 👋`;
    expect(screen.getByText(/^Model: /).textContent).toBe(
      `Model: claude-haiku-4-5 · Output limit: 2,048 tokens · ${outgoing.length.toLocaleString()} characters of context`,
    );
    expect(screen.getByText("Cancelling keeps this request on your computer.", { exact: false })).toBeInTheDocument();
    expect(screen.getByText(/^Treat repository files/).textContent).toBe(outgoing);
    expect(call_claude).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    await expect(result).resolves.toEqual(REPLY);
    expect(call_claude).toHaveBeenCalledExactlyOnceWith(USER, system, "claude-haiku-4-5", 2048);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("marks each mask in the outgoing context, and sends the text as it stands", async () => {
    render(<AiConsentDialog />);
    const content = 'KEY=[credential redacted]\n[sensitive-looking line omitted]\nurl: postgres://app:[credential redacted]@db';
    const result = request_ai_completion([{ role: "user", content }]);
    await consent_dialog();
    const region = screen.getByRole("region", { name: "Full outgoing context" });
    expect([...region.querySelectorAll("mark")].map((mark) => mark.textContent)).toEqual([
      "[credential redacted]",
      "[sensitive-looking line omitted]",
      "[credential redacted]",
    ]);
    expect(region.textContent?.endsWith(`\n\nuser:\n${content}`)).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    await result;
    expect(call_claude).toHaveBeenCalledExactlyOnceWith([{ role: "user", content }], `${COMMON_SYSTEM_PREAMBLE}\n\n`, null, null);
  });

  it("shows the defaults and sends none of them, with a system text ending in two line breaks", async () => {
    render(<AiConsentDialog />);
    const result = request_ai_completion(USER);
    await consent_dialog();
    expect(screen.getByText(/^Model: /).textContent).toMatch(/^Model: claude-opus-4-7 · Output limit: 4,096 tokens · /);
    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    await result;
    expect(call_claude).toHaveBeenCalledExactlyOnceWith(USER, `${COMMON_SYSTEM_PREAMBLE}\n\n`, null, null);
  });

  it("never opens the dialog while AI requests are off, nor when privacy cannot be read", async () => {
    render(<AiConsentDialog />);
    vi.mocked(get_privacy).mockResolvedValueOnce(privacy(false));
    await expect(request_ai_completion(USER)).rejects.toThrow(
      "AI requests are off. Enable them in Settings → Privacy first.",
    );
    vi.mocked(get_privacy).mockRejectedValueOnce("Privacy settings could not be read. Review them in Settings.");
    await expect(request_ai_completion(USER)).rejects.toThrow(
      "Privacy settings could not be read. Review them in Settings.",
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(call_claude).not.toHaveBeenCalled();
  });

  it.each([
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the Close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a mouse-down on the overlay", () => fireEvent.mouseDown(screen.getByRole("dialog").parentElement!)],
  ])("%s refuses, and nothing is sent", async (_name, refuse) => {
    render(<AiConsentDialog />);
    const result = failure(request_ai_completion(USER));
    await consent_dialog();
    act(refuse);
    expect(await result).toBe("Request cancelled. Nothing was sent to Anthropic.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(call_claude).not.toHaveBeenCalled();
  });

  it("refuses a second request while one is pending, and takes one again afterwards", async () => {
    render(<AiConsentDialog />);
    const first = request_ai_completion([{ role: "user", content: "first" }]);
    const second = failure(request_ai_completion([{ role: "user", content: "second" }]));
    expect(await second).toBe("Request cancelled. Nothing was sent to Anthropic.");
    await consent_dialog();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(screen.getByText(/^Treat repository files/).textContent).toContain("user:\nfirst");
    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    await first;

    const third = request_ai_completion([{ role: "user", content: "third" }]);
    await consent_dialog();
    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    await third;
    expect(vi.mocked(call_claude).mock.calls.map((call) => call[0][0].content)).toEqual(["first", "third"]);
  });

  it("refuses a pending request when the dialog unmounts, and empties the slot", async () => {
    const view = render(<AiConsentDialog />);
    const result = failure(request_ai_completion(USER));
    await consent_dialog();
    view.unmount();
    expect(await result).toBe("Request cancelled. Nothing was sent to Anthropic.");
    await expect(request_consent({ model: "m", maxTokens: 1, content: "" })).rejects.toThrow(
      "The request preview is unavailable. Reopen the app and try again.",
    );
  });

  it("refuses a reply cut off at the output limit, with a feature's own sentence where given", async () => {
    render(<AiConsentDialog />);
    vi.mocked(call_claude).mockResolvedValue({ ...REPLY, stop_reason: "max_tokens" });
    for (const [options, message] of [
      [{}, CUT_OFF_MESSAGE],
      [{ cutOffMessage: "The review was cut off. Nothing was saved; try again." }, "The review was cut off. Nothing was saved; try again."],
    ] as const) {
      const result = failure(request_ai_completion(USER, options));
      await consent_dialog();
      await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
      expect(await result).toBe(message);
    }
  });

  it("passes the core's rejection on unchanged", async () => {
    render(<AiConsentDialog />);
    vi.mocked(call_claude).mockRejectedValue("No Anthropic API key set. Open Settings to add one.");
    const result = failure(request_ai_completion(USER));
    await consent_dialog();
    await userEvent.click(screen.getByRole("button", { name: "Send to Anthropic" }));
    expect(await result).toBe("No Anthropic API key set. Open Settings to add one.");
  });

  it("answers a finish called twice only once", async () => {
    const calls: boolean[] = [];
    register_consent_handler((request) => {
      request.finish(true);
      request.finish(false);
      calls.push(true);
    });
    await expect(request_consent({ model: "m", maxTokens: 1, content: "" })).resolves.toBeUndefined();
    expect(calls).toEqual([true]);
  });
});
