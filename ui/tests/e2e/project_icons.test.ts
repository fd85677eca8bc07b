import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { open_session, type Session } from "./browser";
import { privacy_chosen } from "../core_process";
import { make_project_folder } from "../support/git_repo";

// A project icon that the folder offers but Chromium cannot draw: the card and the
// project page show the project's initials instead of a broken image with clipped alt text.

let s: Session;
let folder: string;
let project_id: number;

beforeAll(async () => {
  folder = make_project_folder({ "package.json": '{"name":"mossland"}\n', "public/favicon.svg": "<svg this is not an image" }, ["First tiles"]);
  s = await open_session({
    prepare: privacy_chosen(),
  });
  await s.call("plugin:sql|load", { db: "sqlite:tolvane.db" });
  const inserted = await s.call<{ last_insert_id: number }>("plugin:sql|execute", {
    db: "sqlite:tolvane.db",
    query: "INSERT INTO projects (name, type, path, phase) VALUES ($1, 'code', $2, 'prototype')",
    values: ["mossland", folder],
  });
  project_id = inserted.last_insert_id;
});
afterAll(async () => {
  await s?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("an icon that cannot be shown", () => {
  it("falls back to the initials on the card and in the project header", async () => {
    // The folder's file is offered as the icon; only drawing it fails.
    const icon = await s.call<{ data_url: string } | null>("find_project_icon", { path: folder });
    expect(icon?.data_url).toMatch(/^data:image\/svg\+xml/);

    // Count the images that failed to load, so each check waits until the icon was tried.
    await s.context.addInitScript(() => {
      const failed: string[] = [];
      (window as unknown as { failed_images: string[] }).failed_images = failed;
      document.addEventListener("error", (event) => {
        if (event.target instanceof HTMLImageElement) failed.push(event.target.alt);
      }, true);
    });
    const tried = () => s.page.waitForFunction(() => (window as unknown as { failed_images: string[] }).failed_images.length > 0);
    const shows_initials = (root: string) =>
      s.page.waitForFunction((selector) => {
        const box = document.querySelector(selector);
        return box !== null && box.querySelector("img") === null && [...box.querySelectorAll("div")].some((tile) => tile.textContent === "MO");
      }, root, { timeout: 10000 });

    await s.open("/");
    await tried();
    await shows_initials('article[aria-label="mossland project"]');
    expect(await s.page.evaluate(() => (window as unknown as { failed_images: string[] }).failed_images)).toEqual(["mossland icon"]);

    await s.open(`/projects/${project_id}`);
    await tried();
    await shows_initials("main header");
    expect(s.problems.filter((problem) => !/favicon|Failed to load resource/.test(problem))).toEqual([]);
  });
});
