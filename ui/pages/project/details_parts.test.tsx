import { afterEach, describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { FocusStaleBadge } from "./details_parts";
import { stamp_focus_updated } from "./focus_stamp";

const DAY_MS = 86_400_000;

afterEach(() => localStorage.clear());

describe("FocusStaleBadge", () => {
  it("follows a saved edit at once, without its page rendering again", () => {
    stamp_focus_updated(3, new Date(Date.now() - 20 * DAY_MS));
    stamp_focus_updated(4, new Date(Date.now() - 20 * DAY_MS));
    render(
      <>
        <FocusStaleBadge projectId={3} />
        <FocusStaleBadge projectId={4} />
      </>,
    );
    expect(screen.getAllByText("edited 20d ago · still accurate?")).toHaveLength(2);
    act(() => stamp_focus_updated(3));
    expect(screen.getByText("edited today")).toBeInTheDocument();
    // Another project's badge keeps its own stamp.
    expect(screen.getByText("edited 20d ago · still accurate?")).toBeInTheDocument();
  });

  it("shows nothing until the focus was edited here", () => {
    const { container } = render(<FocusStaleBadge projectId={5} />);
    expect(container).toBeEmptyDOMElement();
    act(() => stamp_focus_updated(5));
    expect(screen.getByText("edited today")).toBeInTheDocument();
  });
});
