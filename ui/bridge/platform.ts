// Words that name platform-specific things, kept in one place so another platform's
// build can restore its own.

import { host_kind } from "./bridge";

/** The machine the program runs on, as in "on your computer". */
export const MACHINE_WORD = "computer";

/** The modifier key of the in-app shortcuts, as shown on key caps. */
export const MODIFIER_CAP = "Ctrl";

/** Key-cap text of an in-app shortcut, e.g. "Ctrl+K". */
export function shortcut_cap(key: string): string {
  return `${MODIFIER_CAP}+${key}`;
}

/** Keys whose shortcut a browser keeps for itself (a new window, a new tab) before the page
 * sees it: they work in the desktop window only. */
const BROWSER_KEPT_KEYS: ReadonlySet<string> = new Set(["N", "T"]);

/** The key cap to show as the hint of an in-app shortcut, or null where pressing it would
 * not reach the page (Ctrl+N and Ctrl+T in a browser). */
export function shortcut_hint(key: string): string | null {
  if (host_kind() === "browser" && BROWSER_KEPT_KEYS.has(key.toUpperCase())) return null;
  return shortcut_cap(key);
}

/** How the pieces of an accelerator are shown. */
export const ACCELERATOR_CAPS: Record<string, string> = {
  CommandOrControl: "Ctrl",
  Cmd: "Ctrl",
  Command: "Ctrl",
  Control: "Ctrl",
  Ctrl: "Ctrl",
  Alt: "Alt",
  Option: "Alt",
  Shift: "Shift",
};

/** What the System theme follows. */
export const SYSTEM_APPEARANCE_WORDS = "your desktop's light/dark setting";

/** Where the API key is kept, with its article, as in "Key saved to your keyring.". */
export const KEYRING_WORD = "your keyring";

/** The key store named in full, as in "Stored in your keyring". */
export const KEYRING_FULL_NAME = "keyring";

/** The host that shows file dialogs and holds the global hotkey, as in "File dialogs
 * need the desktop window". */
export const DESKTOP_WINDOW_WORDS = "the desktop window";
/** The file manager, as in "Reveal in file manager"; the project card's button names it. */
export const FILE_MANAGER_WORD = "File manager";

/** The question after a failed editor launch, naming how the editor is installed here. */
export const EDITOR_INSTALL_QUESTION = 'Is the "code" command installed on your PATH?';

/** An example project folder, as placeholders show it. */
export const EXAMPLE_PROJECT_FOLDER = "/home/yourname/path/to/project";
