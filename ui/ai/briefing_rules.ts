import {
  Boxes,
  Brain,
  Bug,
  CodeXml,
  Database,
  Eye,
  FileText,
  Flag,
  Folder,
  Globe,
  Hammer,
  Image as ImageIcon,
  KeyRound,
  Layers,
  LayoutGrid,
  Mail,
  PaintBucket,
  Palette,
  Rocket,
  Search,
  Settings,
  ShieldCheck,
  ShoppingCart,
  Smartphone,
  Sparkles,
  TestTube,
  Users,
  Wrench,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { parse_time } from "../kit/time";
import type { TaskRecord } from "../data/records";
import type { GitView } from "../bridge/commands/git";
import { code_point_length, cut_code_points } from "./requests/text";

// The briefing card's rules: how much happened since a briefing, when it counts as out of
// date, which icon an item gets and how long texts are shortened.

const DAY_MS = 24 * 60 * 60 * 1000;

export interface BriefingFreshness {
  commits: number;
  commitsCapped: boolean;
  tasksDone: number;
}

export interface BriefingTimes {
  generated_at: string;
  scan_commit_hash: string | null;
}

/** Commits and done tasks since the briefing was generated. */
export function briefing_freshness(
  briefing: BriefingTimes,
  git: GitView | null,
  tasks: TaskRecord[],
): BriefingFreshness {
  let commits = 0;
  let commitsCapped = false;
  const hash = briefing.scan_commit_hash;
  if (git?.is_repo && hash) {
    const list = git.recent_commits ?? [];
    const index = list.findIndex((commit) => commit.hash === hash || commit.short_hash === hash);
    if (index >= 0) commits = index;
    else if (list.length > 0) {
      commits = list.length;
      commitsCapped = true;
    }
  }
  const generated = parse_time(briefing.generated_at);
  let tasksDone = 0;
  if (generated !== null) {
    for (const task of tasks) {
      if (task.status !== "done") continue;
      const completed = parse_time(task.completed_at);
      if (completed !== null && completed > generated) tasksDone++;
    }
  }
  return { commits, commitsCapped, tasksDone };
}

/** Age in days, or null when the time cannot be read. */
export function age_in_days(generated_at: string, now = Date.now()): number | null {
  const time = parse_time(generated_at);
  return time === null ? null : (now - time) / DAY_MS;
}

export function is_briefing_outdated(briefing: BriefingTimes, freshness: BriefingFreshness, now = Date.now()): boolean {
  const age = age_in_days(briefing.generated_at, now);
  return (
    (age !== null && age > 7) ||
    freshness.commitsCapped ||
    freshness.commits >= 5 ||
    freshness.tasksDone >= 3 ||
    freshness.commits + freshness.tasksDone >= 6
  );
}

export function briefing_age_note(briefing: BriefingTimes, now = Date.now()): string | null {
  const age = age_in_days(briefing.generated_at, now);
  return age !== null && age >= 7 ? "(over a week old — refresh for accuracy)" : null;
}

/** Keyword rules, tried in order; the first keyword found anywhere in the text wins. */
export const BRIEFING_ICON_RULES: [string, LucideIcon][] = (
  [
    [["auth", "login", "signup", "sign in", "password", "oauth", "jwt"], KeyRound],
    [["security", "permission"], ShieldCheck],
    [["database", "postgres", "sqlite", "schema", "migration"], Database],
    [["deploy", "launch", "vercel", "netlify.app", "cloudflare", "ship", "release"], Rocket],
    [["test", "qa", "coverage"], TestTube],
    [["bug"], Bug],
    [["fix"], Wrench],
    [["mobile", "ios", "android", "expo", "react native"], Smartphone],
    [["ui", "frontend"], LayoutGrid],
    [["page", "form"], FileText],
    [["component"], Boxes],
    [["styling", "design"], Palette],
    [["theme"], PaintBucket],
    [["icon", "image", "asset", "logo"], ImageIcon],
    [["api", "endpoint", "webhook"], Globe],
    [["integration", "backend", "server", "service", "infra"], Layers],
    [["email", "notification"], Mail],
    [["search"], Search],
    [["stripe", "payment", "checkout", "billing", "subscription"], ShoppingCart],
    [["user", "profile", "account"], Users],
    [["ai"], Sparkles],
    [["llm", "claude", "openai", "model"], Brain],
    [["perf", "speed", "optimize"], Zap],
    [["settings", "config", "env"], Settings],
    [["refactor"], CodeXml],
    [["cleanup", "build"], Hammer],
    [["log", "monitor", "analytic"], Eye],
    [["milestone", "roadmap"], Flag],
    [["folder", "structure"], Folder],
  ] as [string[], LucideIcon][]
).flatMap(([keywords, icon]) => keywords.map((keyword): [string, LucideIcon] => [keyword, icon]));

export function pick_briefing_icon(text: string, kind: "built" | "remaining"): LucideIcon {
  const lower = text.toLowerCase();
  for (const [keyword, icon] of BRIEFING_ICON_RULES) if (lower.includes(keyword)) return icon;
  return kind === "built" ? CodeXml : Hammer;
}

/** The first sentence when it ends before character 90, else the text cut to 87 and "…". */
export function shorten_to_first_sentence(text: string): string {
  const chars = Array.from(text);
  for (let i = 0; i < chars.length; i++) {
    const char = chars[i];
    if (char !== "." && char !== "!" && char !== "?") continue;
    const next = chars[i + 1];
    if (next !== undefined && !/\s/.test(next)) continue;
    if (i > 0 && i < 90) return chars.slice(0, i + 1).join("").trim();
    break;
  }
  if (code_point_length(text) <= 90) return text;
  return `${cut_code_points(text, 87).trimEnd()}…`;
}

/** Width in percent and colour of the timeline bar for a number of days. */
export function timeline_bar(days: number): { width: number; colour: "emerald" | "amber" | "rose" } {
  const width = Math.min(100, Math.max(8, (days / 60) * 100));
  const colour = days <= 7 ? "emerald" : days <= 30 ? "amber" : "rose";
  return { width, colour };
}
