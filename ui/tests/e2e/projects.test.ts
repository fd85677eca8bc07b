import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { appendFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";

// Projects from real folders: adding one, its card on the home page, the quick switcher,
// opening it in the editor through a stand-in `code`, and removing it.

let s: Session;
let files: string;
let answers: string;
let code_log: string;
let code_fails: string;

const PNG_1X1 = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

function git(folder: string, ...args: string[]) {
  execFileSync("git", args, {
    cwd: folder,
    env: { ...process.env, GIT_AUTHOR_NAME: "Me", GIT_AUTHOR_EMAIL: "me@example.com", GIT_COMMITTER_NAME: "Me", GIT_COMMITTER_EMAIL: "me@example.com" },
  });
}

/** A repository with an origin remote, a `.projectbase.md`, a logo and one uncommitted change. */
function make_repository(name: string, remote: string): string {
  const folder = join(files, name);
  mkdirSync(join(folder, "public"), { recursive: true });
  writeFileSync(join(folder, "package.json"), '{"name":"app"}\n');
  writeFileSync(join(folder, "README.md"), `# ${name}\n`);
  writeFileSync(join(folder, "public", "logo.png"), PNG_1X1);
  git(folder, "init", "-q", "-b", "main");
  git(folder, "add", "-A");
  git(folder, "commit", "-qm", "First map tiles");
  git(folder, "remote", "add", "origin", remote);
  writeFileSync(join(folder, ".projectbase.md"), "# App\n## One-liner\nMaps.\n");
  writeFileSync(join(folder, "README.md"), `# ${name}\n\nNow with notes.\n`);
  return folder;
}

/** A stand-in editor launcher: records its arguments, or fails with "boom" while told to. */
function install_code_stand_in(bin: string) {
  mkdirSync(bin, { recursive: true });
  const script = join(bin, "code");
  writeFileSync(
    script,
    `#!/bin/sh\nif [ -e "${code_fails}" ]; then echo boom >&2; exit 3; fi\nprintf '%s\\n' "$@" >> "${code_log}"\n`,
  );
  chmodSync(script, 0o755);
}

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), "tolvane-e2e-projects-"));
  answers = join(files, "dialog-answers.jsonl");
  code_log = join(files, "code-args.txt");
  code_fails = join(files, "code-fails");
  const bin = join(files, "bin");
  install_code_stand_in(bin);
  s = await open_session({
    env: { TOLVANE_TEST_DIALOG_ANSWERS: answers, PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}` },
    prepare: privacy_chosen(),
  });
});
afterAll(async () => {
  await s?.close();
  rmSync(files, { recursive: true, force: true });
});

const sql = <T>(query: string, values: unknown[] = []) => s.call<T[]>("plugin:sql|select", { db: "sqlite:tolvane.db", query, values });
const run = (query: string, values: unknown[] = []) => s.call("plugin:sql|execute", { db: "sqlite:tolvane.db", query, values });
const dialog = () => s.page.getByRole("dialog", { name: "Add Project" });
const card = (name: string) => s.page.getByRole("article", { name: `${name} project` });

describe("adding a project", () => {
  let atlas: string;
  const symlinked = () => {
    const link = join(files, "atlas-link");
    if (!existsSync(link)) symlinkSync(atlas, link);
    return link;
  };

  it("detects a typed folder, adds it as a card on the home page and stores its remote", async () => {
    atlas = make_repository("atlas", "git@github.com:me/atlas.git");
    await s.open("/");
    await s.page.getByText("No projects yet").waitFor();
    await s.page.getByRole("button", { name: "Add your first project" }).click();
    await dialog().getByLabel("Folder").fill(atlas);
    await dialog().getByLabel("Name").click();
    const summary = dialog().getByText(/^Auto-detected/);
    await summary.waitFor();
    expect(await summary.textContent()).toBe("Auto-detected — type: code  ·  icon: found  ·  remote: git@github.com:me/atlas.git");
    await dialog().getByText(/already in this folder/).waitFor();
    expect(await dialog().getByLabel("Name").inputValue()).toBe("atlas");
    await dialog().getByRole("button", { name: "Add Project" }).click();
    await dialog().waitFor({ state: "detached" });

    await card("atlas").waitFor();
    expect(new URL(s.page.url()).pathname).toBe("/");
    await card("atlas").getByRole("img", { name: "atlas icon" }).waitFor();
    await card("atlas").getByText("2 uncommitted files").waitFor();
    const rows = await sql<{ name: string; path: string; repo_url: string; type: string }>("SELECT name, path, repo_url, type FROM projects");
    expect(rows).toEqual([{ name: "atlas", path: atlas, repo_url: "git@github.com:me/atlas.git", type: "code" }]);
  });

  it.each([
    ["the same folder again, written with a trailing slash", () => `${atlas}/`, () => 'This folder is already in Tolvane as "atlas".'],
    ["the same folder again, through a symbolic link", () => symlinked(), () => 'This folder is already in Tolvane as "atlas".'],
    ["the same folder again, written with ./ and ..", () => `${files}/./atlas/public/..`, () => 'This folder is already in Tolvane as "atlas".'],
    ["a file", () => join(atlas, "package.json"), () => `The path ${join(atlas, "package.json")} names a file, not a folder.`],
    ["a folder that does not exist", () => join(files, "nowhere"), () => `There is no folder at ${join(files, "nowhere")}.`],
  ])("refuses %s", async (_name, typed, sentence) => {
    await s.page.getByRole("button", { name: "Add Project", exact: true }).click();
    await dialog().getByLabel("Name").fill("atlas again");
    await dialog().getByLabel("Folder").fill(typed());
    await dialog().getByRole("button", { name: "Add Project" }).click();
    await dialog().getByRole("alert").getByText(sentence(), { exact: true }).waitFor();
    await s.page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    expect(await sql("SELECT path FROM projects")).toEqual([{ path: atlas }]);
  });

  it("says that Browse needs the desktop window when the browser host shows no dialog", async () => {
    await s.page.getByRole("button", { name: "Add Project", exact: true }).click();
    await dialog().getByRole("button", { name: "Browse" }).click();
    await dialog().getByText("File dialogs need the desktop window: type the folder's full path above instead.").waitFor();
    await s.page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("takes a folder answered by the folder picker", async () => {
    const beacon = make_repository("beacon", "https://gitlab.com/me/beacon.git");
    appendFileSync(answers, JSON.stringify(beacon) + "\n");
    await s.page.getByRole("button", { name: "Add Project", exact: true }).click();
    await dialog().getByRole("button", { name: "Browse" }).click();
    await dialog().getByText("Auto-detected — type: code  ·  icon: found  ·  remote: https://gitlab.com/me/beacon.git").waitFor();
    expect(await dialog().getByLabel("Folder").inputValue()).toBe(beacon);
    await dialog().getByRole("button", { name: "Add Project" }).click();
    await card("beacon").waitFor();
    expect(await sql("SELECT repo_url FROM projects WHERE name = 'beacon'")).toEqual([{ repo_url: "https://gitlab.com/me/beacon.git" }]);
  });
});

describe("the quick switcher", () => {
  it("finds a task with Ctrl+K, wraps the highlight and opens the task", async () => {
    const [{ id: project_id }] = await sql<{ id: number }>("SELECT id FROM projects WHERE name = 'atlas'");
    await run("INSERT INTO tasks (project_id, title, priority) VALUES ($1, 'Export the tiles', 'high'), ($1, 'Export GPX tracks', 'low')", [project_id]);
    const [{ id: task_id }] = await sql<{ id: number }>("SELECT id FROM tasks WHERE title = 'Export GPX tracks'");
    await s.open("/");
    await card("atlas").waitFor();
    await s.page.keyboard.press("Control+k");
    const field = s.page.getByRole("combobox", { name: "Search projects and tasks" });
    await field.waitFor();
    await s.page.keyboard.type("export");
    const options = s.page.getByRole("listbox", { name: "Search results" }).getByRole("option");
    await expect.poll(() => options.allTextContents()).toEqual(["Export the tilesin atlas", "Export GPX tracksin atlas"]);
    await s.page.keyboard.press("ArrowUp");
    expect(await field.getAttribute("aria-activedescendant")).toBe("quick-result-1");
    expect(await options.and(s.page.getByRole("option", { selected: true })).textContent()).toContain("Export GPX tracks");
    await s.page.keyboard.press("ArrowDown");
    await s.page.keyboard.press("ArrowDown");
    expect(await field.getAttribute("aria-activedescendant")).toBe("quick-result-1");
    await s.page.keyboard.press("Enter");
    await expect.poll(() => new URL(s.page.url()).pathname + new URL(s.page.url()).search).toBe(`/projects/${project_id}?task=${task_id}`);
    expect(await s.page.getByRole("dialog").count()).toBe(0);

    await s.page.keyboard.press("Control+k");
    await field.waitFor();
    await s.page.keyboard.press("Control+k");
    await field.waitFor({ state: "detached" });
  });
});

describe("a project's card", () => {
  it("opens the folder in VS Code through `code`, and shows the launcher's failure", async () => {
    await s.open("/");
    const atlas = card("atlas");
    await atlas.waitFor();
    const [{ path }] = await sql<{ path: string }>("SELECT path FROM projects WHERE name = 'atlas'");
    await atlas.getByRole("button", { name: "VS Code" }).click();
    await expect.poll(() => (existsSync(code_log) ? readFileSync(code_log, "utf8") : "")).toBe(`--\n${path}\n`);
    await expect.poll(async () => (await sql<{ opened: string | null }>("SELECT last_opened_at AS opened FROM projects WHERE name = 'atlas'"))[0].opened).not.toBeNull();

    writeFileSync(code_fails, "");
    await atlas.getByRole("button", { name: "VS Code" }).click();
    await atlas.getByRole("alert").getByText("boom", { exact: true }).waitFor();
    rmSync(code_fails);
  });

  it("in a small window keeps the saved time beside a long path in view, and a wide icon whole in its avatar", async () => {
    const folder = join(files, "wide");
    const deep = `src/${"reconciliation/".repeat(5)}inventory_records_for_the_nightly_warehouse_run.ts`;
    mkdirSync(join(folder, deep, ".."), { recursive: true });
    writeFileSync(join(folder, deep), "export {};\n");
    // A logo four times as wide as it is high: red at both ends, blue between.
    writeFileSync(
      join(folder, "logo.svg"),
      '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="100"><rect width="400" height="100" fill="#0000ff"/><rect width="100" height="100" fill="#ff0000"/><rect x="300" width="100" height="100" fill="#ff0000"/></svg>',
    );
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-A");
    git(folder, "commit", "-qm", "First");
    writeFileSync(join(folder, deep), "export const changed = 1;\n");
    await run("INSERT INTO projects (name, type, path) VALUES ('wide', 'code', $1)", [folder]);
    await s.page.setViewportSize({ width: 800, height: 500 });
    try {
      await s.open("/");
      const wide = card("wide");
      await wide.getByText(/· saved /).waitFor();
      // Where "· saved …" is drawn, against the card and against the line that holds it (a
      // cut line draws its overflowing text outside its own box).
      const drawn = await wide.evaluate((article) => {
        const walker = document.createTreeWalker(article, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent ?? "";
          const at = text.indexOf("· saved ");
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, text.length);
          const [time, line, box] = [range.getBoundingClientRect(), node.parentElement!.closest("p")!.getBoundingClientRect(), article.getBoundingClientRect()];
          return { width: time.width, inside_line: time.left >= line.left && time.right <= line.right + 0.5, inside_card: time.left >= box.left && time.right <= box.right };
        }
        return null;
      });
      expect(drawn).toEqual({ width: expect.any(Number), inside_line: true, inside_card: true });
      expect(drawn!.width).toBeGreaterThan(0);

      const icon = wide.getByRole("img", { name: "wide icon" });
      await icon.waitFor();
      const picture = (await icon.screenshot()).toString("base64");
      // The avatar's own pixels, read back in the page: across its middle, the logo's red
      // ends show at both sides when the whole logo fits; a cropped logo shows only blue.
      const [left, right] = await s.page.evaluate(async (png) => {
        const image = new Image();
        image.src = `data:image/png;base64,${png}`;
        await image.decode();
        const canvas = document.createElement("canvas");
        [canvas.width, canvas.height] = [image.width, image.height];
        const context = canvas.getContext("2d")!;
        context.drawImage(image, 0, 0);
        const at = (x: number) => [...context.getImageData(x, Math.floor(image.height / 2), 1, 1).data];
        return [at(Math.round(image.width * 0.08)), at(Math.round(image.width * 0.92))];
      }, picture);
      for (const [red, , blue] of [left, right]) {
        expect(red).toBeGreaterThan(200);
        expect(blue).toBeLessThan(80);
      }
    } finally {
      await s.page.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it("asks before removing a project and keeps it when the answer is no", async () => {
    await s.open("/");
    const beacon = card("beacon");
    await beacon.waitFor();
    // The page asks in its own dialog, never the browser's.
    s.page.on("dialog", (question) => void question.dismiss().then(() => s.problems.push(`browser dialog: ${question.message()}`)));
    const question = s.page.getByRole("dialog", { name: "Remove project" });
    await beacon.getByText("Project options").click();
    await beacon.getByRole("button", { name: "Remove" }).click();
    await question.waitFor();
    expect(await question.locator("p").textContent()).toBe('Remove "beacon" from Tolvane? Its folder will stay on your computer.');
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "detached" });
    expect(await sql("SELECT id FROM projects WHERE name = 'beacon'")).toHaveLength(1);

    await beacon.getByRole("button", { name: "Remove" }).click();
    await question.getByRole("button", { name: "Remove project" }).click();
    await beacon.waitFor({ state: "detached" });
    expect(await sql("SELECT id FROM projects WHERE name = 'beacon'")).toHaveLength(0);
    expect(existsSync(join(files, "beacon", ".git"))).toBe(true);
    expect(s.problems).toEqual([]);
  });
});
