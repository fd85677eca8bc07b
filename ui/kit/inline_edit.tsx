import { useEffect, useRef, useState, type KeyboardEvent } from "react";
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
}: InlineEditProps) {
  const [editing, set_editing] = useState(false);
  const [text, set_text] = useState(value ?? "");
  const field_ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  // Escape and Enter leave the editing state before the field's blur arrives.
  const settled = useRef(false);

  useEffect(() => {
    if (!editing) return;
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

  const on_key_down = (event: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    } else if (event.key === "Enter" && !(multiline && event.shiftKey) && !is_composing(event)) {
      event.preventDefault();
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
    };
    return multiline ? (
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
  }

  const empty = value === null || value === undefined || value.trim() === "";
  return (
    // Left-aligned as the page is, but ordered in the text's own direction, so a Hebrew or
    // Arabic value keeps its closing "?" at its end.
    <button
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
