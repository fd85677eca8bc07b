/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { skipToken, useQuery, type QueryClient } from "@tanstack/react-query";
import { data_status } from "../bridge/commands/data";

// Whether the core answers, as the cache learns it from every call: one that went
// unanswered (the program stopped, killed or unreachable) marks it gone; the next one
// answered marks it back, and every read on screen is then asked again at once, so the
// page shows what is stored without waiting for the window to be focused. While it is
// gone a small call asks after it every PROBE_MS, in a hidden tab too.

export const CORE_PRESENCE = ["core", "presence"] as const;
const CORE_PROBE = ["core", "probe"] as const;
export const PROBE_MS = 2000;

/** Since when (ms since the epoch) the core has not answered; absent while it answers. */
export interface CorePresence {
  unanswered_since: number | null;
}

const gone = (client: QueryClient) => client.getQueryData<CorePresence>(CORE_PRESENCE)?.unanswered_since != null;

/** A call went unanswered. */
export function core_unanswered(client: QueryClient): void {
  if (!gone(client)) client.setQueryData<CorePresence>(CORE_PRESENCE, { unanswered_since: Date.now() });
}

/** A call was answered: after a silence, everything shown is read again, and writes that
 * waited for the core go on. */
export function core_answered(client: QueryClient): void {
  if (!gone(client)) return;
  client.setQueryData<CorePresence>(CORE_PRESENCE, { unanswered_since: null });
  void client.invalidateQueries({ predicate: (query) => query.queryKey[0] !== "core" });
  void client.resumePausedMutations();
}

/** Whether the core is taken as gone; mount once, where every page is (the probe runs from there). */
export function use_core_presence(probe: boolean): boolean {
  const presence = useQuery<CorePresence>({ queryKey: CORE_PRESENCE, queryFn: skipToken }).data;
  const unanswered = presence?.unanswered_since != null;
  useQuery({
    queryKey: CORE_PROBE,
    queryFn: () => data_status().then(() => true),
    enabled: probe && unanswered,
    refetchInterval: PROBE_MS,
    refetchIntervalInBackground: true,
  });
  return unanswered;
}
