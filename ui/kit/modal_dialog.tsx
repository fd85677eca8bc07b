import {
  createContext,
  useContext,
  useLayoutEffect,
  useId,
  useRef,
  useState,
  type HTMLAttributes,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { join_class_names } from "./class_names";
import { focus_chosen_since, focus_requests, is_rendered, page_heading, return_focus, type FocusTarget } from "./focus";

// Every dialog renders into one container at the end of the body, in the order the
// dialogs opened, so the topmost dialog is the last element with the role "dialog".
const DIALOG_ROOT_ID = "tolvane-dialogs";

function dialog_root(): HTMLElement {
  let root = document.getElementById(DIALOG_ROOT_ID);
  if (!root) {
    root = document.createElement("div");
    root.id = DIALOG_ROOT_ID;
    document.body.appendChild(root);
  }
  return root;
}

export const DialogTitleIdContext = createContext<string | undefined>(undefined);

export interface ModalDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  ariaLabel?: string;
  /** False for a dialog that needs an answer: no close button, and neither Escape nor a
   * press outside asks to close it. */
  dismissible?: boolean;
  /** Where the focus goes on closing when the element that had it before the dialog
   * opened can no longer take it (removed, or turned off); without it, the page's heading. */
  returnFocus?: FocusTarget;
  className?: string;
  children?: ReactNode;
}

/** A modal dialog; it renders nothing while closed and asks its owner to close it. */
export function ModalDialog({ open, ...rest }: ModalDialogProps) {
  if (!open) return null;
  return <DialogPanel {...rest} />;
}

const FIELD_SELECTOR = "input:not([disabled]), textarea:not([disabled]), select:not([disabled])";
const FOCUSABLE_SELECTOR = [
  "button:not([disabled])",
  "input:not([disabled])",
  "textarea:not([disabled])",
  "select:not([disabled])",
  "a[href]",
  "summary",
  '[tabindex="0"]',
].join(", ");

// A summary is a control only as the first one of its disclosure.
function is_disclosure_toggle(element: HTMLElement): boolean {
  const details = element.parentElement;
  return details instanceof HTMLDetailsElement && details.querySelector(":scope > summary") === element;
}

function focusable_elements(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(
    (element) =>
      element.tabIndex >= 0 && (element.localName !== "summary" || is_disclosure_toggle(element)) && is_rendered(element),
  );
}

function is_topmost(panel: HTMLElement): boolean {
  const dialogs = document.querySelectorAll('[role="dialog"]');
  return dialogs[dialogs.length - 1] === panel;
}

/** The open dialog: overlay, panel, focus trap and close requests. */
export function DialogPanel({
  onOpenChange,
  ariaLabel,
  dismissible = true,
  returnFocus,
  className,
  children,
}: Omit<ModalDialogProps, "open">) {
  const panel_ref = useRef<HTMLDivElement>(null);
  const title_id = useId();
  // Taken while rendering, before anything inside the dialog can take the focus.
  const [restore_target] = useState<Element | null>(() => document.activeElement);
  const [opened_at] = useState(focus_requests);
  const close_ref = useRef(onOpenChange);
  const dismissible_ref = useRef(dismissible);
  const return_ref = useRef(returnFocus);
  useLayoutEffect(() => {
    close_ref.current = onOpenChange;
    dismissible_ref.current = dismissible;
    return_ref.current = returnFocus;
  });

  // Before the dialog is first painted: the focus is inside it, and Escape and Tab are
  // handled, from the moment it can be seen.
  useLayoutEffect(() => {
    const panel = panel_ref.current;
    if (!panel) return;
    if (!panel.contains(document.activeElement)) {
      const field = panel.querySelector<HTMLElement>(FIELD_SELECTOR);
      (field ?? panel).focus();
    }

    const on_key_down = (event: KeyboardEvent) => {
      if (!is_topmost(panel)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        if (dismissible_ref.current) close_ref.current(false);
        return;
      }
      if (event.key !== "Tab") return;
      const elements = focusable_elements(panel);
      if (elements.length === 0) {
        event.preventDefault();
        panel.focus();
        return;
      }
      const first = elements[0];
      const last = elements[elements.length - 1];
      const active = document.activeElement;
      const on_panel = active === panel || !panel.contains(active);
      if (event.shiftKey) {
        if (active === first || on_panel) {
          event.preventDefault();
          last.focus();
        }
      } else if (active === last || on_panel) {
        event.preventDefault();
        first.focus();
      }
    };
    window.addEventListener("keydown", on_key_down);
    return () => {
      window.removeEventListener("keydown", on_key_down);
      // Back to the element that opened the dialog; when it is gone, or goes once the
      // dialog's result is shown, to the owner's choice or the page's heading. An action
      // of the dialog that chose where the focus goes (a new item, another page) keeps it.
      if (focus_chosen_since(opened_at)) return;
      return_focus(restore_target instanceof HTMLElement ? restore_target : null, return_ref.current, page_heading);
    };
  }, [restore_target, opened_at]);

  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm"
      onMouseDown={(event) => {
        if (dismissible && event.target === event.currentTarget) onOpenChange(false);
      }}
    >
      <div
        ref={panel_ref}
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        aria-labelledby={ariaLabel ? undefined : title_id}
        tabIndex={-1}
        className={join_class_names(
          "relative mx-4 max-h-[90vh] w-full max-w-lg overflow-y-auto rounded-lg border border-border bg-card text-card-foreground shadow-lg outline-none",
          className,
        )}
      >
        <DialogTitleIdContext.Provider value={title_id}>{children}</DialogTitleIdContext.Provider>
        {dismissible ? (
          <button
            type="button"
            aria-label="Close"
            onClick={() => onOpenChange(false)}
            className="absolute right-3 top-3 inline-flex h-7 w-7 cursor-pointer items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        ) : null}
      </div>
    </div>,
    dialog_root(),
  );
}

type DivProps = HTMLAttributes<HTMLDivElement>;

export function DialogHeader({ className, ...rest }: DivProps) {
  return <div className={join_class_names("flex flex-col gap-1.5 p-5 pb-2", className)} {...rest} />;
}

export function DialogTitle({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  const id = useContext(DialogTitleIdContext);
  return <h2 id={id} className={join_class_names("pr-8 text-lg font-semibold leading-none", className)} {...rest} />;
}

export function DialogDescription({ className, ...rest }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={join_class_names("text-sm text-muted-foreground", className)} {...rest} />;
}

export function DialogBody({ className, ...rest }: DivProps) {
  return <div className={join_class_names("p-5 pt-2", className)} {...rest} />;
}

export function DialogFooter({ className, ...rest }: DivProps) {
  return <div className={join_class_names("flex flex-col-reverse gap-2 p-5 pt-2 sm:flex-row sm:justify-end", className)} {...rest} />;
}
