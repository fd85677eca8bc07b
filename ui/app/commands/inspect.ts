import { invoke } from "../bridge";

export type ProjectType = "code" | "physical" | "content" | "hybrid";

const KNOWN_TYPES: readonly ProjectType[] = ["physical", "content", "hybrid"];

// Any answer the front end does not know as a type is taken as "code".
export const detect_project_type = async (path: string): Promise<ProjectType> => {
  const answer = await invoke<string>("detect_project_type", { path });
  return (KNOWN_TYPES as readonly string[]).includes(answer) ? (answer as ProjectType) : "code";
};
