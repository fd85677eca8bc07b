import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { join_class_names } from "./class_names";
import { Textarea } from "./textarea";

export interface InlineEditProps {
  value: string | null | undefined;
  placeholder?: string;
  onSave: (value: string | null) => void | Promise<void>;
  multiline?: boolean;
  className?: string;
  inputClassName?: string;
  emptyClassName?: string;
  ariaLabel?: string;
  /** Multi-line only: Enter adds a line and Ctrl+Enter (or Cmd+Enter) saves, so a long
   * text is written without closing the field at every line. */
  enterAddsLine?: boolean;
  /** A line under the field while it is edited, saying how to save. */
  hint?: string;
}

/** True while an input method is composing: its Enter picks a candidate, it does not save. */
export function is_composing(event: KeyboardEvent<HTMLElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

/** Text shown as a button that turns into a field on click and saves on leaving. */
export function InlineEdit({
  value,
  placeholder = "Click to add…",
  onSave,
  multiline = false,
  className,
  inputClassName,
  emptyClassName,
  ariaLabel,
  enterAddsLine = false,
  hint,
}: InlineEditProps) {
  const [editing, set_editing] = useState(false);
  const [text, set_text] = useState(value ?? "");
  const field_ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const display_ref = useRef<HTMLButtonElement>(null);
  const hint_id = useId();
  // Escape and Enter leave the editing state before the field's blur arrives.
  const settled = useRef(false);
  // A field left with a key gives the focus back to the text it edited; one left by moving
  // the focus elsewhere leaves it there.
  const refocus = useRef(false);

  useEffect(() => {
    if (!editing) {
      if (refocus.current) display_ref.current?.focus();
      refocus.current = false;
      return;
    }
    settled.current = false;
    field_ref.current?.focus();
    field_ref.current?.select();
  }, [editing]);

  const save = () => {
    if (settled.current) return;
    settled.current = true;
    const trimmed = text.trim();
    const next = trimmed === "" ? null : trimmed;
    const current = value ?? null;
    // The save starts before the field closes, so a write it makes is on its way before
    // the page re-renders.
    try {
      if (next !== current) void onSave(next);
    } finally {
      set_editing(false);
    }
  };

  const cancel = () => {
    settled.current = true;
    set_text(value ?? "");
    set_editing(false);
  };

  const saves_on_enter = (event: KeyboardEvent<HTMLElement>) => {
    if (!multiline) return true;
    if (enterAddsLine) return event.ctrlKey || event.metaKey;
    return !event.shiftKey;
  };

  const on_key_down = (event: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      refocus.current = true;
      cancel();
    } else if (event.key === "Enter" && saves_on_enter(event) && !is_composing(event)) {
      event.preventDefault();
      refocus.current = true;
      save();
    }
  };

  if (editing) {
    const shared = {
      // The text's own script sets its direction, typed or shown (see the button below).
      dir: "auto",
      value: text,
      "aria-label": ariaLabel,
      onChange: (event: { target: { value: string } }) => set_text(event.target.value),
      onBlur: save,
      onKeyDown: on_key_down,
      "aria-describedby": hint ? hint_id : undefined,
    };
    const field = multiline ? (
      <Textarea ref={field_ref} rows={3} className={join_class_names("resize-none", inputClassName)} {...shared} />
    ) : (
      <input
        ref={field_ref}
        className={join_class_names(
          "h-8 w-full rounded-md border border-input bg-transparent px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
          inputClassName,
        )}
        {...shared}
      />
    );
    if (!hint) return field;
    return (
      <div>
        {field}
        <p id={hint_id} className="mt-1 text-[11px] text-muted-foreground">
          {hint}
        </p>
      </div>
    );
  }

  const empty = value === null || value === undefined || value.trim() === "";
  return (
    // Left-aligned as the page is, but ordered in the text's own direction, so a Hebrew or
    // Arabic value keeps its closing "?" at its end.
    <button
      ref={display_ref}
      type="button"
      dir={empty ? undefined : "auto"}
      aria-label={ariaLabel}
      onClick={() => {
        set_text(value ?? "");
        set_editing(true);
      }}
      className={join_class_names(
        "w-full cursor-text whitespace-pre-wrap rounded-md text-left",
        className,
        empty && "italic text-muted-foreground",
        empty && emptyClassName,
      )}
    >
      {empty ? placeholder : value}
    </button>
  );
}
