import { refused_by_host, unanswered_by_host } from "../../bridge/bridge";
import { get_git_status } from "../../bridge/commands/git";
import type { ProjectRecord } from "../../data/records";
import { with_folder_read } from "../../bridge/folder_reads";
import { count_of } from "../../kit/words";

// What the home page checks, apart from the screen (what it reads is workspace_query).

/** Projects whose folders the file check reads afresh. */
export function has_checkable_folder(project: Pick<ProjectRecord, "type">): boolean {
  return project.type === "code" || project.type === "hybrid";
}

/** How a check went: the folders that could not be checked, and whether the program itself
 * failed to answer (or refused this page) rather than a folder failing to be read. */
export interface FolderCheck {
  failures: number;
  blame: "folders" | "unanswered" | "refused";
}

/** Reads the Git state of every code and hybrid project afresh, all asked at once and run as
 * the page's folder reads (a few at a time); resolves when every call has settled. */
export async function check_project_folders(projects: readonly Pick<ProjectRecord, "type" | "path">[]): Promise<FolderCheck> {
  const checks = projects.filter(has_checkable_folder).map((project) => with_folder_read(() => get_git_status(project.path, true)));
  const reasons = (await Promise.allSettled(checks)).flatMap((outcome) => (outcome.status === "rejected" ? [outcome.reason as unknown] : []));
  const blame = reasons.some(refused_by_host) ? "refused" : reasons.some(unanswered_by_host) ? "unanswered" : "folders";
  return { failures: reasons.length, blame };
}

/** The message after a check the user started. */
export function check_message({ failures, blame }: FolderCheck): string {
  if (failures === 0) return "File status checked. Review proposed next steps separately inside each project.";
  const folders = count_of(failures, "project folder");
  const were = failures === 1 ? "was" : "were";
  if (blame === "unanswered") return `Tolvane did not answer, so ${folders} ${were} not checked. Check that the program is still running, then try again.`;
  if (blame === "refused") return `Tolvane refused this page, so ${folders} ${were} not checked. Open the address the program printed.`;
  return `Could not check ${folders}. Try again or check that the folders are available.`;
}
