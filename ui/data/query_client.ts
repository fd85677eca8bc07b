import { QueryClient, focusManager, notifyManager } from "@tanstack/react-query";
import { PRIVACY_CHANGED } from "../bridge/commands/privacy";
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

export function make_query_client(): QueryClient {
  if (typeof window !== "undefined") focusManager.setEventListener(watch_window_return);
  notifyManager.setScheduler((deliver) => deliver());
  const client = new QueryClient({
    defaultOptions: {
      queries: { retry: false, networkMode: "always", staleTime: Infinity, gcTime: 0 },
      mutations: { retry: false, networkMode: "always" },
    },
  });
  if (typeof window !== "undefined") {
    window.addEventListener(PRIVACY_CHANGED, () => void client.invalidateQueries(every_assistant_activity));
  }
  return client;
}
