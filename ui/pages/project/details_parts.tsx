import { useCallback, useState, useSyncExternalStore, type ReactNode } from "react";
import { ChevronRight, KeyRound, Sparkles } from "lucide-react";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { FOCUS_STALE_DAYS, focus_badge_text, read_focus_updated, stamp_staleness, subscribe_focus_stamps } from "./focus_stamp";

// The building blocks of the Project details tab.

/** How long ago the current focus was edited here; nothing without a stamp. */
export function FocusStaleBadge({ projectId, now }: { projectId: number; now?: number }) {
  const read = useCallback(() => read_focus_updated(projectId), [projectId]);
  const stamp = useSyncExternalStore(subscribe_focus_stamps, read);
  const days = stamp_staleness(stamp, now);
  if (days === null) return null;
  const stale = days >= FOCUS_STALE_DAYS;
  return (
    <span
      title={stale ? "Focus statement hasn't been updated in a while — still accurate?" : undefined}
      className={join_class_names(
        "text-[11px] font-normal normal-case tracking-normal",
        stale ? "text-rose-600 dark:text-rose-400" : "text-muted-foreground",
      )}
    >
      {focus_badge_text(days)}
      {stale ? " · still accurate?" : null}
    </span>
  );
}

/** A labelled field of the details tab; the label may carry a badge beside it. */
export function DetailField({ label, badge, children }: { label: string; badge?: ReactNode; children: ReactNode }) {
  return (
    <div className="space-y-1">
      <div className="flex items-baseline gap-2">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{label}</h3>
        {badge}
      </div>
      {children}
    </div>
  );
}

/** A section that opens on its heading, with a count beside the title; closed at first. */
export function CollapsibleSection({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  const [open, set_open] = useState(false);
  return (
    <section aria-label={title} className="rounded-lg border border-border">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => set_open((was) => !was)}
        className="flex w-full cursor-pointer items-center gap-2 rounded-lg px-4 py-3 text-left text-sm font-semibold hover:bg-accent/50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <ChevronRight
          className={join_class_names("h-4 w-4 shrink-0 text-muted-foreground transition-transform", open && "rotate-90")}
          aria-hidden="true"
        />
        <span>{title}</span>
        <span className="rounded-full bg-muted px-2 text-xs font-medium text-muted-foreground">{count}</span>
      </button>
      {open ? <div className="border-t border-border px-4 py-3">{children}</div> : null}
    </section>
  );
}

export function ApiKeyNotice({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-border bg-muted/30 p-4 text-sm">
      <KeyRound className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-medium">AI features need an API key.</p>
        <p className="text-muted-foreground">Add your Anthropic API key in Settings to enable onboarding, breakdowns, and estimates.</p>
      </div>
      <Button variant="outline" size="sm" onClick={onOpenSettings}>
        Open Settings
      </Button>
    </div>
  );
}

export function OnboardingPrompt({ onStart }: { onStart: () => void }) {
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-violet-500/30 bg-violet-500/5 p-4 text-sm">
      <Sparkles className="h-4 w-4 shrink-0 text-violet-600 dark:text-violet-400" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-medium">Onboard this project with AI.</p>
        <p className="text-muted-foreground">
          Claude will read your code, draft a project summary, ask you a few strategic questions, and write a starter{" "}
          <span className="font-mono">.projectbase.md</span>.
        </p>
      </div>
      <Button size="sm" onClick={onStart}>
        Start onboarding
      </Button>
    </div>
  );
}
