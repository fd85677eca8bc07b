import { useEffect } from "react";

// The in-app event bus: the keyboard, the sidebar and the pages ask each other to open
// things by name. Events carry no payload.
export type AppEventName = "focus-search" | "new-project" | "new-task";

export const APP_EVENT_LISTENERS = new Map<AppEventName, Set<() => void>>();

/** Calls every callback of the name, synchronously, in registration order. */
export function emit_app_event(name: AppEventName): void {
  const callbacks = APP_EVENT_LISTENERS.get(name);
  if (!callbacks) return;
  for (const callback of [...callbacks]) callback();
}

/** Keeps the callback subscribed to the name while the calling component is mounted. */
export function use_app_event(name: AppEventName, callback: () => void): void {
  // The program names its hooks in snake_case; this is a hook all the same.
  // eslint-disable-next-line react-hooks/rules-of-hooks
  useEffect(() => {
    let callbacks = APP_EVENT_LISTENERS.get(name);
    if (!callbacks) {
      callbacks = new Set();
      APP_EVENT_LISTENERS.set(name, callbacks);
    }
    // A wrapper per subscription, so the same function subscribed twice is kept twice.
    const entry = () => callback();
    callbacks.add(entry);
    return () => {
      callbacks.delete(entry);
    };
  }, [name, callback]);
}
