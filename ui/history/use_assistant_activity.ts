/* The program names its hooks in snake_case (use_…); they are hooks all the same, called
 * unconditionally at the top of components and other hooks. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { AssistantActivity } from "../bridge/commands/assistant_sessions";
import { assistant_activity_query, folder_keys, type AssistantSelection } from "../data/queries";
import { error_text } from "../kit/format";

// The project's local assistant history as the viewer shows it: polled every 5 seconds
// while a view of it is on screen and the window is visible, following the newest
// conversation or the one the user chose.

export type { AssistantSelection } from "../data/queries";

export const ASSISTANT_ACTIVITY_PERIOD_MS = 5_000;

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

/**
 * One project's assistant history. `enabled` says whether a view of it is on screen:
 * while false nothing is requested and a pending answer is dropped. At most one request
 * runs at a time; an answer that belongs to an earlier project, selection or enabled
 * state is dropped, and what the hook returns always belongs to `project_path`.
 */
export function use_assistant_activity(project_path: string | null | undefined, enabled: boolean): AssistantActivityState {
  const path = project_path ? project_path : null;
  const client = useQueryClient();
  // The choice belongs to the project it was made for; another project follows the latest,
  // from the render that first shows it.
  const [choice, set_choice] = useState<{ path: string | null; selection: AssistantSelection }>({ path, selection: "latest" });
  if (choice.path !== path) set_choice({ path, selection: "latest" });
  const selection: AssistantSelection = choice.path === path ? choice.selection : "latest";
  const on = path !== null && enabled;
  const { data, error, isFetching, refetch } = useQuery({
    ...assistant_activity_query(path ?? "", selection),
    enabled: on,
    refetchInterval: ASSISTANT_ACTIVITY_PERIOD_MS,
  });

  // A view taken off screen drops the answer it waits for.
  useEffect(() => {
    if (!on) void client.cancelQueries({ queryKey: assistant_activity_query(path ?? "", selection).queryKey });
  }, [client, on, path, selection]);
  // Nothing read for a project is kept once the hook follows another (or none): a project
  // followed again starts from nothing, as a new conversation does.
  useEffect(
    () => () => {
      if (!path) return;
      for (const query of client.getQueryCache().findAll({ queryKey: folder_keys.assistant_activity(path) })) query.reset();
    },
    [client, path],
  );

  const refresh = useCallback(() => {
    if (on) void refetch({ cancelRefetch: false });
  }, [on, refetch]);

  const select = useCallback(
    (next: AssistantSelection) => {
      // Shown empty until it answers; the same choice again asks at once.
      if (path) void client.resetQueries({ queryKey: assistant_activity_query(path, next).queryKey, exact: true });
      set_choice({ path, selection: next });
    },
    [client, path],
  );

  const shown_error = error == null ? null : error_text(error);
  return useMemo(
    () => ({ data: data ?? null, error: shown_error, checking: isFetching, selection, select, refresh }),
    [data, shown_error, isFetching, selection, select, refresh],
  );
}
