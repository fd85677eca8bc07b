import { useLayoutEffect, useRef } from "react";
import { join_class_names } from "../kit/class_names";

export interface FileCheckIndicatorProps {
  /** When the last successful file check ended (ms since the epoch), or none yet. */
  at: number | null | undefined;
  error: boolean;
  checking?: boolean;
  className?: string;
}

/** Whole seconds from `at` to `clock`, never below 0; null without `at`. */
export function file_check_age(at: number | null | undefined, clock: number): number | null {
  if (at === null || at === undefined || !Number.isFinite(at)) return null;
  return Math.max(0, Math.floor((clock - at) / 1000));
}

export function file_check_text(age: number | null, error: boolean, checking: boolean): string {
  if (checking) return "Checking files…";
  if (error) return "File check unavailable";
  if (age === null) return "Waiting for file check";
  if (age < 60) return `Files checked ${age}s ago`;
  return `Files checked ${Math.floor(age / 60)}m ago`;
}

// One clock for every indicator on the page (a home page shows one per project card): it
// moves every second while the window is visible, and at once when the window gains focus
// or becomes visible again; it stands still while the document is hidden.
const CLOCK_PERIOD_MS = 1000;
let clock = Date.now();
const clock_listeners = new Set<() => void>();
let stop_clock: (() => void) | null = null;

function tick_clock(): void {
  if (typeof document !== "undefined" && document.visibilityState === "hidden") return;
  clock = Date.now();
  for (const listener of [...clock_listeners]) listener();
}

/** Calls `listener` on every tick of the indicators' clock; returns the unsubscribe function.
 * What has to follow a snapshot's age elsewhere on the page ticks with it, so a second
 * costs one timer task and at most one frame. */
export function subscribe_clock(listener: () => void): () => void {
  clock_listeners.add(listener);
  if (!stop_clock) {
    clock = Date.now();
    const timer = setInterval(tick_clock, CLOCK_PERIOD_MS);
    window.addEventListener("focus", tick_clock);
    document.addEventListener("visibilitychange", tick_clock);
    stop_clock = () => {
      clearInterval(timer);
      window.removeEventListener("focus", tick_clock);
      document.removeEventListener("visibilitychange", tick_clock);
    };
  }
  return () => {
    clock_listeners.delete(listener);
    if (clock_listeners.size === 0 && stop_clock) {
      stop_clock();
      stop_clock = null;
    }
  };
}

const STALE_CLASSES = ["text-amber-700", "dark:text-amber-400"];
const FRESH_CLASSES = ["text-muted-foreground"];

/** One status line saying how old the last successful file check is. The clock's ticks
 * write the text and colour straight into the line, so a tick costs no render. */
export function FileCheckIndicator({ at, error, checking = false, className }: FileCheckIndicatorProps) {
  const line = useRef<HTMLSpanElement>(null);
  const text = useRef<HTMLSpanElement>(null);
  const title = at !== null && at !== undefined && Number.isFinite(at) ? new Date(at).toLocaleString() : undefined;

  useLayoutEffect(() => {
    const show = () => {
      const age = file_check_age(at, clock);
      const stale = error || (age !== null && age > 60);
      const next = file_check_text(age, error, checking);
      // The line keeps its one text node, so a tick changes its characters and nothing else.
      const node = text.current?.firstChild;
      if (node instanceof Text) {
        if (node.data !== next) node.data = next;
      } else if (text.current) {
        text.current.textContent = next;
      }
      for (const name of STALE_CLASSES) line.current?.classList.toggle(name, stale);
      for (const name of FRESH_CLASSES) line.current?.classList.toggle(name, !stale);
    };
    const unsubscribe = subscribe_clock(show);
    show();
    return unsubscribe;
  }, [at, error, checking, className]);

  return (
    <span ref={line} title={title} className={join_class_names("inline-flex min-w-0 items-center gap-1.5 text-xs", className)}>
      <span
        aria-hidden="true"
        data-testid="file-check-dot"
        className={join_class_names(
          "h-1.5 w-1.5 shrink-0 rounded-full",
          error ? "bg-amber-500" : checking ? "animate-pulse bg-blue-500" : "bg-current opacity-50",
        )}
      />
      <span ref={text} className="truncate" />
    </span>
  );
}
