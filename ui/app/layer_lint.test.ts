import { describe, expect, it } from "vitest";
import { ESLint } from "eslint";
import path from "node:path";

// The layer rule as ESLint applies it to a file of each folder: every way one module can
// name another, towards each folder above it (refused) and each folder at or below it
// (allowed).
const LAYERS = [["kit"], ["bridge"], ["data"], ["ai", "intake", "review", "history"], ["pages"], ["app"]];
const ui = `${path.resolve(__dirname, "..")}/`;
const eslint = new ESLint({ cwd: ui });

const FORMS: [string, (target: string) => string][] = [
  ["a static import", (target) => `import { x } from "${target}";\nexport const y = x;`],
  ["a type import", (target) => `import type { X } from "${target}";\nexport type Y = X;`],
  ["a re-export", (target) => `export { x } from "${target}";`],
  ["a dynamic import()", (target) => `export const load = () => import("${target}");`],
  ["a dynamic import() of a template", (target) => `export const load = () => import(\`${target}\`);`],
  ["a type's import()", (target) => `export type Y = typeof import("${target}");`],
  ["an import-equals require", (target) => `import x = require("${target}");\nexport const y = x;`],
];

const level_of = (folder: string) => LAYERS.findIndex((folders) => folders.includes(folder));
const cases = LAYERS.flat().flatMap((from) =>
  LAYERS.flat()
    .filter((to) => to !== from)
    .flatMap((to) =>
      FORMS.map(([form, write]) => ({ from, to, form, code: write(`../${to}/thing`), refused: level_of(to) > level_of(from) })),
    ),
);

async function layer_messages(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${ui}${file}` });
  return result.messages.filter((message) => /sits below/.test(message.message)).map((message) => message.message);
}

describe("the layer rule", () => {
  it("refuses every form of naming a higher folder, and no form of naming a lower or equal one", async () => {
    const wrong: string[] = [];
    for (const { from, to, form, code, refused } of cases) {
      const messages = await layer_messages(`${from}/module.ts`, code);
      if ((messages.length > 0) !== refused) wrong.push(`${from} → ${to}, ${form}: ${refused ? "allowed" : "refused"}`);
    }
    expect(wrong).toEqual([]);
  }, 120_000);

  it("says which layers the file sits below, and leaves tests free to reach up", async () => {
    expect(await layer_messages("data/nested/module.ts", 'export const load = () => import("../../pages/project/page");')).toEqual([
      "data sits below ai, intake, review, history, pages, app: import only from the same layer or a lower one (kit < bridge < data < features < pages < app).",
    ]);
    expect(await layer_messages("data/module.test.ts", 'export const load = () => import("../pages/project/page");')).toEqual([]);
  });
});
