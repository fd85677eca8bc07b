import { describe, expect, it } from "vitest";
import { parse_projectbase, type ProjectbaseFields } from "./projectbase";

const none: ProjectbaseFields = { one_liner: null, phase: null, north_star: null, current_focus: null };
const doc = (...lines: string[]) => lines.join("\n");

describe("parse_projectbase", () => {
  it.each<[string, string, Partial<ProjectbaseFields>]>([
    [
      "headings written in other ways",
      doc("## one_liner", "A parser", "## North-Star", "Parse all", "## Current   Focus   ", "Errors"),
      { one_liner: "A parser", north_star: "Parse all", current_focus: "Errors" },
    ],
    [
      "a heading ending in a colon, two hashes and a word, three hashes",
      doc("## Current focus:", "x", "##Phase", "mvp", "### Phase", "mvp"),
      {},
    ],
    ["a phase whose first word is MVP", doc("## Phase", "MVP and then some"), { phase: "mvp" }],
    ["Beta as phase", doc("## Phase", "Beta"), {}],
    ["a bold phase", doc("## Phase", "**mvp**"), {}],
    ["a phase with a full stop", doc("## Phase", "mvp."), {}],
    ["a body of blank lines", doc("## One-liner", "", "   ", ""), {}],
    ["a body of several lines keeps its inner breaks", doc("## North Star", "", "  First", "", "Second  ", ""), { north_star: "First\n\nSecond" }],
    [
      "text before the first heading and ignored sections",
      doc("One-liner: not this", "# Atlas", "## Notes", "## One-liner inside notes", "## Blockers", "None"),
      {},
    ],
    ["carriage returns", "## One-liner\r\nA parser\r\n## Phase\r\nlaunched\r\n", { one_liner: "A parser", phase: "launched" }],
    ["the second of two sections wins", doc("## North Star", "First", "## North Star", "Second"), { north_star: "Second" }],
    ["an empty second section keeps the first", doc("## North Star", "First", "## North Star", " "), { north_star: "First" }],
    ["a later invalid phase keeps a valid one", doc("## Phase", "prototype", "## Phase", "someday"), { phase: "prototype" }],
    ["a heading named like an object property", doc("## Constructor", "x", "## toString", "y"), {}],
    ["a heading of white space only starts an ignored section", doc("## One-liner", "A", "##   ", "B"), { one_liner: "A" }],
    ["an empty text", "", {}],
  ])("%s", (_name, text, expected) => {
    expect(parse_projectbase(text)).toEqual({ ...none, ...expected });
  });
});
