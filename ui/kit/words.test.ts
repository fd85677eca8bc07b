import { describe, expect, it } from "vitest";
import { count_of, join_sentences } from "./words";

describe("count_of", () => {
  it.each([
    [0, "uncommitted file", undefined, "0 uncommitted files"],
    [1, "uncommitted file", undefined, "1 uncommitted file"],
    [2, "uncommitted file", undefined, "2 uncommitted files"],
    [1, "entry", "entries", "1 entry"],
    [3, "entry", "entries", "3 entries"],
    [0, "entry", "entries", "0 entries"],
    [1, "open task", undefined, "1 open task"],
    [12, "open task", undefined, "12 open tasks"],
  ])("%i %s", (count, one, many, expected) => {
    expect(count_of(count, one, many)).toBe(expected);
  });
});

describe("join_sentences", () => {
  it.each([
    ["a sentence from the core keeps its one stop", ["Check failed: Tolvane is not reachable. Check that the program is still running.", "Showing the last one."], "Check failed: Tolvane is not reachable. Check that the program is still running. Showing the last one."],
    ["a clause without a stop gets one", ["Check failed: timed out", "Showing the last one."], "Check failed: timed out. Showing the last one."],
    ["a question keeps its mark", ["Couldn't open VS Code (exit 1)", 'Is the "code" command installed on your PATH?'], 'Couldn\'t open VS Code (exit 1). Is the "code" command installed on your PATH?'],
    ["a stop inside closing quotes counts", ['The file said "done."', "Next"], 'The file said "done." Next.'],
    ["trailing spaces after a stop are dropped", ["Printed.  ", "Showing"], "Printed. Showing."],
    ["an ellipsis ends a sentence", ["Still checking…", "Wait"], "Still checking… Wait."],
    ["empty and missing pieces are left out", ["", null, "One", undefined, "  "], "One."],
    ["nothing gives nothing", [], ""],
  ])("%s", (_name, sentences, expected) => {
    expect(join_sentences(...(sentences as (string | null | undefined)[]))).toBe(expected);
  });
});
