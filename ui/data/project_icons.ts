import { find_project_icon, read_icon_file, type IconScanReport, type ProjectIcon } from "../bridge/commands/icon";
import type { ProjectRecord } from "./records";
import { with_folder_read } from "../bridge/folder_reads";

// Which icon a project shows: the user's chosen file, else the one found in its folder.

/** Icon loads (override read and discovery walk) that may run at once; each is also one of
 * the page's folder reads. */
export const ICON_LOAD_LIMIT = 2;

let loads_running = 0;
const loads_waiting: (() => void)[] = [];

function limited<T>(work: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      loads_running += 1;
      with_folder_read(work)
        .then(resolve, reject)
        .finally(() => {
          loads_running -= 1;
          loads_waiting.shift()?.();
        });
    };
    if (loads_running < ICON_LOAD_LIMIT) start();
    else loads_waiting.push(start);
  });
}

// The session's icons by folder and override file. A load whose discovery command failed
// is not kept, so the next showing tries again.
const icon_cache = new Map<string, Promise<ProjectIcon | null>>();

function override_of(project: Pick<ProjectRecord, "icon_path">): string | null {
  const path = project.icon_path?.trim();
  return path ? project.icon_path! : null;
}

function cache_key(path: string, override: string | null): string {
  return JSON.stringify([path, override]);
}

async function load_uncached(path: string, override: string | null): Promise<{ icon: ProjectIcon | null; keep: boolean }> {
  if (override !== null) {
    try {
      const icon = await read_icon_file(override);
      if (icon) return { icon, keep: true };
    } catch {
      // An unreadable override falls back to the discovered icon.
    }
  }
  try {
    return { icon: await find_project_icon(path), keep: true };
  } catch {
    return { icon: null, keep: false };
  }
}

/** The icon a project shows: its override file when that can be read, else the one found in
 * its folder; null when there is none. Never fails. Cached for the session by folder and
 * override; at most `ICON_LOAD_LIMIT` loads run at once. */
export function load_project_icon(project: Pick<ProjectRecord, "path" | "icon_path">): Promise<ProjectIcon | null> {
  const override = override_of(project);
  const key = cache_key(project.path, override);
  const cached = icon_cache.get(key);
  if (cached) return cached;
  const load = limited(() => load_uncached(project.path, override)).then(({ icon, keep }) => {
    if (!keep && icon_cache.get(key) === load) icon_cache.delete(key);
    return icon;
  });
  icon_cache.set(key, load);
  return load;
}

/** Forgets the cached icons of a folder (after its icon was chosen again or rediscovered). */
export function forget_project_icons(path: string): void {
  for (const key of [...icon_cache.keys()]) {
    if ((JSON.parse(key) as [string, string | null])[0] === path) icon_cache.delete(key);
  }
}

/** Empties the session's icon cache (tests start each case from none). */
export function reset_icon_cache_for_tests(): void {
  icon_cache.clear();
}

/** What the icon picker's note says about a rediscovery. */
export interface IconRescanResult {
  found: boolean;
  sourcePath?: string;
  imagesConsidered: number;
  candidates: number;
  oversized: number;
  inlineHtmlCandidates: number;
  fromInlineHtml: boolean;
}

/** The picker's note for a scan report. */
/** A rescan that found nothing (or could not run). */
export const NOTHING_FOUND: IconRescanResult = {
  found: false,
  imagesConsidered: 0,
  candidates: 0,
  oversized: 0,
  inlineHtmlCandidates: 0,
  fromInlineHtml: false,
};

export function icon_rescan_result(report: IconScanReport): IconRescanResult {
  const source = report.icon?.source_path;
  const lower = source?.toLowerCase() ?? "";
  return {
    found: report.icon !== null,
    sourcePath: source,
    imagesConsidered: report.images_considered,
    candidates: report.candidates,
    oversized: report.oversized,
    inlineHtmlCandidates: report.inline_html_candidates,
    fromInlineHtml: lower.endsWith(".html") || lower.endsWith(".htm"),
  };
}
