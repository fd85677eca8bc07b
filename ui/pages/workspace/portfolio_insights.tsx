import { useState, type ComponentType } from "react";
import { useNavigate } from "react-router";
import { ChevronDown, ChevronRight, OctagonAlert, Snowflake } from "lucide-react";
import type { PortfolioSummary, ProjectAttention } from "../../data/stats";
import { format_day_count } from "../../kit/format";

export interface PortfolioInsightsProps {
  summary: PortfolioSummary | null;
}

/** The projects gone longest without activity and those with the most overdue tasks. */
export function PortfolioInsights({ summary }: PortfolioInsightsProps) {
  const [open, set_open] = useState(false);
  if (!summary || summary.total_projects === 0) return null;
  const stalest = summary.stalest_projects ?? [];
  const overdue = summary.most_overdue ?? [];
  if (stalest.length === 0 && overdue.length === 0) return null;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rounded-lg border border-border bg-card">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => set_open((value) => !value)}
        className="flex w-full cursor-pointer items-center gap-1.5 px-4 py-2.5 text-left"
      >
        <Chevron className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
        <span className="text-[11px] font-medium uppercase tracking-wide">Details</span>
        <span className="text-xs text-muted-foreground">({stalest.length + overdue.length} flagged)</span>
      </button>
      {open ? (
        <div className="space-y-3 border-t border-border px-4 py-3">
          {stalest.length > 0 ? (
            <InsightGroup
              icon={Snowflake}
              icon_class="text-blue-500"
              label="Not opened in Tolvane recently"
              entries={stalest}
              detail={(entry) => format_day_count(entry.days_since)}
              title={(entry) => (entry.last_activity_at ? `Last Tolvane activity (not editor activity): ${entry.last_activity_at}` : undefined)}
            />
          ) : null}
          {overdue.length > 0 ? (
            <InsightGroup
              icon={OctagonAlert}
              icon_class="text-amber-500"
              label="Most overdue"
              entries={overdue}
              detail={(entry) => `${entry.days_since ?? 0} overdue`}
              title={() => undefined}
            />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

interface InsightGroupProps {
  icon: ComponentType<{ className?: string; "aria-hidden"?: boolean | "true" }>;
  icon_class: string;
  label: string;
  entries: ProjectAttention[];
  detail: (entry: ProjectAttention) => string;
  title: (entry: ProjectAttention) => string | undefined;
}

function InsightGroup({ icon: Icon, icon_class, label, entries, detail, title }: InsightGroupProps) {
  const navigate = useNavigate();
  return (
    <div className="flex flex-wrap items-center gap-2">
      <span className="flex items-center gap-1.5 text-[11px] font-medium uppercase tracking-wide text-muted-foreground">
        <Icon className={`h-3.5 w-3.5 ${icon_class}`} aria-hidden="true" />
        {label}
      </span>
      {entries.map((entry) => (
        <button
          key={entry.project_id}
          type="button"
          title={title(entry)}
          onClick={() => void navigate(`/projects/${entry.project_id}`)}
          className="inline-flex max-w-full cursor-pointer items-center gap-1.5 rounded-full border border-border px-2.5 py-0.5 text-xs hover:bg-accent hover:text-accent-foreground"
        >
          <span dir="auto" className="truncate">
            {entry.project_name}
          </span>{" "}
          <span className="shrink-0 text-muted-foreground">{detail(entry)}</span>
        </button>
      ))}
    </div>
  );
}
