import { createContext, memo, useContext, type ReactNode } from "react";
import { use_assistant_activity, type AssistantActivityState } from "../../history/use_assistant_activity";
import { AssistantActivityPanel } from "../../history/assistant_activity_panel";

// The project's assistant history, polled once for the page and shown in two places (the
// compact preview on the Overview and the full view on its own tab). The poll's answers
// reach only these two panels: the provider's children are the page's own elements, so a
// poll re-renders the panels that read the context and nothing else.

const HistoryContext = createContext<AssistantActivityState | null>(null);

export function AssistantHistoryProvider({ path, enabled, children }: { path: string; enabled: boolean; children: ReactNode }) {
  const state = use_assistant_activity(path, enabled);
  return <HistoryContext.Provider value={state}>{children}</HistoryContext.Provider>;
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
  const state = useContext(HistoryContext);
  if (!state) return null;
  return <HistoryView state={state} compact={compact} onOpen={onOpen} shown={shown} />;
}
