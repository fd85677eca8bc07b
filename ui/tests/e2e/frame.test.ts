import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after_next_frame, open_session, type Session } from "./browser";

let s: Session;

beforeAll(async () => {
  s = await open_session();
});
afterAll(async () => {
  await s?.close();
});

const dialog = (name: string) => s.page.getByRole("dialog", { name });
// Before checking that a key press did nothing: the page has handled it and drawn the result.
const settle = () => after_next_frame(s.page);
// Where the page itself is, read from it (the page's address as Playwright last heard it may lag).
const pathname = () => s.page.evaluate(() => location.pathname);

describe("first start", () => {
  it("shows the welcome dialog on a fresh folder, and not again after local tracking", async () => {
    await dialog("Pick up where you left off").waitFor();
    // While it is open, Ctrl+, does not leave the page.
    await s.page.keyboard.press("Control+Comma");
    await settle();
    expect(await pathname()).toBe("/");

    await s.page.getByRole("button", { name: "Start with local tracking" }).click();
    await dialog("Pick up where you left off").waitFor({ state: "detached" });
    const stored = readFileSync(join(s.core.configDir, "privacy.json"), "utf8");
    expect(stored).toBe('{"assistant_history":false,"ai_requests":false,"welcome_seen":true}');

    // The dialog opens, if at all, on the answer to the page's read of the privacy file.
    const privacy_read = s.page.waitForResponse((response) => response.request().postData()?.startsWith('{"cmd":"get_privacy"') === true);
    await s.page.reload();
    await s.page.getByRole("heading", { name: "Workspace" }).waitFor();
    await (await privacy_read).finished();
    await settle();
    expect(await s.page.getByRole("dialog").count()).toBe(0);
  });

  it("took the token out of the address", () => {
    expect(s.page.url()).not.toContain("token");
    expect(existsSync(join(s.core.configDir, "tolvane.db"))).toBe(true);
  });
});

describe("routes", () => {
  it.each([
    ["/", "Workspace", "No projects yet"],
    ["/tasks", "All Tasks", "Nothing open."],
    ["/settings", "Settings", "Privacy"],
    ["/projects/999", null, "Project not found."],
  ])("%s renders inside the frame", async (path, heading, text) => {
    await s.open(path);
    await s.page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    if (heading) await s.page.getByRole("heading", { name: heading, exact: true }).first().waitFor();
    await s.page.getByText(text, { exact: true }).first().waitFor();
  });

  it("shows the settings sections in order and Back leads home", async () => {
    await s.open("/settings");
    const sections = s.page.locator("section[aria-label]");
    await sections.first().waitFor();
    expect(await sections.evaluateAll((all) => all.map((e) => e.getAttribute("aria-label")))).toEqual([
      "Updates",
      "Privacy",
      "Your data",
      "Anthropic API key",
      "Estimate calibration",
      "Global hotkey",
      "Appearance",
      "Models",
    ]);
    await s.page.getByRole("button", { name: "Back", exact: true }).click();
    await s.page.waitForURL((url) => url.pathname === "/");
  });

  it("says so when a page's script cannot be fetched, and Reload brings the page", async () => {
    // The page fetches every page's script as soon as it starts, so the script is blocked
    // before it does: the early fetch fails, and so does the one the move to Settings makes.
    const blocked = "**/assets/settings_page-*.js";
    const earlier = s.problems.length;
    await s.page.route(blocked, (route) => route.abort());
    await s.open("/");
    await s.page.getByRole("heading", { name: "Workspace" }).waitFor();
    await s.page.keyboard.press("Control+Comma");
    await s.page.getByText("This page could not be loaded.", { exact: true }).waitFor();
    expect(await s.page.getByText("There is no page at this address.").count()).toBe(0);
    await s.page.unroute(blocked);
    await s.page.getByRole("button", { name: "Reload" }).click();
    await s.page.getByRole("heading", { name: "Settings" }).waitFor();
    // The blocked request's own console errors are expected; earlier ones stay counted.
    s.problems.splice(earlier);
  });

  it("loaded every asset under the content security policy", () => {
    expect(s.problems.filter((p) => /Content Security Policy|Refused to/i.test(p))).toEqual([]);
  });

  it("offers each font face as WOFF2 only, and every face loads", async () => {
    const faces = await s.page.evaluate(async () => {
      const sources = [...document.styleSheets].flatMap((sheet) =>
        [...sheet.cssRules].filter((rule) => rule instanceof CSSFontFaceRule).map((rule) => rule.style.getPropertyValue("src")),
      );
      const loaded = await Promise.all([...document.fonts].map((face) => face.load().then((done) => done.status, () => "error")));
      return { sources, loaded };
    });
    expect(faces.sources.length).toBeGreaterThan(0);
    for (const source of faces.sources) {
      const urls = [...source.matchAll(/url\("?([^")]+)"?\)/g)].map((match) => match[1]);
      expect(urls.length, source).toBeGreaterThan(0);
      expect(urls.filter((url) => !url.endsWith(".woff2")), source).toEqual([]);
    }
    expect(faces.loaded.length).toBe(faces.sources.length);
    expect(faces.loaded.filter((status) => status !== "loaded")).toEqual([]);
  });
});

describe("in-app shortcuts", () => {
  it("Ctrl+K opens the quick switcher and closes it again", async () => {
    await s.open("/tasks");
    await s.page.getByRole("heading", { name: "All Tasks" }).waitFor();
    await s.page.keyboard.press("Control+KeyK");
    await dialog("Switch project").waitFor();
    await s.page.keyboard.press("Control+KeyK");
    await dialog("Switch project").waitFor({ state: "detached" });
  });

  it("Ctrl+N opens Add Project on every page; Ctrl+K over it does nothing", async () => {
    await s.open("/settings");
    await s.page.getByRole("heading", { name: "Settings" }).waitFor();
    await s.page.keyboard.press("Control+KeyN");
    await dialog("Add Project").waitFor();
    await s.page.keyboard.press("Control+KeyK");
    await settle();
    expect(await dialog("Switch project").count()).toBe(0);
    await s.page.keyboard.press("Control+Comma");
    await s.page.keyboard.press("Escape");
    await dialog("Add Project").waitFor({ state: "detached" });
    expect(new URL(s.page.url()).pathname).toBe("/settings");
  });

  it("Ctrl+, opens the settings, also from a field; Ctrl+N in a field does nothing", async () => {
    await s.open("/settings");
    const checkbox = s.page.getByRole("checkbox", { name: "Read local assistant history" });
    await checkbox.focus();
    await s.page.keyboard.press("Control+KeyN");
    await settle();
    expect(await s.page.getByRole("dialog").count()).toBe(0);

    // No screen of the frame has a text field yet, so the test puts one on the page.
    await s.open("/tasks");
    await s.page.getByRole("heading", { name: "All Tasks" }).waitFor();
    await s.page.evaluate(() => {
      const field = document.createElement("input");
      field.setAttribute("aria-label", "scratch");
      document.querySelector("main")!.prepend(field);
    });
    await s.page.getByLabel("scratch").fill("typing");
    await s.page.keyboard.press("Control+KeyN");
    await s.page.keyboard.press("Control+Digit1");
    await settle();
    expect(await s.page.getByRole("dialog").count()).toBe(0);
    expect(await pathname()).toBe("/tasks");
    await s.page.keyboard.press("Control+KeyK");
    await dialog("Switch project").waitFor();
    await s.page.keyboard.press("Escape");
    await dialog("Switch project").waitFor({ state: "detached" });

    await s.page.getByLabel("scratch").focus();
    await s.page.keyboard.press("Control+Comma");
    await s.page.waitForURL((url) => url.pathname === "/settings");
  });

  it("Ctrl+1 opens the most recently opened project; Ctrl+4 with three does nothing", async () => {
    const ids: number[] = [];
    await s.call("plugin:sql|load", { db: "sqlite:tolvane.db" });
    for (const name of ["alpha", "beta", "gamma"]) {
      const r = await s.call<{ last_insert_id: number }>("plugin:sql|execute", {
        db: "sqlite:tolvane.db",
        query: "INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, 'ideation')",
        values: [name, `/home/me/${name}`],
      });
      ids.push(r.last_insert_id);
    }
    await s.call("plugin:sql|execute", {
      db: "sqlite:tolvane.db",
      query: "UPDATE projects SET last_opened_at = '2020-01-01 00:00:00' WHERE id = $1",
      values: [ids[0]],
    });
    await s.open("/");
    await s.page.getByText("gamma").waitFor();
    // Each shortcut asks the program for the projects before it moves, so whether Ctrl+4
    // moved shows only among the moves of the shortcuts after it: every one is kept.
    await s.page.evaluate(() => {
      const page = window as Window & { moves?: string[] };
      page.moves = [];
      const push = history.pushState.bind(history);
      history.pushState = (state, unused, url) => {
        page.moves!.push(String(url));
        push(state, unused, url);
      };
    });
    await s.page.keyboard.press("Control+Digit4");
    await settle();
    expect(await pathname()).toBe("/");
    await s.page.keyboard.press("Control+Digit1");
    await s.page.waitForURL((url) => url.pathname === `/projects/${ids[0]}`);
    await s.page.getByRole("button", { name: "Project name" }).filter({ hasText: "alpha" }).waitFor();
    // Opening the page leaves last_opened_at alone; the next one is the newest never-opened.
    await s.page.keyboard.press("Control+Digit2");
    await s.page.waitForURL((url) => url.pathname === `/projects/${ids[2]}`);
    expect(await s.page.evaluate(() => (window as Window & { moves?: string[] }).moves)).toEqual([
      `/projects/${ids[0]}`,
      `/projects/${ids[2]}`,
    ]);
  });
});

describe("theme", () => {
  const dark = () => s.page.evaluate(() => document.documentElement.classList.contains("dark"));

  it("switches, persists and follows the desktop in System mode only", async () => {
    await s.open("/settings");
    await s.page.getByRole("button", { name: "Dark" }).click();
    expect(await dark()).toBe(true);
    await s.page.reload();
    await s.page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await dark()).toBe(true);

    await s.page.getByRole("button", { name: "System" }).click();
    expect(await dark()).toBe(false);
    expect(await s.page.evaluate(() => localStorage.getItem("tolvane:theme"))).toBeNull();
    await s.page.emulateMedia({ colorScheme: "dark" });
    await s.page.waitForFunction(() => document.documentElement.classList.contains("dark"));

    await s.page.getByRole("button", { name: "Light" }).click();
    expect(await dark()).toBe(false);
    await s.page.emulateMedia({ colorScheme: "light" });
    await s.page.emulateMedia({ colorScheme: "dark" });
    await settle();
    expect(await dark()).toBe(false);
  });
});
