/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { error_text } from "../../../kit/format";
import { join_class_names } from "../../../kit/class_names";

export interface AddBox {
  text: string;
  set_text: (text: string) => void;
  /** "Could not add task: " and the reason of the last failed add, or null. */
  error: string | null;
  /** Titles a failed add held back, the failed one first; the next submit sends them first. */
  held_back: readonly string[];
  /** True from the first title given until every given title was added or held back. */
  adding: boolean;
  /** Whether a submit would add anything. */
  can_submit: boolean;
  /** Gives the box's title (after any held back) to be added and empties the box. */
  submit: () => void;
}

/** The state of a box that adds a task per title. The box empties as a title is given, so the
 * next can be typed while the last is still being written; the titles are added one after
 * another in the order given. Nothing given is dropped: after a failure a lone title goes back
 * into an empty box as typed; otherwise the unsent titles wait for the next submit. */
export function use_add_box(add: (title: string) => Promise<void>): AddBox {
  const [text, set_text] = useState("");
  const [error, set_error] = useState<string | null>(null);
  const [held_back, set_held_back] = useState<readonly string[]>([]);
  const [adding, set_adding] = useState(false);
  const queue = useRef<string[]>([]);
  // What the box holds now, for a failure that ends after the user typed on.
  const text_now = useRef(text);
  // The latest add, so a queue that started under an older one finishes with the new.
  const add_now = useRef(add);
  useLayoutEffect(() => {
    add_now.current = add;
  }, [add]);

  const change_text = useCallback((next: string) => {
    text_now.current = next;
    set_text(next);
  }, []);

  const drain = useCallback(async () => {
    set_adding(true);
    while (queue.current.length > 0) {
      try {
        await add_now.current(queue.current[0]);
        queue.current.shift();
      } catch (reason) {
        const unsent = queue.current.splice(0);
        set_error(`Could not add task: ${error_text(reason)}`);
        if (unsent.length === 1 && text_now.current === "") change_text(unsent[0]);
        else set_held_back(unsent);
      }
    }
    set_adding(false);
  }, [change_text]);

  const titles = [...held_back, text.trim()].filter((title) => title !== "");
  const submit = () => {
    if (titles.length === 0) return;
    set_held_back([]);
    change_text("");
    set_error(null);
    const idle = queue.current.length === 0;
    queue.current.push(...titles);
    if (idle) void drain();
  };

  return { text, set_text: change_text, error, held_back, adding, can_submit: titles.length > 0, submit };
}

/** Under an add box: why the last add failed, and the titles it held back. */
export function AddBoxErrors({ box, className }: { box: AddBox; className?: string }) {
  return (
    <>
      {box.error ? (
        <p role="alert" className={join_class_names("text-destructive", className)}>
          {box.error}
        </p>
      ) : null}
      {box.held_back.length > 0 ? (
        <p className={join_class_names("text-muted-foreground", className)}>Not added yet: {box.held_back.join(", ")}</p>
      ) : null}
    </>
  );
}
