import { invoke } from "../bridge";

export type ProjectType = "code" | "physical" | "content" | "hybrid";

const KNOWN_TYPES: readonly ProjectType[] = ["physical", "content", "hybrid"];

// Any answer the front end does not know as a type is taken as "code".
export const detect_project_type = async (path: string): Promise<ProjectType> => {
  const answer = await invoke<string>("detect_project_type", { path });
  return (KNOWN_TYPES as readonly string[]).includes(answer) ? (answer as ProjectType) : "code";
};

/** The folder's real path (symbolic links, "." and ".." resolved); fails with one sentence
 * when the path names nothing or something other than a folder. */
export const resolve_project_folder = (path: string): Promise<string> => invoke<string>("resolve_project_folder", { path });
