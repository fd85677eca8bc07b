// The colour theme: System, Light or Dark, kept in local storage and applied as the
// class "dark" on the root element. System follows the desktop's dark preference.

export type ThemeMode = "system" | "light" | "dark";

const THEME_KEY = "tolvane:theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

const theme_listeners = new Set<() => void>();
let watching = false;

function dark_query(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

export function system_prefers_dark(): boolean {
  return dark_query()?.matches ?? false;
}

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function read_theme(): ThemeMode {
  const value = stored(THEME_KEY);
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function resolve_theme(): "light" | "dark" {
  const mode = read_theme();
  if (mode === "system") return system_prefers_dark() ? "dark" : "light";
  return mode;
}

export function apply_theme(): void {
  document.documentElement.classList.toggle("dark", resolve_theme() === "dark");
}

function notify_theme_listeners(): void {
  for (const listener of [...theme_listeners]) listener();
}

export function set_theme(mode: ThemeMode): void {
  try {
    if (mode === "system") localStorage.removeItem(THEME_KEY);
    else localStorage.setItem(THEME_KEY, mode);
  } catch {
    // Without storage the choice lasts until the page reloads.
  }
  apply_theme();
  notify_theme_listeners();
}

export function subscribe_theme_changes(listener: () => void): () => void {
  theme_listeners.add(listener);
  return () => {
    theme_listeners.delete(listener);
  };
}

/** Follows the desktop's light/dark preference while the theme is System; once per page. */
export function watch_system_theme(): void {
  if (watching) return;
  const query = dark_query();
  if (!query) return;
  watching = true;
  query.addEventListener("change", () => {
    if (read_theme() !== "system") return;
    apply_theme();
    notify_theme_listeners();
  });
}
