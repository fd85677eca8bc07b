import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { open_session, type Session } from "./browser";

// The settings sections against the real program: files written through the browser
// host's dialog answers, the key in the session's real keyring, and the Messages API
// played by a stand-in on 127.0.0.1.

interface SeenRequest {
  path: string;
  headers: IncomingHttpHeaders;
  body: string;
}

const REJECTED_KEY = "sk-ant-e2e-rejected";

/** Answers like the Messages API: a one-word reply, or an authentication error for one key. */
async function start_messages_stand_in(): Promise<{ server: Server; base: string; seen: SeenRequest[] }> {
  const seen: SeenRequest[] = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk: Buffer) => (body += chunk.toString()));
    request.on("end", () => {
      seen.push({ path: request.url ?? "", headers: request.headers, body });
      response.setHeader("content-type", "application/json");
      if (request.headers["x-api-key"] === REJECTED_KEY) {
        response.statusCode = 401;
        response.end(JSON.stringify({ type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } }));
        return;
      }
      response.end(
        JSON.stringify({
          id: "msg_e2e",
          type: "message",
          role: "assistant",
          model: "claude-haiku-4-5",
          content: [{ type: "text", text: " ok \n" }],
          stop_reason: "end_turn",
          usage: { input_tokens: 12, output_tokens: 1 },
        }),
      );
    });
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address() as AddressInfo;
  return { server, base: `http://127.0.0.1:${port}`, seen };
}

const PRIVACY_AI_ON = '{"assistant_history":false,"ai_requests":true,"welcome_seen":true}';

function prepare_privacy(text: string) {
  return (configDir: string) => {
    mkdirSync(configDir, { recursive: true });
    writeFileSync(join(configDir, "privacy.json"), text);
  };
}

const mode_of = (path: string) => statSync(path).mode & 0o777;

let s: Session;
let files: string;
let answers: string;
let api: Awaited<ReturnType<typeof start_messages_stand_in>>;

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "tolvane-e2e-files-"));
  answers = join(files, "dialog-answers.jsonl");
  api = await start_messages_stand_in();
  const env: Record<string, string> = { TOLVANE_TEST_DIALOG_ANSWERS: answers, TOLVANE_API_BASE_OVERRIDE: api.base };
  s = await open_session({ env, prepare: prepare_privacy(PRIVACY_AI_ON) });
});
afterAll(async () => {
  await s?.close();
  await new Promise((closed) => api?.server.close(closed));
  rmSync(files, { recursive: true, force: true });
});

/** Queues the answers of the next dialogs, one JSON value per dialog call. */
const queue = (...values: unknown[]) => appendFileSync(answers, values.map((v) => JSON.stringify(v) + "\n").join(""));

const data_section = () => s.page.getByRole("region", { name: "Your data" });
const data_status_line = () => data_section().getByRole("status");
const key_section = () => s.page.getByRole("region", { name: "Anthropic API key" });

async function open_settings() {
  await s.open("/settings");
  await data_section().getByText("Automatic recovery copies").waitFor();
}

describe("Your data", () => {
  const backup = () => join(files, "backup.sqlite");

  it("backs up and exports to owner-only files, and never writes over one", async () => {
    await s.call("plugin:sql|load", { db: "sqlite:tolvane.db" });
    await s.call("plugin:sql|execute", {
      db: "sqlite:tolvane.db",
      query: "INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, 'ideation')",
      values: ["Backed-up project", "/home/me/backed-up"],
    });
    await open_settings();

    queue(backup());
    await data_section().getByRole("button", { name: "Create backup" }).click();
    await expect.poll(() => data_status_line().textContent()).toBe(`Saved to ${backup()}`);
    expect(mode_of(backup())).toBe(0o600);
    const copy = readFileSync(backup());
    expect(copy.subarray(0, 16).toString("latin1")).toBe("SQLite format 3\0");

    const exported = join(files, "export.json");
    queue(exported);
    await data_section().getByRole("button", { name: "Export JSON" }).click();
    await expect.poll(() => data_status_line().textContent()).toBe(`Saved to ${exported}`);
    expect(mode_of(exported)).toBe(0o600);
    const text = readFileSync(exported, "utf8");
    expect(text.endsWith("}")).toBe(true);
    const document = JSON.parse(text) as { format: string; tables: { projects: { name: string }[] } };
    expect(document.format).toBe("tolvane-export");
    expect(document.tables.projects.map((p) => p.name)).toEqual(["Backed-up project"]);

    queue(backup());
    await data_section().getByRole("button", { name: "Create backup" }).click();
    await expect
      .poll(() => data_status_line().textContent())
      .toBe("Choose a new filename; existing files are never overwritten.");
    expect(readFileSync(backup()).equals(copy)).toBe(true);
  });

  it("stages nothing when the confirmation is cancelled", async () => {
    await open_settings();
    const after = join(files, "after-cancel.sqlite");
    queue(backup(), "Cancel", after);
    await data_section().getByRole("button", { name: "Restore backup" }).click();
    // The buttons stay disabled until the cancelled action has ended.
    await data_section().getByRole("button", { name: "Create backup" }).click();
    await expect.poll(() => data_status_line().textContent()).toBe(`Saved to ${after}`);
    expect(existsSync(join(s.core.configDir, "pending-restore.sqlite"))).toBe(false);
  });

  it("stages a restore of the backup, owner-only, and cancels it", async () => {
    await open_settings();
    queue(backup(), "Prepare restore");
    await data_section().getByRole("button", { name: "Restore backup" }).click();
    await expect
      .poll(() => data_status_line().textContent())
      .toBe("Backup validated. Restart to apply it, or cancel the pending restore below.");
    await data_section().getByText("A restore is waiting. Changes made now will be replaced on restart.").waitFor();
    const pending = join(s.core.configDir, "pending-restore.sqlite");
    expect(mode_of(pending)).toBe(0o600);

    // The waiting block survives leaving the page: it comes from the program's own status.
    await open_settings();
    await data_section().getByRole("button", { name: "Cancel restore" }).click();
    await expect.poll(() => data_status_line().textContent()).toBe("Pending restore cancelled.");
    expect(existsSync(pending)).toBe(false);
    await expect.poll(() => data_section().getByText(/A restore is waiting/).count()).toBe(0);
  });
});

describe("what needs the desktop window", () => {
  it("says that file dialogs need the desktop window when no dialog can be shown", async () => {
    await open_settings();
    const needed = "File dialogs need the desktop window: open Tolvane there to back up, export or restore.";
    for (const name of ["Create backup", "Export JSON", "Restore backup"]) {
      await data_section().getByRole("button", { name }).click();
      await expect.poll(() => data_status_line().textContent()).toBe(needed);
      // The next click starts from an empty line, so each button is seen saying it.
      await data_section().getByRole("button", { name, disabled: false }).waitFor();
    }
    expect(existsSync(join(s.core.configDir, "pending-restore.sqlite"))).toBe(false);
  });

  it("says that the global hotkey needs the desktop window instead of offering it", async () => {
    await open_settings();
    const section = s.page.getByRole("region", { name: "Global hotkey" });
    await section.getByText("The global hotkey needs the desktop window; it cannot be set up from a browser.").waitFor();
    expect(await section.getByRole("checkbox", { name: "Enabled" }).count()).toBe(0);
    expect(await section.getByRole("button").count()).toBe(0);
  });
});

describe("Your data at narrow widths", () => {
  it("breaks only paths across lines, never ordinary words", async () => {
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      await open_settings();
      await data_section().getByText("Automatic recovery copies").click();
      queue(join(files, "a-rather-long-folder-name-for-the-copy", "and-a-long-file-name-as-well.sqlite"));
      await data_section().getByRole("button", { name: "Create backup" }).click();
      await expect.poll(() => data_status_line().textContent()).not.toBe("");
      // At each width, every whitespace-separated token that is not a path must sit on
      // one line (a line may end anywhere inside a path).
      const split: string[] = [];
      for (let width = 800; width <= 1040; width += 16) {
        await s.page.setViewportSize({ width, height: 500 });
        const broken = await data_section().evaluate((section) => {
          const found: string[] = [];
          const walker = document.createTreeWalker(section, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const text = node.textContent ?? "";
            for (const match of text.matchAll(/\S+/g)) {
              if (match[0].includes("/")) continue;
              const range = document.createRange();
              range.setStart(node, match.index);
              range.setEnd(node, match.index + match[0].length);
              const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
              if (lines.size > 1) found.push(match[0]);
            }
          }
          return found;
        });
        split.push(...broken.map((word) => `${word} at ${width} px`));
      }
      expect(split).toEqual([]);
    } finally {
      await s.page.setViewportSize({ width: 1200, height: 800 });
    }
  });
});

describe("Anthropic API key", () => {
  const field = () => key_section().getByLabel("Key", { exact: true });
  const status = () => key_section().getByText(/^Status:/);

  it("stores the key in the keyring, tests it, and removes it", async () => {
    await open_settings();
    await expect.poll(() => status().textContent()).toBe("Status: No API key stored. AI features will be disabled.");

    await field().fill("  sk-ant-e2e-stored  ");
    await key_section().getByRole("button", { name: "Save key" }).click();
    await key_section().getByText("Key saved to your keyring.").waitFor();
    expect(await field().inputValue()).toBe("");
    expect(await s.call<boolean>("has_api_key")).toBe(true);

    // A blank field tests the stored key, trimmed when it was saved.
    api.seen.length = 0;
    await key_section().getByRole("button", { name: "Test connection (uses API credits)" }).click();
    await key_section().getByText("Connection works.").waitFor();
    expect(await key_section().getByText(/^Model replied:/).textContent()).toBe("Model replied: ok");
    expect(api.seen.map((r) => [r.path, r.headers["x-api-key"]])).toEqual([["/v1/messages", "sk-ant-e2e-stored"]]);

    // A typed key is tested as typed and not stored.
    await field().fill(REJECTED_KEY);
    await key_section().getByRole("button", { name: "Test connection (uses API credits)" }).click();
    await expect.poll(() => key_section().getByRole("alert").textContent()).toContain("invalid x-api-key");
    expect(api.seen.at(-1)?.headers["x-api-key"]).toBe(REJECTED_KEY);
    await field().fill("");

    // The key survives a new page: the section asks the keyring again.
    await open_settings();
    await expect.poll(() => status().textContent()).toBe("Status: An API key is currently stored in your keyring.");
    expect(await field().getAttribute("placeholder")).toBe("•••••• (key stored — leave blank to keep)");

    await key_section().getByRole("button", { name: "Remove stored key" }).click();
    const question = s.page.getByRole("dialog", { name: "Remove stored key" });
    expect(await question.locator("p").textContent()).toBe("Remove the stored Anthropic API key from your keyring?");
    await question.getByRole("button", { name: "Remove key" }).click();
    await expect.poll(() => status().textContent()).toBe("Status: No API key stored. AI features will be disabled.");
    // The button went with the key; the focus is in the key field.
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.id)).toBe("anthropic-key");
    expect(await s.call<boolean>("has_api_key")).toBe(false);
    expect(await key_section().getByRole("button", { name: "Remove stored key" }).count()).toBe(0);
  });

  it("refuses an empty key without touching the keyring", async () => {
    await open_settings();
    await field().fill("   ");
    expect(await key_section().getByRole("button", { name: "Save key" }).isDisabled()).toBe(true);
    expect(await key_section().getByRole("button", { name: "Test connection (uses API credits)" }).isDisabled()).toBe(true);
    expect(await s.call<boolean>("has_api_key")).toBe(false);
  });
});

describe("the focus after an action", () => {
  const has_focus = (locator: ReturnType<Session["page"]["getByRole"]>) => locator.evaluate((element) => element === document.activeElement);

  it("stays on a privacy switch changed with Space, the key field saved with Enter, and Check for updates", async () => {
    await open_settings();
    const history = s.page.getByRole("checkbox", { name: "Read local assistant history" });
    const saved = s.page.getByRole("region", { name: "Privacy" }).getByText("Privacy preference saved.");
    await history.focus();
    await s.page.keyboard.press("Space");
    await saved.waitFor();
    expect(await history.isChecked()).toBe(true);
    expect(await has_focus(history)).toBe(true);
    await s.page.keyboard.press("Space");
    await expect.poll(() => history.isChecked()).toBe(false);
    expect(await has_focus(history)).toBe(true);

    const field = key_section().getByLabel("Key", { exact: true });
    await field.fill("sk-ant-e2e-entered");
    await field.press("Enter");
    await key_section().getByText("Key saved to your keyring.").waitFor();
    expect(await s.call<boolean>("has_api_key")).toBe(true);
    expect(await has_focus(field)).toBe(true);
    await s.call("delete_api_key");

    const updates = s.page.getByRole("region", { name: "Updates" });
    const check = updates.getByRole("button", { name: "Check for updates" });
    await check.click();
    await updates.getByText("Updates are not connected in this private beta build.").waitFor();
    expect(await has_focus(check)).toBe(true);
  });
});

describe("updates in a build without an update endpoint", () => {
  it("says updates are not connected, and no banner appears", async () => {
    await open_settings();
    const section = s.page.getByRole("region", { name: "Updates" });
    await section.getByRole("button", { name: "Check for updates" }).click();
    await section.getByText("Updates are not connected in this private beta build.").waitFor();
    expect(await s.page.getByText(/is available\. Open Settings/).count()).toBe(0);
    await expect(s.call("install_update", { version: "9.9.9" })).rejects.toThrow("Updates are not configured in this build.");
  });

  it("does not offer the check at start, and says why", async () => {
    await open_settings();
    const section = s.page.getByRole("region", { name: "Updates" });
    await section.getByText("This build has no update server, so nothing is checked when the app opens.").waitFor();
    const box = section.getByRole("checkbox", { name: "Check for updates when the app opens" });
    expect(await box.isDisabled()).toBe(true);
    expect(await box.isChecked()).toBe(false);
    // The choice once stored stays for a build that has an endpoint.
    expect(await s.page.evaluate(() => localStorage.getItem("tolvane:auto-updates"))).toBeNull();
  });
});

describe("an unreachable keyring", () => {
  let cut_off: Session;
  afterAll(async () => {
    await cut_off?.close();
  });

  it("says that the key's status could not be read", async () => {
    cut_off = await open_session({
      env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/tolvane-e2e-bus" },
      prepare: prepare_privacy(PRIVACY_AI_ON),
    });
    await cut_off.open("/settings");
    const section = cut_off.page.getByRole("region", { name: "Anthropic API key" });
    await section.getByRole("alert").waitFor();
    expect(await section.getByRole("alert").textContent()).toMatch(/^Could not read your keyring: ./);
    expect(await section.getByText(/^Status:/).textContent()).toBe("Status: Unknown, because the keyring could not be read.");
  });
});

describe("a staged restore that fails its checks at start-up", () => {
  let broken: Session;
  afterAll(async () => {
    await broken?.close();
  });

  it("is moved aside, and the section says where it went", async () => {
    broken = await open_session({
      prepare: (configDir) => {
        prepare_privacy(PRIVACY_AI_ON)(configDir);
        writeFileSync(join(configDir, "pending-restore.sqlite"), "this is not a database");
      },
    });
    await broken.open("/settings");
    const section = broken.page.getByRole("region", { name: "Your data" });
    const notice = section.getByText(/did not pass its checks at start-up/);
    await notice.waitFor();
    const backups = join(broken.core.configDir, "backups");
    const aside = readdirSync(backups).filter((name) => name.startsWith("rejected-restore"));
    expect(aside).toHaveLength(1);
    expect(await notice.textContent()).toBe(
      `The backup staged for restore did not pass its checks at start-up, so your data was left as it was and the backup was moved to ${join(backups, aside[0])}.`,
    );
    expect(readFileSync(join(backups, aside[0]), "utf8")).toBe("this is not a database");
    expect(existsSync(join(broken.core.configDir, "pending-restore.sqlite"))).toBe(false);
  });
});
