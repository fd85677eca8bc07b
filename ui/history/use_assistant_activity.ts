/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  get_assistant_activity,
  type AssistantActivity,
  type AssistantEntry,
  type SessionSummary,
} from "../bridge/commands/assistant_sessions";
import { error_text } from "../kit/format";
import { same_list, use_visible_interval } from "../review/polling";

// The project's local assistant history as the viewer shows it: polled every 5 seconds
// while a view of it is on screen and the window is visible, following the newest
// conversation or the one the user chose.

export const ASSISTANT_ACTIVITY_PERIOD_MS = 5_000;

/** "latest" follows the newest conversation; anything else is a session id. */
export type AssistantSelection = "latest" | (string & {});

export interface AssistantActivityState {
  data: AssistantActivity | null;
  error: string | null;
  checking: boolean;
  selection: AssistantSelection;
  /** Switches the conversation ("latest" or a session id); what is shown clears until it answers. */
  select: (choice: AssistantSelection) => void;
  /** Asks at once, unless disabled or a request is in flight. */
  refresh: () => void;
}

interface Shown {
  /** The project path `data` and `error` belong to. */
  owner: string | null;
  data: AssistantActivity | null;
  error: string | null;
}

const NOTHING_SHOWN: Shown = { owner: null, data: null, error: null };

function same_entry(a: AssistantEntry, b: AssistantEntry): boolean {
  return a.id === b.id && a.kind === b.kind && a.title === b.title && a.text === b.text && a.status === b.status && a.timestamp === b.timestamp;
}

function same_session(a: SessionSummary, b: SessionSummary): boolean {
  return a.id === b.id && a.provider === b.provider && a.source === b.source && a.started_at === b.started_at && a.modified_at_ms === b.modified_at_ms;
}

/** The new result, reusing the previous one's unchanged entries, sessions and lists, so
 * that a poll which found nothing new leaves every memoised card as it is. */
export function share_unchanged(previous: AssistantActivity | null, next: AssistantActivity): AssistantActivity {
  if (!previous) return next;
  const old_entries = new Map(previous.entries.map((entry) => [entry.id, entry]));
  const entries = next.entries.map((entry) => {
    const old = old_entries.get(entry.id);
    return old && same_entry(old, entry) ? old : entry;
  });
  const same_text = (x: string, y: string) => x === y;
  return {
    ...next,
    sessions: same_list(previous.sessions, next.sessions, same_session) ? previous.sessions : next.sessions,
    entries: same_list(previous.entries, entries, (x, y) => x === y) ? previous.entries : entries,
    warnings: same_list(previous.warnings, next.warnings, same_text) ? previous.warnings : next.warnings,
    sources: same_list(previous.sources, next.sources, (x, y) => x.provider === y.provider && x.state === y.state)
      ? previous.sources
      : next.sources,
  };
}

/**
 * One project's assistant history. `enabled` says whether a view of it is on screen:
 * while false nothing is requested and a pending answer is dropped. At most one request
 * runs at a time; an answer that belongs to an earlier project, selection or enabled
 * state is dropped, and what the hook returns always belongs to `project_path`.
 */
export function use_assistant_activity(project_path: string | null | undefined, enabled: boolean): AssistantActivityState {
  const path = project_path ? project_path : null;
  const [shown, set_shown] = useState<Shown>(NOTHING_SHOWN);
  const [checking, set_checking] = useState(false);
  // The choice belongs to the project it was made for; another project follows the latest.
  const [choice, set_choice] = useState<{ path: string | null; selection: AssistantSelection }>({
    path,
    selection: "latest",
  });
  // Another project starts afresh: following the latest, nothing shown. Reset while
  // rendering, so no render (and no request) ever pairs the new path with the old choice.
  const [tracked_path, set_tracked_path] = useState(path);
  if (tracked_path !== path) {
    set_tracked_path(path);
    set_choice({ path, selection: "latest" });
    set_shown(NOTHING_SHOWN);
  }
  const selection: AssistantSelection = choice.path === path ? choice.selection : "latest";

  const generation = useRef(0);
  const in_flight = useRef(false);
  const request = useRef({ path, selection, enabled });

  const refresh = useCallback(() => {
    const { path: target, selection: chosen, enabled: on } = request.current;
    if (!target || !on || in_flight.current) return;
    const mine = generation.current;
    in_flight.current = true;
    set_checking(true);
    get_assistant_activity(target, chosen === "latest" ? null : chosen).then(
      (data) => {
        if (mine !== generation.current) return;
        set_shown((old) => ({ owner: target, data: share_unchanged(old.owner === target ? old.data : null, data), error: null }));
      },
      (reason: unknown) => {
        if (mine !== generation.current) return;
        // The last good result stays beside the error.
        set_shown((old) => ({ owner: target, data: old.owner === target ? old.data : null, error: error_text(reason) }));
      },
    ).finally(() => {
      if (mine !== generation.current) return;
      in_flight.current = false;
      set_checking(false);
    });
  }, []);

  useEffect(() => {
    request.current = { path, selection, enabled };
    generation.current += 1;
    in_flight.current = false;
    set_checking(false);
    if (enabled) refresh();
    return () => {
      generation.current += 1;
      in_flight.current = false;
    };
  }, [path, selection, enabled, refresh]);

  use_visible_interval(refresh, ASSISTANT_ACTIVITY_PERIOD_MS);

  const select = useCallback(
    (next: AssistantSelection) => {
      set_shown(NOTHING_SHOWN);
      const { path: current, selection: before } = request.current;
      set_choice({ path: current, selection: next });
      // The same choice again starts no new request through the effect: ask here.
      if (next === before) {
        generation.current += 1;
        in_flight.current = false;
        refresh();
      }
    },
    [refresh],
  );

  const mine = shown.owner !== null && shown.owner === path;
  const data = mine ? shown.data : null;
  const error = mine ? shown.error : null;
  return useMemo(
    () => ({ data, error, checking, selection, select, refresh }),
    [data, error, checking, selection, select, refresh],
  );
}
