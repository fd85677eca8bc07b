/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useRef, useState, type ReactNode } from "react";
import { Button } from "./button";
import { DialogFooter, DialogHeader, DialogTitle, DialogDescription, ModalDialog } from "./modal_dialog";
import type { FocusTarget } from "./focus";

/** What one confirmation asks: the question, and the words of the button that says yes. */
export interface Confirmation {
  title: string;
  question: string;
  confirm_label: string;
  /** Where the focus goes when the answer was yes and the control that asked is gone. */
  returnFocus?: FocusTarget;
}

/**
 * A yes-or-no question asked in the page's own dialog (never the browser's `confirm()`,
 * whose window is titled with the page's address): `ask` opens it and resolves with the
 * answer, true for the confirming button, false for Cancel, Escape or a press outside.
 * Render `dialog` once where the asking component renders.
 */
export function use_confirmation(): { ask: (confirmation: Confirmation) => Promise<boolean>; dialog: ReactNode } {
  const [open, set_open] = useState<Confirmation | null>(null);
  const answer_ref = useRef<((yes: boolean) => void) | null>(null);

  const answer = useCallback((yes: boolean) => {
    const settle = answer_ref.current;
    answer_ref.current = null;
    set_open(null);
    settle?.(yes);
  }, []);

  const ask = useCallback((confirmation: Confirmation) => {
    // A question still open is answered no: only one is asked at a time.
    answer_ref.current?.(false);
    set_open(confirmation);
    return new Promise<boolean>((resolve) => {
      answer_ref.current = resolve;
    });
  }, []);

  const dialog = (
    <ModalDialog
      open={open !== null}
      onOpenChange={(next) => {
        if (!next) answer(false);
      }}
      returnFocus={open?.returnFocus}
      className="max-w-md"
    >
      <DialogHeader>
        <DialogTitle>{open?.title}</DialogTitle>
        <DialogDescription className="pt-1 leading-relaxed">{open?.question}</DialogDescription>
      </DialogHeader>
      <DialogFooter className="pt-3">
        {/* Cancel takes the focus: Enter or Space on an opened question never deletes. */}
        <Button variant="outline" autoFocus onClick={() => answer(false)}>
          Cancel
        </Button>
        <Button variant="destructive" onClick={() => answer(true)}>
          {open?.confirm_label}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );

  return { ask, dialog };
}
