import { invoke } from "../bridge";

export interface Privacy {
  assistant_history: boolean;
  ai_requests: boolean;
  welcome_seen: boolean;
}

/** The window event of every stored change of the privacy preferences. */
export const PRIVACY_CHANGED = "tolvane:privacy-changed";

export const get_privacy = () => invoke<Privacy>("get_privacy");

/** Stores the preferences; once they are stored, says so to the window (PRIVACY_CHANGED). */
export async function set_privacy(preferences: Privacy): Promise<null> {
  const stored = await invoke<null>("set_privacy", { preferences });
  window.dispatchEvent(new Event(PRIVACY_CHANGED));
  return stored;
}
