import { get_git_status } from "../../bridge/commands/git";
import type { ProjectRecord } from "../../data/records";
import { with_folder_read } from "../../bridge/folder_reads";
import { count_of } from "../../kit/words";

// What the home page checks, apart from the screen (what it reads is workspace_query).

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
