import { createContext, memo, useContext, useMemo, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { use_assistant_activity, type AssistantActivityState } from "../../history/use_assistant_activity";
import { AssistantActivityPanel } from "../../history/assistant_activity_panel";
import { assistant_activity_query, type AssistantSelection } from "../../data/queries";
import { error_text } from "../../kit/format";

// The project's assistant history, polled once for the page and shown in two places (the
// compact preview on the Overview and the full view on its own tab). Both read the one
// query the poll keeps; the context holds only which conversation is followed and how to
// ask again, which a poll's answer leaves as they are, so an answer reaches the two panels
// alone and not every reader of a new context value across the page.

interface HistoryFollowed {
  path: string;
  selection: AssistantSelection;
  select: AssistantActivityState["select"];
  refresh: AssistantActivityState["refresh"];
}

const HistoryContext = createContext<HistoryFollowed | null>(null);

export function AssistantHistoryProvider({ path, enabled, children }: { path: string; enabled: boolean; children: ReactNode }) {
  const { selection, select, refresh } = use_assistant_activity(path, enabled);
  const followed = useMemo(() => ({ path, selection, select, refresh }), [path, selection, select, refresh]);
  return <HistoryContext.Provider value={followed}>{children}</HistoryContext.Provider>;
}

interface HistoryViewProps {
  followed: HistoryFollowed;
  data: AssistantActivityState["data"];
  error: string | null;
  checking: boolean;
  compact: boolean;
  onOpen?: () => void;
  shown: boolean;
}

/** While its tab is hidden a view keeps what it last showed (nobody can see it change) and
 * catches up as soon as it is shown again. */
const HistoryView = memo(
  function HistoryView({ followed, data, error, checking, compact, onOpen }: HistoryViewProps) {
    return (
      <AssistantActivityPanel
        data={data}
        error={error}
        checking={checking}
        selection={followed.selection}
        onSelect={followed.select}
        onRefresh={followed.refresh}
        compact={compact}
        onOpen={onOpen}
      />
    );
  },
  (before, after) =>
    before.compact === after.compact &&
    before.onOpen === after.onOpen &&
    before.shown === after.shown &&
    (!after.shown ||
      (before.followed === after.followed && before.data === after.data && before.error === after.error && before.checking === after.checking)),
);

export function AssistantHistoryPanel({ compact = false, onOpen, shown = true }: { compact?: boolean; onOpen?: () => void; shown?: boolean }) {
  const followed = useContext(HistoryContext);
  if (!followed) return null;
  return <FollowedHistoryView followed={followed} compact={compact} onOpen={onOpen} shown={shown} />;
}

/** The poll's query as one panel shows it; the provider's poll asks, the panel only reads. */
function FollowedHistoryView({ followed, ...view }: { followed: HistoryFollowed } & Pick<HistoryViewProps, "compact" | "onOpen" | "shown">) {
  const { data, error, isFetching } = useQuery({ ...assistant_activity_query(followed.path, followed.selection), enabled: false });
  const shown_error = error == null ? null : error_text(error);
  return <HistoryView followed={followed} data={data ?? null} error={shown_error} checking={isFetching} {...view} />;
}
