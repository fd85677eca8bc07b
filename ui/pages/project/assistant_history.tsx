import { createContext, memo, useContext, useLayoutEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { use_assistant_activity, type AssistantActivityState } from "../../history/use_assistant_activity";
import { AssistantActivityPanel } from "../../history/assistant_activity_panel";

// The project's assistant history, polled once for the page and shown in two places (the
// compact preview on the Overview and the full view on its own tab). The poll's answers
// reach only these two panels. The context holds a store that stays the same for the
// page's life: a new context value would have React search the whole page for readers on
// every poll, twice (checking, then the answer).

class HistoryStore {
  private readonly listeners = new Set<() => void>();
  constructor(private state: AssistantActivityState) {}
  readonly get = (): AssistantActivityState => this.state;
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  publish(state: AssistantActivityState): void {
    if (state === this.state) return;
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}

const HistoryContext = createContext<HistoryStore | null>(null);

export function AssistantHistoryProvider({ path, enabled, children }: { path: string; enabled: boolean; children: ReactNode }) {
  const state = use_assistant_activity(path, enabled);
  const [store] = useState(() => new HistoryStore(state));
  // Before the browser paints, so the panels never show an older answer than the poll's.
  useLayoutEffect(() => store.publish(state), [store, state]);
  return <HistoryContext.Provider value={store}>{children}</HistoryContext.Provider>;
}

interface HistoryViewProps {
  state: AssistantActivityState;
  compact: boolean;
  onOpen?: () => void;
  shown: boolean;
}

/** While its tab is hidden a view keeps what it last showed (nobody can see it change) and
 * catches up as soon as it is shown again. */
const HistoryView = memo(
  function HistoryView({ state, compact, onOpen }: HistoryViewProps) {
    return (
      <AssistantActivityPanel
        data={state.data}
        error={state.error}
        checking={state.checking}
        selection={state.selection}
        onSelect={state.select}
        onRefresh={state.refresh}
        compact={compact}
        onOpen={onOpen}
      />
    );
  },
  (before, after) =>
    before.compact === after.compact &&
    before.onOpen === after.onOpen &&
    before.shown === after.shown &&
    (!after.shown || before.state === after.state),
);

export function AssistantHistoryPanel({ compact = false, onOpen, shown = true }: { compact?: boolean; onOpen?: () => void; shown?: boolean }) {
  const store = useContext(HistoryContext);
  if (!store) return null;
  return <StoredHistoryView store={store} compact={compact} onOpen={onOpen} shown={shown} />;
}

function StoredHistoryView({ store, ...view }: { store: HistoryStore } & Omit<HistoryViewProps, "state">) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  return <HistoryView state={state} {...view} />;
}
