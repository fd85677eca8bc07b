import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ApiKeySettings } from "./api_key_settings";
import { delete_api_key, has_api_key, set_api_key } from "../../bridge/commands/keychain";
import { test_api_key } from "../../bridge/commands/claude";
import { with_query_client } from "../../tests/support/query_client";

vi.mock("../../bridge/commands/keychain", () => ({
  has_api_key: vi.fn(),
  set_api_key: vi.fn(),
  delete_api_key: vi.fn(),
}));
vi.mock("../../bridge/commands/claude", () => ({ test_api_key: vi.fn() }));

const field = () => screen.getByLabelText("Key");
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const status_text = () => screen.getByText(/^Status:/);

/** Answers the removal's question in the page's own dialog; returns the question asked. */
async function answer_removal(yes: boolean): Promise<string> {
  const dialog = await screen.findByRole("dialog", { name: "Remove stored key" });
  const question = dialog.querySelector("p")?.textContent ?? "";
  await userEvent.click(within(dialog).getByRole("button", { name: yes ? "Remove key" : "Cancel" }));
  return question;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.mocked(set_api_key).mockResolvedValue(null);
  vi.mocked(delete_api_key).mockResolvedValue(null);
});
afterEach(() => {
  vi.resetAllMocks();
  vi.restoreAllMocks();
});

describe("ApiKeySettings status", () => {
  it.each([
    {
      name: "a stored key",
      answer: () => Promise.resolve(true),
      status: "Status: An API key is currently stored in your keyring.",
      placeholder: "•••••• (key stored — leave blank to keep)",
      remove: true,
      test_enabled: true,
    },
    {
      name: "no key",
      answer: () => Promise.resolve(false),
      status: "Status: No API key stored. AI features will be disabled.",
      placeholder: "sk-ant-…",
      remove: false,
      test_enabled: false,
    },
    {
      name: "an unreadable keyring",
      answer: () => Promise.reject("The keyring is locked."),
      status: "Status: Unknown, because the keyring could not be read.",
      placeholder: "sk-ant-…",
      remove: false,
      test_enabled: false,
    },
  ])("shows $name", async ({ answer, status, placeholder, remove, test_enabled }) => {
    vi.mocked(has_api_key).mockImplementation(answer);
    render(<ApiKeySettings />, with_query_client());
    await vi.waitFor(() => expect(status_text()).toHaveTextContent(status));
    expect(field()).toHaveAttribute("placeholder", placeholder);
    expect(field()).toHaveAttribute("type", "password");
    expect(field()).toHaveAttribute("autocomplete", "off");
    expect(screen.queryByRole("button", { name: "Remove stored key" }) !== null).toBe(remove);
    expect(button("Test connection (uses API credits)").hasAttribute("disabled")).toBe(!test_enabled);
    expect(button("Save key")).toBeDisabled();
  });

  it("reports a keyring it cannot read until a save reaches it", async () => {
    vi.mocked(has_api_key).mockRejectedValue("The keyring is locked.");
    render(<ApiKeySettings />, with_query_client());
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not read your keyring: The keyring is locked.");
    expect(status_text()).toHaveTextContent("Status: Unknown, because the keyring could not be read.");
    await userEvent.type(field(), "sk-ant-two");
    await userEvent.click(button("Save key"));
    await screen.findByText("Key saved to your keyring.");
    expect(status_text()).toHaveTextContent("Status: An API key is currently stored in your keyring.");
  });

  it.each([
    "This page is not allowed to talk to Tolvane: its token is not the one Tolvane was started with. Open the address the program printed last, in this tab or a new one.",
    "This page is not allowed to talk to Tolvane. Open the address the program printed.",
    "Tolvane is not reachable. Check that the program is still running.",
    "Tolvane answered with HTTP status 502.",
  ])("says the bridge's own failure in its words, not as the keyring's: %s", async (sentence) => {
    vi.mocked(has_api_key).mockRejectedValue(sentence);
    render(<ApiKeySettings />, with_query_client());
    expect(await screen.findByRole("alert")).toHaveTextContent(new RegExp(`^${sentence.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`));
    expect(status_text()).toHaveTextContent("Status: Unknown, because Tolvane could not be asked.");
  });

  it("reveals and masks the field", async () => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    render(<ApiKeySettings />, with_query_client());
    await userEvent.click(button("Show key"));
    expect(field()).toHaveAttribute("type", "text");
    await userEvent.click(button("Hide key"));
    expect(field()).toHaveAttribute("type", "password");
  });
});

describe("ApiKeySettings save and removal", () => {
  it("saves the typed text, clears the field, and drops the saved note when the key is removed", async () => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/No API key stored/);
    await userEvent.type(field(), "  sk-ant-one  ");
    await userEvent.click(button("Save key"));

    expect(set_api_key).toHaveBeenCalledWith("  sk-ant-one  ");
    await screen.findByText("Key saved to your keyring.");
    expect(field()).toHaveValue("");
    expect(status_text()).toHaveTextContent("An API key is currently stored in your keyring.");

    await userEvent.click(button("Remove stored key"));
    expect(await answer_removal(true)).toBe("Remove the stored Anthropic API key from your keyring?");
    await screen.findByText(/No API key stored/);
    expect(delete_api_key).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Key saved to your keyring.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove stored key" })).toBeNull();
    // The button went with the key: the focus is in the field where a new key is typed.
    expect(field()).toHaveFocus();
  });

  it("drops the saved note once the key is tested", async () => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    vi.mocked(test_api_key).mockResolvedValue("pong");
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/No API key stored/);
    await userEvent.type(field(), "sk-ant-one");
    await userEvent.click(button("Save key"));
    await screen.findByText("Key saved to your keyring.");
    await userEvent.click(button("Test connection (uses API credits)"));
    await screen.findByText("Connection works.");
    expect(screen.queryByText("Key saved to your keyring.")).toBeNull();
  });

  it.each([
    ["Enter in the key field", async () => userEvent.type(field(), "sk-ant-two{Enter}")],
    [
      "the Save key button",
      async () => {
        await userEvent.type(field(), "sk-ant-two");
        await userEvent.click(button("Save key"));
      },
    ],
  ])("saves on %s once, and leaves the focus in the emptied field", async (_name, save_it) => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/No API key stored/);
    await save_it();
    await screen.findByText("Key saved to your keyring.");
    expect(set_api_key).toHaveBeenCalledTimes(1);
    expect(set_api_key).toHaveBeenCalledWith("sk-ant-two");
    expect(field()).toHaveValue("");
    expect(field()).toHaveFocus();
  });

  it("does not save on Enter in a blank field, nor again while saving", async () => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    const save = deferred<null>();
    vi.mocked(set_api_key).mockReturnValue(save.promise);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/No API key stored/);
    await userEvent.type(field(), "   {Enter}");
    expect(set_api_key).not.toHaveBeenCalled();
    await userEvent.type(field(), "sk-ant-three{Enter}{Enter}");
    expect(set_api_key).toHaveBeenCalledTimes(1);
    save.resolve(null);
    await screen.findByText("Key saved to your keyring.");
  });

  it("shows Saving… and keeps the field and status when the save fails", async () => {
    vi.mocked(has_api_key).mockResolvedValue(false);
    const save = deferred<null>();
    vi.mocked(set_api_key).mockReturnValue(save.promise);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/No API key stored/);
    await userEvent.type(field(), "sk-ant-é");
    await userEvent.click(button("Save key"));
    expect(button("Saving…")).toHaveAttribute("aria-disabled", "true");
    save.reject("API key contains characters that are not allowed.");

    expect(await screen.findByRole("alert")).toHaveTextContent("API key contains characters that are not allowed.");
    expect(field()).toHaveValue("sk-ant-é");
    expect(status_text()).toHaveTextContent("No API key stored.");
    expect(screen.queryByText("Key saved to your keyring.")).toBeNull();
  });

  it("asks before removing and does nothing when declined", async () => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    render(<ApiKeySettings />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Remove stored key" }));
    await answer_removal(false);
    expect(delete_api_key).not.toHaveBeenCalled();
    expect(status_text()).toHaveTextContent("An API key is currently stored in your keyring.");
  });

  it("keeps the status when the removal fails", async () => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    vi.mocked(delete_api_key).mockRejectedValue("The keyring is locked.");
    render(<ApiKeySettings />, with_query_client());
    await userEvent.click(await screen.findByRole("button", { name: "Remove stored key" }));
    await answer_removal(true);
    expect(await screen.findByRole("alert")).toHaveTextContent("The keyring is locked.");
    expect(status_text()).toHaveTextContent("An API key is currently stored in your keyring.");
  });
});

describe("ApiKeySettings test", () => {
  it.each([
    ["the stored key when the field is blank", "", null],
    ["the typed key, trimmed, when there is one", "  sk-ant-typed \n", "sk-ant-typed"],
  ])("tests %s", async (_name, typed, sent) => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    const reply = deferred<string>();
    vi.mocked(test_api_key).mockReturnValue(reply.promise);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/currently stored/);
    if (typed) await userEvent.type(field(), typed);
    await userEvent.click(button("Test connection (uses API credits)"));
    expect(test_api_key).toHaveBeenCalledWith(sent);
    expect(button(/Testing…/)).toHaveAttribute("aria-disabled", "true");
    reply.resolve("pong");

    await screen.findByText("Connection works.");
    expect(screen.getByText(/^Model replied:/)).toHaveTextContent("Model replied: pong");
    expect(set_api_key).not.toHaveBeenCalled();
  });

  it("shows the failure of a test, and a save clears it", async () => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    vi.mocked(test_api_key).mockRejectedValue("Network error: Could not connect to server");
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/currently stored/);
    await userEvent.click(button("Test connection (uses API credits)"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Network error: Could not connect to server");

    await userEvent.type(field(), "sk-ant-new");
    await userEvent.click(button("Save key"));
    await screen.findByText("Key saved to your keyring.");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the latest test's outcome when a save let a second test start", async () => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    const first = deferred<string>();
    const second = deferred<string>();
    vi.mocked(test_api_key).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/currently stored/);
    await userEvent.click(button("Test connection (uses API credits)"));
    await userEvent.type(field(), "sk-ant-new");
    await userEvent.click(button("Save key"));
    await screen.findByText("Key saved to your keyring.");
    await userEvent.click(button("Test connection (uses API credits)"));
    second.resolve("second");
    await screen.findByText("Connection works.");
    first.reject("Request failed: Timeout was reached");
    await new Promise((settle) => setTimeout(settle, 20));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText(/^Model replied:/)).toHaveTextContent("Model replied: second");
  });

  it("drops a test's late answer once the key was saved over or removed", async () => {
    vi.mocked(has_api_key).mockResolvedValue(true);
    const slow = deferred<string>();
    vi.mocked(test_api_key).mockReturnValueOnce(slow.promise);
    vi.mocked(set_api_key).mockRejectedValueOnce("The keyring is locked. Unlock it and try again.");
    render(<ApiKeySettings />, with_query_client());
    await screen.findByText(/currently stored/);
    await userEvent.click(button("Test connection (uses API credits)"));
    await userEvent.type(field(), "sk-ant-new");
    await userEvent.click(button("Save key"));
    expect(await screen.findByRole("alert")).toHaveTextContent("The keyring is locked. Unlock it and try again.");
    slow.resolve("too late");
    await new Promise((settle) => setTimeout(settle, 20));
    // The failed save stays on screen; the old test's success does not replace it.
    expect(screen.getByRole("alert")).toHaveTextContent("The keyring is locked. Unlock it and try again.");
    expect(screen.queryByText("Connection works.")).toBeNull();
  });
});
