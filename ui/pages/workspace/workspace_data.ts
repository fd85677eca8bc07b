import { get_git_status } from "../../bridge/commands/git";
import { list_projects } from "../../data/projects";
import type { ProjectRecord } from "../../data/records";
import { get_portfolio_summary, list_open_tasks, type OpenTaskRow, type PortfolioSummary } from "../../data/stats";
import { list_all_deferred_task_ids } from "../../data/session_state";
import { with_folder_read } from "../../bridge/folder_reads";
import { count_of } from "../../kit/words";

// What the home page loads and checks, apart from the screen.

export interface WorkspaceData {
  projects: ProjectRecord[];
  /** Null when the open tasks could not load. */
  tasks: OpenTaskRow[] | null;
  /** Null when the deferred task ids could not load. */
  deferredTaskIds: number[] | null;
  /** Null when the summary could not load. */
  summary: PortfolioSummary | null;
}

/** The page's four questions, asked at once; only a failed project list fails the load. */
export async function load_workspace_data(): Promise<WorkspaceData> {
  const or_null = <T,>(question: Promise<T>) => question.catch(() => null);
  const [projects, tasks, summary, deferredTaskIds] = await Promise.all([
    list_projects(),
    or_null(list_open_tasks()),
    or_null(get_portfolio_summary()),
    or_null(list_all_deferred_task_ids()),
  ]);
  return { projects, tasks, deferredTaskIds, summary };
}

/** Projects whose folders the file check reads afresh. */
export function has_checkable_folder(project: Pick<ProjectRecord, "type">): boolean {
  return project.type === "code" || project.type === "hybrid";
}

/** Reads the Git state of every code and hybrid project afresh, all asked at once and run as
 * the page's folder reads (a few at a time); resolves when every call has settled, with the
 * number that failed. */
export async function check_project_folders(projects: readonly Pick<ProjectRecord, "type" | "path">[]): Promise<number> {
  const checks = projects.filter(has_checkable_folder).map((project) => with_folder_read(() => get_git_status(project.path, true)));
  const settled = await Promise.allSettled(checks);
  return settled.filter((outcome) => outcome.status === "rejected").length;
}

/** The message after a check the user started. */
export function check_message(failures: number): string {
  if (failures > 0) {
    return `Could not check ${count_of(failures, "project folder")}. Try again or check that the folders are available.`;
  }
  return "File status checked. Review proposed next steps separately inside each project.";
}
