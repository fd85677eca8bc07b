import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { TaskRecord } from "../../../data/records";
import { insert_manual_time_entry } from "../../../data/time_log";
import { task_record } from "../../../tests/support/records";
import { TaskRow } from "./task_row";
import { LogTimeDialog } from "./log_time_dialog";

vi.mock("../../../data/time_log", async (original) => ({
  ...(await original<typeof import("../../../data/time_log")>()),
  insert_manual_time_entry: vi.fn(),
}));

// What the browser's date field reports for what was typed. A text that is no date (the
// 30th of February) leaves the field's value empty and marks it as bad input, which jsdom
// cannot type; the field is given that verdict here as Chromium gives it.
type Typed = { label: string; value: string; bad_input?: boolean };
const TYPED: Record<string, Typed> = {
  feb30: { label: "02/30/2027", value: "", bad_input: true },
  year1: { label: "0001-01-01", value: "0001-01-01" },
  year275760: { label: "275760-01-01", value: "275760-01-01" },
  before1970: { label: "1969-12-31", value: "1969-12-31" },
  first: { label: "1970-01-01", value: "1970-01-01" },
  last: { label: "9999-12-31", value: "9999-12-31" },
};

/** The field as the browser leaves it after `typed`: by keys (each key sent before the field
 * changes), or at once, as a choice in the calendar or a paste makes it. */
function type_into(input: HTMLElement, typed: Typed, by_keys = true) {
  Object.defineProperty(input, "validity", { configurable: true, get: () => ({ badInput: typed.bad_input === true, valid: !typed.bad_input }) });
  if (by_keys) fireEvent.keyDown(input, { key: "2" });
  fireEvent.change(input, { target: { value: typed.value } });
}

function show_row(fields: Partial<TaskRecord>) {
  const onUpdate = vi.fn();
  const task = task_record(7, { title: "Ship it", ...fields });
  render(<TaskRow task={task} onUpdate={onUpdate} onDelete={vi.fn()} />);
  return { onUpdate, input: screen.getByLabelText("Due date") };
}

const NOT_A_DATE = "That is not a calendar date, so the due date stays 2027-03-01.";
const OUT_OF_RANGE = "Only dates from 1970 to 9999 are taken, so the due date stays 2027-03-01.";

describe("the due date field", () => {
  it.each([
    [TYPED.feb30, NOT_A_DATE],
    [TYPED.year1, OUT_OF_RANGE],
    [TYPED.year275760, OUT_OF_RANGE],
    [TYPED.before1970, OUT_OF_RANGE],
    [TYPED.first, null],
    [TYPED.last, null],
  ].map(([typed, refusal]) => [(typed as Typed).label, typed as Typed, refusal as string | null] as const))("typed as %s", (_label, typed, refusal) => {
    const { onUpdate, input } = show_row({ due_date: "2027-03-01" });
    type_into(input, typed);
    // A date typed digit by digit passes through other dates and refused years: nothing is
    // saved or said before the field is left.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(onUpdate).not.toHaveBeenCalled();
    fireEvent.blur(input);
    if (refusal === null) {
      expect(onUpdate).toHaveBeenCalledExactlyOnceWith(7, { due_date: typed.value });
      expect(screen.queryByRole("alert")).toBeNull();
      expect(input).not.toHaveAttribute("aria-invalid", "true");
    } else {
      expect(onUpdate).not.toHaveBeenCalled();
      expect(screen.getByRole("alert")).toHaveTextContent(refusal);
      expect(input).toHaveAttribute("aria-invalid", "true");
      // What was typed stays in the field, to be corrected.
      expect(input).toHaveValue(typed.value);
    }
  });

  it("says when nothing is stored, follows what is typed next, and saves a date once the field is left", () => {
    const { onUpdate, input } = show_row({ due_date: null });
    type_into(input, TYPED.year1);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByRole("alert")).toHaveTextContent("Only dates from 1970 to 9999 are taken, so no due date is set.");
    type_into(input, TYPED.feb30);
    expect(screen.getByRole("alert")).toHaveTextContent("That is not a calendar date, so no due date is set.");
    type_into(input, { label: "2027-02-28", value: "2027-02-28" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(onUpdate).not.toHaveBeenCalled();
    fireEvent.blur(input);
    expect(onUpdate).toHaveBeenCalledExactlyOnceWith(7, { due_date: "2027-02-28" });
  });

  it("saves a date chosen in the calendar at once, refuses one out of range at once, and writes null when cleared", () => {
    const { onUpdate, input } = show_row({ due_date: "2027-03-01" });
    type_into(input, { label: "2027-04-02", value: "2027-04-02" }, false);
    expect(onUpdate).toHaveBeenLastCalledWith(7, { due_date: "2027-04-02" });
    type_into(input, TYPED.year275760, false);
    expect(screen.getByRole("alert")).toHaveTextContent(OUT_OF_RANGE);
    type_into(input, { label: "(cleared)", value: "" }, false);
    expect(onUpdate).toHaveBeenLastCalledWith(7, { due_date: null });
    expect(onUpdate).toHaveBeenCalledTimes(2);
  });
});

describe("the log-time dialog's date", () => {
  beforeEach(() => {
    vi.mocked(insert_manual_time_entry).mockReset().mockResolvedValue({} as never);
  });

  it.each([
    [TYPED.feb30, "That is not a calendar date, so no time was logged."],
    [TYPED.year1, "Only dates from 1970 to 9999 are taken, so no time was logged."],
    [TYPED.year275760, "Only dates from 1970 to 9999 are taken, so no time was logged."],
    [TYPED.before1970, "Only dates from 1970 to 9999 are taken, so no time was logged."],
    [TYPED.first, null],
    [TYPED.last, null],
  ].map(([typed, refusal]) => [(typed as Typed).label, typed as Typed, refusal as string | null] as const))("typed as %s", async (_label, typed, refusal) => {
    const onLogged = vi.fn();
    render(<LogTimeDialog open onOpenChange={vi.fn()} task={task_record(7, { title: "Ship it" })} onLogged={onLogged} />);
    fireEvent.change(screen.getByLabelText("Minutes"), { target: { value: "30" } });
    type_into(screen.getByLabelText("Date"), typed);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Log time" })));
    if (refusal === null) {
      expect(insert_manual_time_entry).toHaveBeenCalledOnce();
      const end = vi.mocked(insert_manual_time_entry).mock.calls[0][3]!;
      expect([end.getFullYear(), end.getMonth(), end.getDate(), end.getHours()]).toEqual(
        typed.value === "1970-01-01" ? [1970, 0, 1, 17] : [9999, 11, 31, 17],
      );
      expect(onLogged).toHaveBeenCalledOnce();
    } else {
      expect(screen.getByRole("alert")).toHaveTextContent(refusal);
      expect(screen.getByLabelText("Date")).toHaveAccessibleDescription(refusal);
      expect(insert_manual_time_entry).not.toHaveBeenCalled();
    }
  });
});
