/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useState, useSyncExternalStore } from "react";
import { sent_request_count, subscribe_sent_requests } from "./gateway";

/** Said while a request is being prepared or waits for the user in the consent dialog. */
export const PREPARING_REQUEST = "Preparing the request…";

/** True once the request a screen started (while `busy`) has been sent by the user, so that
 * "Asking Claude…" is said only when Claude is being asked. */
export function use_request_sent(busy: boolean): boolean {
  const count = useSyncExternalStore(subscribe_sent_requests, sent_request_count);
  // The count when this screen's request started; requests sent before it are not its own.
  const [since, set_since] = useState<number | null>(null);
  if (busy && since === null) set_since(count);
  else if (!busy && since !== null) set_since(null);
  return busy && since !== null && count > since;
}
