import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DialogTitle, ModalDialog } from "./modal_dialog";

function Dialog({ title, onClose, children }: { title: string; onClose: () => void; children?: React.ReactNode }) {
  return (
    <ModalDialog open onOpenChange={(open) => !open && onClose()}>
      <DialogTitle>{title}</DialogTitle>
      {children}
    </ModalDialog>
  );
}

describe("ModalDialog", () => {
  it("renders nothing while closed", () => {
    render(
      <ModalDialog open={false} onOpenChange={() => undefined}>
        <DialogTitle>Hidden</DialogTitle>
      </ModalDialog>,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is labelled by its title, or by ariaLabel when given", () => {
    render(
      <>
        <Dialog title="Pick up where you left off" onClose={() => undefined} />
        <ModalDialog open onOpenChange={() => undefined} ariaLabel="Named">
          <DialogTitle>Other</DialogTitle>
        </ModalDialog>
      </>,
    );
    expect(screen.getByRole("dialog", { name: "Pick up where you left off" })).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("dialog", { name: "Named" })).toBeInTheDocument();
  });

  it("handles Escape from the moment it is in the page, before React's later effects have run", async () => {
    // Rendered outside act, as a request that opens a dialog renders it: the Escape is
    // pressed as soon as the dialog is in the document.
    const acting = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    try {
      const onClose = vi.fn();
      const seen = new Promise<{ focused: boolean }>((resolve) => {
        const observer = new MutationObserver(() => {
          const dialog = document.querySelector('[role="dialog"]');
          if (!dialog) return;
          observer.disconnect();
          const focused = dialog.contains(document.activeElement);
          fireEvent.keyDown(window, { key: "Escape" });
          resolve({ focused });
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      root.render(
        <Dialog title="Quick" onClose={onClose}>
          <input aria-label="name" />
        </Dialog>,
      );
      expect(await seen).toEqual({ focused: true });
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      root.unmount();
      host.remove();
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = acting;
    }
  });

  it("focuses the first enabled field, else the panel", () => {
    const { unmount } = render(
      <Dialog title="Fields" onClose={() => undefined}>
        <input aria-label="disabled" disabled />
        <button type="button">A button</button>
        <textarea aria-label="notes" />
      </Dialog>,
    );
    expect(screen.getByLabelText("notes")).toHaveFocus();
    unmount();
    render(
      <Dialog title="No fields" onClose={() => undefined}>
        <button type="button">Only a button</button>
      </Dialog>,
    );
    expect(screen.getByRole("dialog")).toHaveFocus();
  });

  it("lets only the topmost of two dialogs handle Escape and Tab", async () => {
    const user = userEvent.setup();
    const closed: string[] = [];
    render(
      <>
        <Dialog title="Below" onClose={() => closed.push("below")}>
          <input aria-label="below field" />
        </Dialog>
        <Dialog title="Above" onClose={() => closed.push("above")}>
          <input aria-label="above field" />
          <button type="button">Above action</button>
        </Dialog>
      </>,
    );
    const above = screen.getByRole("dialog", { name: "Above" });
    screen.getByLabelText("above field").focus();
    await user.keyboard("{Escape}");
    expect(closed).toEqual(["above"]);

    // Tab from the last control wraps to the first of the topmost dialog only: the
    // controls are the field, the action and the close button, in that order.
    const close = screen.getAllByRole("button", { name: "Close" })[1];
    close.focus();
    await user.tab();
    expect(screen.getByLabelText("above field")).toHaveFocus();
    await user.tab({ shift: true });
    expect(close).toHaveFocus();
    expect(above.contains(document.activeElement)).toBe(true);
  });

  it("keeps the focus on the panel when nothing in it can take it", () => {
    render(
      <Dialog title="Empty" onClose={() => undefined}>
        <button type="button" disabled>
          Off
        </button>
      </Dialog>,
    );
    // The close button is the one control; hide it to leave none.
    screen.getByRole("button", { name: "Close" }).style.display = "none";
    const panel = screen.getByRole("dialog");
    fireEvent.keyDown(window, { key: "Tab" });
    expect(panel).toHaveFocus();
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(panel).toHaveFocus();
  });

  it("closes on a mouse-down on the overlay, not on one that starts in the panel", () => {
    const onClose = vi.fn();
    render(<Dialog title="Overlay" onClose={onClose} />);
    const panel = screen.getByRole("dialog");
    const overlay = panel.parentElement!;
    fireEvent.mouseDown(panel);
    fireEvent.mouseUp(overlay);
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes with its Close button and gives the focus back", async () => {
    const user = userEvent.setup();
    function Owner() {
      const [open, set_open] = useState(false);
      return (
        <>
          <button type="button" onClick={() => set_open(true)}>
            Open
          </button>
          <ModalDialog open={open} onOpenChange={set_open}>
            <DialogTitle>Owned</DialogTitle>
            <input aria-label="inside" />
          </ModalDialog>
        </>
      );
    }
    render(<Owner />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    expect(screen.getByLabelText("inside")).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });

  it("takes a disclosure's summary into the Tab cycle", async () => {
    const user = userEvent.setup();
    render(
      <Dialog title="Disclosure" onClose={() => undefined}>
        <details>
          <summary>View the full outgoing context</summary>
          <pre>text</pre>
        </details>
        <button type="button">Send</button>
      </Dialog>,
    );
    const summary = screen.getByText("View the full outgoing context");
    // From the panel Tab goes to the summary first, and Shift+Tab from it wraps to the last control.
    expect(screen.getByRole("dialog")).toHaveFocus();
    await user.tab();
    expect(summary).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Close" })).toHaveFocus();
    await user.tab();
    expect(summary).toHaveFocus();
  });

  describe("gives the focus back on closing", () => {
    // The opener's action removes the opener itself, as an import removes the button that
    // offered it; the page has a heading, as every page does.
    function Owner({ returnFocus }: { returnFocus?: () => HTMLElement | null }) {
      const [open, set_open] = useState(false);
      const [offered, set_offered] = useState(true);
      return (
        <main>
          <h1 tabIndex={-1}>Page heading</h1>
          {offered ? (
            <button type="button" onClick={() => set_open(true)}>
              Import
            </button>
          ) : null}
          <button type="button">Next control</button>
          <ModalDialog open={open} onOpenChange={set_open} returnFocus={returnFocus}>
            <DialogTitle>Importing</DialogTitle>
            <button
              type="button"
              onClick={() => {
                set_offered(false);
                set_open(false);
              }}
            >
              Done
            </button>
          </ModalDialog>
        </main>
      );
    }

    it.each([
      ["the page's heading without a choice of the owner", undefined, "Page heading"],
      ["the owner's choice", () => screen.getByRole("button", { name: "Next control" }), "Next control"],
    ])("to %s when the opener is gone", async (_, returnFocus, expected) => {
      const user = userEvent.setup();
      render(<Owner returnFocus={returnFocus} />);
      await user.click(screen.getByRole("button", { name: "Import" }));
      await user.click(screen.getByRole("button", { name: "Done" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(screen.getByText(expected)).toHaveFocus();
    });

    it("to the page's heading when nothing had the focus before it opened", () => {
      render(
        <main>
          <h1 tabIndex={-1}>Workspace</h1>
        </main>,
      );
      const { rerender } = render(<Dialog title="Welcome" onClose={() => undefined} />);
      expect(document.activeElement).toBe(screen.getByRole("dialog"));
      rerender(<></>);
      expect(screen.getByText("Workspace")).toHaveFocus();
    });
  });

  it("in its non-dismissible form ignores Escape and the overlay, has no Close button, and still traps Tab", async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    render(
      <ModalDialog open onOpenChange={onOpenChange} dismissible={false}>
        <DialogTitle>Needs an answer</DialogTitle>
        <button type="button">First</button>
        <button type="button">Last</button>
      </ModalDialog>,
    );
    const panel = screen.getByRole("dialog", { name: "Needs an answer" });
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    await user.keyboard("{Escape}");
    fireEvent.mouseDown(panel.parentElement!);
    expect(onOpenChange).not.toHaveBeenCalled();
    screen.getByRole("button", { name: "Last" }).focus();
    await user.tab();
    expect(screen.getByRole("button", { name: "First" })).toHaveFocus();
  });
});
