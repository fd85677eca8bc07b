import { MutationCache, QueryCache, QueryClient, focusManager, notifyManager, type Query } from "@tanstack/react-query";
import { unanswered_by_host } from "../bridge/bridge";
import { PRIVACY_CHANGED } from "../bridge/commands/privacy";
import { CORE_PRESENCE, core_answered, core_unanswered } from "./core_presence";
import { every_assistant_activity } from "./queries";

// The page's one cache of what it reads from the core and writes back. The core runs on
// this computer, which sets its terms:
// - nothing is retried by itself: a failed read or write shows its sentence at once, and
//   the next poll, or the user, asks again;
// - a call goes out whatever the browser believes about the network: an offline laptop
//   still reads its own core;
// - what was read stays as read until a write invalidates it; the polled folder reads say
//   otherwise for themselves (queries.ts);
// - what nothing on screen shows any longer is dropped at once, so a page opened again
//   reads afresh, as it always has;
// - the window has come back when it gains focus as well as when it becomes visible;
// - a change of the privacy switches reads again what they govern: the assistant histories,
//   which the core reads only while "Read local assistant history" is on;
// - the core has come back when any call is answered after one went unanswered: every read
//   on screen is then asked again at once (core_presence.ts);
// - what shows a value hears of it at once, not in a later task: an edit shown ahead of its
//   answer is rendered together with what closed the editor (one render, as before), and a
//   test that holds the clock still sees it inside the act() that made it.

declare module "@tanstack/react-query" {
  interface Register {
    // The bridge rejects with the core's sentence, a string, not an Error.
    defaultError: unknown;
  }
}

/** Tells the cache that the window came back (it then asks the polled reads again). */
function watch_window_return(returned: () => void): () => void {
  const on_return = () => returned();
  window.addEventListener("focus", on_return);
  document.addEventListener("visibilitychange", on_return);
  return () => {
    window.removeEventListener("focus", on_return);
    document.removeEventListener("visibilitychange", on_return);
  };
}

type ReadListener = (query: Query) => void;
const read_listeners = new WeakMap<QueryClient, Set<ReadListener>>();

/** Calls `listener` with each query whose read (a fetch, not an edit shown with
 * setQueryData) has just succeeded, its answer already in the cache. Returns the function
 * that stops it. Only a client made by make_query_client tells its reads. */
export function watch_reads(client: QueryClient, listener: ReadListener): () => void {
  const listeners = read_listeners.get(client);
  listeners?.add(listener);
  return () => void listeners?.delete(listener);
}

export function make_query_client(): QueryClient {
  if (typeof window !== "undefined") focusManager.setEventListener(watch_window_return);
  notifyManager.setScheduler((deliver) => deliver());
  const listeners = new Set<ReadListener>();
  // The caches' own callbacks hear every call's outcome, whoever made it.
  const answered = () => core_answered(client);
  const failed = (error: unknown) => {
    if (unanswered_by_host(error)) core_unanswered(client);
  };
  const client: QueryClient = new QueryClient({
    queryCache: new QueryCache({
      onSuccess: (_data, query) => {
        for (const listener of listeners) listener(query);
        answered();
      },
      onError: failed,
    }),
    mutationCache: new MutationCache({ onSuccess: answered, onError: failed }),
    defaultOptions: {
      queries: { retry: false, networkMode: "always", staleTime: Infinity, gcTime: 0 },
      mutations: { retry: false, networkMode: "always" },
    },
  });
  client.setQueryDefaults(CORE_PRESENCE, { gcTime: Infinity });
  read_listeners.set(client, listeners);
  if (typeof window !== "undefined") {
    window.addEventListener(PRIVACY_CHANGED, () => void client.invalidateQueries(every_assistant_activity));
  }
  return client;
}
