import { invoke } from "../bridge";

export interface ProjectbaseFile {
  path: string;
  content: string;
}

export const has_projectbase = (path: string) => invoke<boolean>("has_projectbase", { path });
export const read_projectbase = (path: string) => invoke<ProjectbaseFile | null>("read_projectbase", { path });
export const write_projectbase = (path: string, content: string) =>
  invoke<string>("write_projectbase", { path, content });
