import { memo } from "react";
import { GitCommitHorizontal, PenLine, Sparkles, type LucideIcon } from "lucide-react";
import type { GitView } from "../bridge/commands/git";
import type { ActivityLogRecord, ActivitySource } from "../data/records";
import { join_class_names } from "../kit/class_names";
import { format_relative_time } from "../kit/format";
import { count_of } from "../kit/words";
import { UserText } from "../kit/user_text";
import { activity_entry_text, group_activity_by_day } from "./activity";

// A project's recent activity: its commits, and its activity log by day.

export const ACTIVITY_SOURCE_ICONS: Record<ActivitySource, LucideIcon> = {
  ai: Sparkles,
  manual: PenLine,
  git: GitCommitHorizontal,
};

export const ACTIVITY_SOURCE_STYLES: Record<ActivitySource, string> = {
  ai: "border-violet-500/40 bg-violet-500/10 text-violet-700 dark:text-violet-300",
  manual: "border-border bg-muted text-muted-foreground",
  git: "border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300",
};

function Note({ children }: { children: string }) {
  return <p className="text-xs italic text-muted-foreground">{children}</p>;
}

export interface RecentCommitsListProps {
  /** The Git state of the latest snapshot, or null while none has arrived. */
  git: GitView | null;
}

/** The commits of a Git status, newest first. */
export const RecentCommitsList = memo(function RecentCommitsList({ git }: RecentCommitsListProps) {
  if (!git) return <Note>Loading recent activity…</Note>;
  if (!git.is_repo) return <Note>This project isn't a git repository.</Note>;
  if (git.recent_commits.length === 0) return <Note>No commits yet.</Note>;
  return (
    <ul className="divide-y divide-border overflow-hidden rounded-md border border-border">
      {git.recent_commits.map((commit) => (
        <li key={commit.hash} className="flex min-w-0 items-start gap-2.5 px-3 py-2">
          <GitCommitHorizontal className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="truncate text-sm" title={commit.message}>
              {commit.message}
            </p>
            <p className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
              <span className="font-mono">{commit.short_hash}</span>
              <span aria-hidden="true">·</span>
              <span className="truncate" title={commit.date}>
                {format_relative_time(commit.date) ?? commit.date}
              </span>
            </p>
          </div>
        </li>
      ))}
    </ul>
  );
});

export interface ActivityTimelineEntryProps {
  entry: ActivityLogRecord;
  isFirst: boolean;
  isLast: boolean;
}

/** One row of the timeline: a rail with the source's badge, the text and its time. */
export function ActivityTimelineEntry({ entry, isFirst, isLast }: ActivityTimelineEntryProps) {
  const source = entry.source in ACTIVITY_SOURCE_ICONS ? entry.source : "manual";
  const Icon = ACTIVITY_SOURCE_ICONS[source];
  const time = format_relative_time(entry.timestamp) ?? entry.timestamp;
  return (
    <li className="flex gap-3">
      <div className="flex w-7 shrink-0 flex-col items-center" aria-hidden="true">
        <span className={join_class_names("h-2 w-px", isFirst ? "bg-transparent" : "bg-border")} />
        <span
          title={entry.source}
          className={join_class_names(
            "flex h-7 w-7 shrink-0 items-center justify-center rounded-full border",
            ACTIVITY_SOURCE_STYLES[source],
          )}
        >
          <Icon className="h-3.5 w-3.5" />
        </span>
        <span className={join_class_names("w-px flex-1", isLast ? "bg-transparent" : "bg-border")} />
      </div>
      <div className="min-w-0 flex-1 pb-4 pt-2">
        <UserText
          as="p"
          className={join_class_names(
            "whitespace-pre-wrap break-words",
            entry.source === "git" ? "font-mono text-xs" : "text-sm",
          )}
        >
          {activity_entry_text(entry)}
        </UserText>
        <p className="mt-0.5 flex items-center gap-1.5 text-xs text-muted-foreground">
          {time ? (
            <>
              <span title={entry.timestamp}>{time}</span>
              <span aria-hidden="true">·</span>
            </>
          ) : null}
          <span className="font-mono text-[10px] uppercase tracking-wide">{entry.source}</span>
        </p>
      </div>
    </li>
  );
}

export interface ActivityTimelineProps {
  /** The project's activity entries, newest first (as `list_activity` returns them). */
  entries: ActivityLogRecord[];
}

/** The activity log grouped by local calendar day, newest day first. */
export const ActivityTimeline = memo(function ActivityTimeline({ entries }: ActivityTimelineProps) {
  if (entries.length === 0) return <Note>No activity logged yet.</Note>;
  const groups = group_activity_by_day(entries);
  return (
    <div className="space-y-3">
      {groups.map((group) => (
        <section key={group.dateKey} aria-label={group.label}>
          <h4 className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">
            {group.label} · {count_of(group.items.length, "entry", "entries")}
          </h4>
          <ol>
            {group.items.map((entry, index) => (
              <ActivityTimelineEntry
                key={entry.id}
                entry={entry}
                isFirst={index === 0}
                isLast={index === group.items.length - 1}
              />
            ))}
          </ol>
        </section>
      ))}
    </div>
  );
});
