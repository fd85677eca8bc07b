import { emit_app_event } from "../kit/app_events";
import { list_projects } from "../data/projects";

/** True for text inputs, text areas, selects and content-editable elements. */
export function is_editable_target(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  if (!(target instanceof HTMLElement)) return false;
  if (typeof target.isContentEditable === "boolean") return target.isContentEditable;
  // Engines without isContentEditable: the nearest contenteditable attribute decides.
  const host = target.closest("[contenteditable]");
  return host !== null && host.getAttribute("contenteditable") !== "false";
}

/** The key of a keyboard event in lower case: the character it types when that is a Latin
 * letter, a digit or a comma (so Dvorak and AZERTY users press what they see), else its
 * physical position (so shortcuts still work on non-Latin layouts). */
export function shortcut_key(event: Pick<KeyboardEvent, "key" | "code">): string {
  const typed = event.key ?? "";
  if (/^[A-Za-z0-9,]$/.test(typed)) return typed.toLowerCase();
  const code = event.code ?? "";
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (code === "Comma") return ",";
  return typed.toLowerCase();
}

export interface ShortcutHandlers {
  onOpenSettings: () => void;
  onJumpToProject: (index: number) => void;
}

function dialog_is_open(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

/** Handles one keydown; exported for the shortcut table's tests. */
export function handle_shortcut(event: KeyboardEvent, handlers: ShortcutHandlers): void {
  if (!(event.metaKey || event.ctrlKey) || event.altKey || event.shiftKey) return;
  const key = shortcut_key(event);
  if (key === "k") {
    event.preventDefault();
    emit_app_event("focus-search");
    return;
  }
  if (dialog_is_open()) return;
  if (key === ",") {
    event.preventDefault();
    handlers.onOpenSettings();
    return;
  }
  if (is_editable_target(event.target)) return;
  if (key === "n") {
    event.preventDefault();
    emit_app_event("new-project");
  } else if (key === "t") {
    event.preventDefault();
    emit_app_event("new-task");
  } else if (key.length === 1 && key >= "1" && key <= "9") {
    event.preventDefault();
    handlers.onJumpToProject(Number(key) - 1);
  }
}

/** Installs the in-app shortcuts on the window; returns the function that removes them. */
export function bind_app_shortcuts(handlers: ShortcutHandlers): () => void {
  const listener = (event: KeyboardEvent) => handle_shortcut(event, handlers);
  window.addEventListener("keydown", listener);
  return () => window.removeEventListener("keydown", listener);
}

/** The id of the project at that place of the most-recently-opened list, or null. */
export async function nth_recent_project_id(index: number): Promise<number | null> {
  try {
    const projects = await list_projects();
    return projects[index]?.id ?? null;
  } catch {
    return null;
  }
}
