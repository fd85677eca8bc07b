import { createContext, useContext, type ReactNode } from "react";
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

export function AssistantHistoryPanel({ compact = false, onOpen }: { compact?: boolean; onOpen?: () => void }) {
  const state = useContext(HistoryContext);
  if (!state) return null;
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
}
