// Whether the program looks for an update when it opens. Only "off" turns it off; a
// missing or unreadable value counts as on.
export const AUTO_UPDATES_KEY = "tolvane:auto-updates";

export function auto_updates_enabled(): boolean {
  try {
    return localStorage.getItem(AUTO_UPDATES_KEY) !== "off";
  } catch {
    return true;
  }
}

export function store_auto_updates(enabled: boolean): void {
  try {
    localStorage.setItem(AUTO_UPDATES_KEY, enabled ? "on" : "off");
  } catch {
    // Without storage the choice lasts for this session only.
  }
}
