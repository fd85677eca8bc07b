import { memo, useId, useMemo, useState } from "react";
import { Link } from "react-router";
import { ArrowRight, MessageSquare, RefreshCw, Terminal, TriangleAlert } from "lucide-react";
import type { AssistantActivity, AssistantEntry, HistorySource, SessionSummary } from "../bridge/commands/assistant_sessions";
import { Button } from "../kit/button";
import { join_class_names } from "../kit/class_names";
import { parse_time } from "../kit/time";
import type { AssistantSelection } from "./use_assistant_activity";

// The project's local assistant history in two sizes: a compact preview of the latest
// reply and action, and the whole conversation with a filter. Both only read.

/** Entries shown at first, and added by each "Show earlier entries". */
export const HISTORY_PAGE_SIZE = 20;

export type HistoryFilter = "conversation" | "actions" | "all";

const FILTERS: { id: HistoryFilter; label: string }[] = [
  { id: "conversation", label: "Conversation" },
  { id: "actions", label: "Actions" },
  { id: "all", label: "Everything" },
];

const is_action = (entry: AssistantEntry) => entry.kind === "action" || entry.kind === "result";

function passes(filter: HistoryFilter, entry: AssistantEntry): boolean {
  if (filter === "all") return true;
  if (filter === "actions") return is_action(entry);
  return entry.kind === "user" || entry.kind === "assistant";
}

/** "Codex" for Codex, "Claude Code" for anything else. */
export function provider_label(provider: string | null | undefined): string {
  return provider === "codex" ? "Codex" : "Claude Code";
}

/** A history time in the user's date and time format, or "Time unavailable". */
export function format_history_time(time: string | null | undefined): string {
  const value = parse_time(time);
  return value === null ? "Time unavailable" : new Date(value).toLocaleString();
}

/** The time a session file last changed, as format_history_time shows times. */
function format_history_ms(ms: number): string {
  return ms > 0 ? new Date(ms).toLocaleString() : "Time unavailable";
}

/** A session's file name without its provider: "claude:5d1c…" gives "5d1c…". */
function session_stem(id: string): string {
  return id.slice(id.indexOf(":") + 1);
}

/** The last part of a file name (a UUID's last group, "session" of "my-session"), or its
 * last 8 characters when that part is long. */
function short_session_name(id: string): string {
  const stem = session_stem(id);
  const last = stem.split(/[-_.]/).pop() ?? "";
  return last.length > 0 && last.length <= 12 ? last : stem.slice(-8);
}

function tally(labels: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const label of labels) counts.set(label, (counts.get(label) ?? 0) + 1);
  return counts;
}

export interface SessionOption {
  id: string;
  label: string;
}

/** The conversation picker's options: the most recently active session first, each
 * labelled with the time it is sorted by (when its session file last changed). A part of
 * the file name is added only where two labels would otherwise read the same, and the
 * whole file name where that part does not tell them apart either. */
export function session_options(sessions: readonly SessionSummary[]): SessionOption[] {
  const sorted = [...sessions].sort(
    (a, b) => b.modified_at_ms - a.modified_at_ms || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  const base = sorted.map((item) =>
    [provider_label(item.provider), item.source, format_history_ms(item.modified_at_ms)].join(" · "),
  );
  const base_counts = tally(base);
  const short = sorted.map((item, index) =>
    (base_counts.get(base[index]) ?? 0) > 1 ? `${base[index]} · ${short_session_name(item.id)}` : base[index],
  );
  const short_counts = tally(short);
  return sorted.map((item, index) => ({
    id: item.id,
    label: (short_counts.get(short[index]) ?? 0) > 1 ? `${base[index]} · ${session_stem(item.id)}` : short[index],
  }));
}

/** Lines an action or result card shows before it is opened, and the characters they may
 * hold before the card cuts them: past either, the whole text is behind the disclosure. */
const ACTION_LEAD_LINES = 3;
const ACTION_LEAD_CHARACTERS = 240;

/** What an action or result card shows without being opened: its first lines that are not
 * blank (a tool's description and command, the start of its output), and whether the
 * text holds more than that. */
export function action_lead(text: string): { lines: string; more: boolean } {
  const filled = text.split("\n").filter((line) => line.trim() !== "");
  const lines = filled.slice(0, ACTION_LEAD_LINES).map((line) => line.trimEnd()).join("\n");
  return { lines, more: filled.length > ACTION_LEAD_LINES || lines.length > ACTION_LEAD_CHARACTERS };
}

function status_or_recorded(status: string | null | undefined): string {
  return status ? status : "Recorded";
}

function last_of<T>(items: readonly T[], test: (item: T) => boolean): T | null {
  for (let index = items.length - 1; index >= 0; index--) {
    if (test(items[index])) return items[index];
  }
  return null;
}

const AMBER = "text-amber-700 dark:text-amber-300";

/** One entry of a conversation: a message, or a tool action with its recorded output. */
export const AssistantEntryCard = memo(function AssistantEntryCard({ entry }: { entry: AssistantEntry }) {
  const lead = is_action(entry) ? action_lead(entry.text) : null;
  return (
    <article
      className={join_class_names(
        "rounded-lg p-3 text-sm",
        entry.kind === "user" ? "bg-muted" : "bg-card ring-1 ring-border",
      )}
    >
      <header className="flex flex-wrap items-baseline justify-between gap-x-3 gap-y-0.5">
        <h4 className="min-w-0 break-words text-sm font-semibold">{entry.title}</h4>
        <p className="text-xs text-muted-foreground">
          {entry.status ? `${entry.status} · ` : ""}
          {format_history_time(entry.timestamp)}
        </p>
      </header>
      {lead ? (
        <>
          {lead.lines !== "" && (
            <p className="mt-1.5 line-clamp-3 whitespace-pre-wrap break-words rounded-md bg-muted px-2 py-1 font-mono text-xs">
              {lead.lines}
            </p>
          )}
          {lead.more && (
            <details className="mt-1.5">
              <summary className="cursor-pointer text-xs font-medium text-muted-foreground hover:text-foreground">
                Action details & recorded output
              </summary>
              <pre className="mt-1.5 max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-md bg-muted p-2 font-mono text-xs">
                {entry.text}
              </pre>
            </details>
          )}
        </>
      ) : (
        <p className="mt-1.5 whitespace-pre-wrap break-words">{entry.text}</p>
      )}
    </article>
  );
});

export interface AssistantActivityPanelProps {
  data: AssistantActivity | null;
  error: string | null;
  checking: boolean;
  selection: AssistantSelection;
  onSelect: (choice: AssistantSelection) => void;
  onRefresh: () => void;
  compact?: boolean;
  /** Compact only: opens the full view. */
  onOpen?: () => void;
}

function source_state_text(source: HistorySource): string {
  if (source.state === "not_found") return "local history folder not found";
  if (source.state === "partial") return "some history could not be read";
  return "local history folder found";
}

/** Whether two results read the same to the compact view, which shows neither when the
 * history was checked nor its full lists of sources. */
function same_preview(a: AssistantActivity | null, b: AssistantActivity | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.selected_session_id === b.selected_session_id && a.sessions === b.sessions && a.entries === b.entries && a.warnings === b.warnings;
}

/** The panel renders again only for what it shows: the compact view leaves out the check
 * time and, outside the alert, whether a check runs, so a poll that found nothing new
 * leaves it as it is. */
function same_panel(before: AssistantActivityPanelProps, after: AssistantActivityPanelProps): boolean {
  const compact = after.compact ?? false;
  if (
    (before.compact ?? false) !== compact ||
    before.error !== after.error ||
    before.selection !== after.selection ||
    before.onSelect !== after.onSelect ||
    before.onRefresh !== after.onRefresh ||
    before.onOpen !== after.onOpen
  ) {
    return false;
  }
  if (!compact) return before.data === after.data && before.checking === after.checking;
  return (after.error === null || before.checking === after.checking) && same_preview(before.data, after.data);
}

/** The assistant history of one project, compact (a preview) or full (the conversation). */
export const AssistantActivityPanel = memo(function AssistantActivityPanel({
  data,
  error,
  checking,
  selection,
  onSelect,
  onRefresh,
  compact = false,
  onOpen,
}: AssistantActivityPanelProps) {
  const select_id = useId();
  const [filter, set_filter] = useState<HistoryFilter>("conversation");
  // The shown count starts afresh for another conversation or another filter.
  const list_key = `${data?.selected_session_id ?? ""}\u0000${filter}`;
  const [shown, set_shown] = useState({ key: list_key, count: HISTORY_PAGE_SIZE });
  if (shown.key !== list_key) set_shown({ key: list_key, count: HISTORY_PAGE_SIZE });
  const count = shown.key === list_key ? shown.count : HISTORY_PAGE_SIZE;

  const entries = data?.entries;
  const latest_reply = useMemo(() => (entries ? last_of(entries, (entry) => entry.kind === "assistant") : null), [entries]);
  const latest_action = useMemo(() => (entries ? last_of(entries, is_action) : null), [entries]);
  const filtered = useMemo(
    () => (entries && !compact ? entries.filter((entry) => passes(filter, entry)).reverse() : []),
    [entries, filter, compact],
  );

  const sessions = data?.sessions;
  const options = useMemo(() => (sessions && !compact ? session_options(sessions) : []), [sessions, compact]);
  const session = data?.sessions.find((candidate) => candidate.id === data.selected_session_id);
  const caption = session ? `${provider_label(session.provider)} · ${session.source}` : "Claude Code & Codex";
  const has_sessions = !!data && data.sessions.length > 0;

  return (
    <section
      aria-label={compact ? "Latest assistant activity" : "Assistant conversation"}
      className="isolate space-y-3 rounded-xl border border-border bg-card p-4 text-card-foreground"
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h3 className="flex items-center gap-2 text-sm font-semibold">
            <MessageSquare className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
            {compact ? "Last from your coding assistant" : "Assistant activity"}
          </h3>
          <p className="mt-0.5 text-xs text-muted-foreground">
            {caption} · Local history{" "}
            <Link to="/settings" className="underline underline-offset-2 hover:text-foreground">
              Manage history access
            </Link>
          </p>
        </div>
        {compact ? (
          <Button variant="outline" size="sm" onClick={onOpen}>
            View conversation
            <ArrowRight className="h-3.5 w-3.5" aria-hidden="true" />
          </Button>
        ) : (
          <Button variant="outline" size="sm" onClick={onRefresh} busy={checking}>
            <RefreshCw className={join_class_names("h-3.5 w-3.5", checking && "animate-spin")} aria-hidden="true" />
            {checking ? "Checking…" : "Refresh history"}
          </Button>
        )}
      </div>

      {error !== null && (
        <div
          role="alert"
          className="space-y-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-800 dark:text-amber-200"
        >
          <p className="flex items-start gap-2">
            <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
            <span className="min-w-0 break-words">Assistant history is unavailable: {error}</span>
          </p>
          {data && <p className="pl-6">Showing the last successful check. This may be out of date.</p>}
          <div className="flex flex-wrap gap-2">
            <Button variant="ghost" size="sm" onClick={onRefresh} busy={checking}>
              Retry history
            </Button>
            {selection !== "latest" && (
              <Button variant="outline" size="sm" onClick={() => onSelect("latest")}>
                Follow latest conversation
              </Button>
            )}
          </div>
        </div>
      )}

      {compact && selection !== "latest" && (
        <p className="text-xs text-muted-foreground">
          Previewing your selected conversation. Open it to follow the latest session.
        </p>
      )}

      {!data && error === null && (
        <p role="status" className="text-sm text-muted-foreground">
          Reading project conversations…
        </p>
      )}

      {data && !compact && (
        <div className="flex flex-wrap items-center gap-x-3 gap-y-1">
          <label htmlFor={select_id} className="text-xs font-medium">
            Conversation
          </label>
          <select
            id={select_id}
            value={selection}
            onChange={(event) => onSelect(event.target.value)}
            className="h-8 min-w-0 max-w-full rounded-md border border-input bg-background px-2 text-xs text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <option value="latest">Follow latest conversation</option>
            {options.map((option, index) => (
              // Two files of one name in different folders share an id.
              <option key={`${index}\u0000${option.id}`} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
          <span className="text-xs text-muted-foreground">
            Checked {new Date(data.checked_at_ms).toLocaleTimeString()} · refreshes every 5s while visible
          </span>
        </div>
      )}

      {has_sessions && compact && (
        <div className="grid gap-3 sm:grid-cols-2">
          <div className="min-w-0 space-y-1">
            <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Latest reply</p>
            {latest_reply ? (
              <>
                <p className="line-clamp-3 whitespace-pre-wrap break-words text-sm">{latest_reply.text}</p>
                <p className="text-xs text-muted-foreground">{format_history_time(latest_reply.timestamp)}</p>
              </>
            ) : (
              <p className="text-sm text-muted-foreground">No assistant reply in the loaded history yet.</p>
            )}
          </div>
          <div className="min-w-0 space-y-1">
            <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Latest recorded action</p>
            {latest_action ? (
              <>
                <p className="break-words text-sm font-medium">{latest_action.title}</p>
                <p className="text-xs text-muted-foreground">
                  {status_or_recorded(latest_action.status)} · {format_history_time(latest_action.timestamp)}
                </p>
                <p className="line-clamp-2 whitespace-pre-wrap break-words font-mono text-xs text-muted-foreground">
                  {latest_action.text}
                </p>
              </>
            ) : (
              <p className="text-sm text-muted-foreground">No tool actions in the loaded history yet.</p>
            )}
          </div>
        </div>
      )}

      {has_sessions && !compact && (
        <div className="space-y-3">
          {latest_action && (
            <details className="rounded-md border border-border">
              <summary className="flex cursor-pointer items-center gap-2 px-3 py-2 text-sm">
                <Terminal className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
                <span className="min-w-0 truncate">
                  Latest action: {latest_action.title}{" "}
                  <span className="text-muted-foreground">· {status_or_recorded(latest_action.status)}</span>
                </span>
              </summary>
              <div className="space-y-1 border-t border-border px-3 py-2">
                <p className="text-xs text-muted-foreground">{format_history_time(latest_action.timestamp)}</p>
                <pre className="max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-md bg-muted p-2 font-mono text-xs">
                  {latest_action.text}
                </pre>
              </div>
            </details>
          )}
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div role="group" aria-label="Filter assistant activity" className="flex flex-wrap gap-1">
              {FILTERS.map(({ id, label }) => (
                <Button
                  key={id}
                  size="sm"
                  variant={filter === id ? "secondary" : "ghost"}
                  aria-pressed={filter === id}
                  className={join_class_names(filter === id && "ring-1 ring-border")}
                  onClick={() => set_filter(id)}
                >
                  {label}
                </Button>
              ))}
            </div>
            <p className="text-xs text-muted-foreground">Newest first</p>
          </div>
          {filtered.length === 0 ? (
            <p className="text-sm text-muted-foreground">
              No {filter === "actions" ? "tool actions" : "messages"} in the loaded part of this conversation.
            </p>
          ) : (
            <ol className="space-y-2">
              {filtered.slice(0, count).map((entry) => (
                <li key={entry.id}>
                  <AssistantEntryCard entry={entry} />
                </li>
              ))}
            </ol>
          )}
          {filtered.length > count && (
            <Button
              variant="outline"
              size="sm"
              onClick={() => set_shown({ key: list_key, count: count + HISTORY_PAGE_SIZE })}
            >
              Show earlier entries ({filtered.length - count})
            </Button>
          )}
        </div>
      )}

      {data && !has_sessions && (
        <div className="space-y-1.5 rounded-md bg-muted p-3 text-sm text-muted-foreground">
          <p className="font-medium text-foreground">No matching local conversation found for this project.</p>
          <p>
            Use Claude Code or Codex in this project’s folder, then refresh. Only sessions whose recorded working folder
            matches this project are shown. Archived, compressed, and temporary sessions may not be available.
          </p>
          {!compact && data.sources.length > 0 && (
            <ul className="pt-1 text-xs">
              {data.sources.map((source) => (
                <li key={source.provider}>
                  {provider_label(source.provider)}: {source_state_text(source)}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}

      {data && data.warnings.length > 0 &&
        (compact ? (
          <p className={join_class_names("text-xs", AMBER)}>History coverage is limited. Open the conversation for details.</p>
        ) : (
          <ul className={join_class_names("list-disc space-y-0.5 pl-5 text-xs", AMBER)}>
            {data.warnings.map((warning, index) => (
              <li key={index}>{warning}</li>
            ))}
          </ul>
        ))}

      {!compact && (
        <p className="border-t border-border pt-3 text-xs text-muted-foreground">
          Read-only previews of local session records. Internal reasoning and system instructions are excluded. Common
          credentials are masked, but previews may still contain private project details. This feed does not send
          conversations to Claude or mark tasks done. Tool results are recorded reports, not an independent verification.
          Older messages and new provider formats may be missing.
        </p>
      )}
    </section>
  );
}, same_panel);
