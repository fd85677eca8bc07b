// Words that name platform-specific things, kept in one place so another platform's
// build can restore its own.

/** The machine the program runs on, as in "on your computer". */
export const MACHINE_WORD = "computer";

/** The modifier key of the in-app shortcuts, as shown on key caps. */
export const MODIFIER_CAP = "Ctrl";

/** Key-cap text of an in-app shortcut, e.g. "Ctrl+K". */
export function shortcut_cap(key: string): string {
  return `${MODIFIER_CAP}+${key}`;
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

/** Where the API key is kept, as in "Key saved to keyring.". */
export const KEYRING_WORD = "keyring";

/** The key store named in full, as in "Stored in your keyring". */
export const KEYRING_FULL_NAME = "keyring";

/** The file manager, as in "Reveal in file manager"; the project card's button names it. */
export const FILE_MANAGER_WORD = "File manager";

/** The question after a failed editor launch, naming how the editor is installed here. */
export const EDITOR_INSTALL_QUESTION = 'Is the "code" command installed on your PATH?';

/** An example project folder, as placeholders show it. */
export const EXAMPLE_PROJECT_FOLDER = "/home/yourname/path/to/project";
