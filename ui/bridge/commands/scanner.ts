import { invoke } from "../bridge";

export interface PackageFile {
  name: string;
  content: string;
  truncated: boolean;
}

export interface FolderEntry {
  path: string;
  kind: "dir" | "file";
  depth: number;
}

export interface GitCommit {
  hash: string;
  short_hash: string;
  date: string;
  message: string;
}

export interface TodoComment {
  file: string;
  line: number;
  kind: "TODO" | "FIXME" | "HACK" | "XXX";
  text: string;
}

export interface ProjectScan {
  path: string;
  readme: PackageFile | null;
  projectbase: PackageFile | null;
  manifests: PackageFile[];
  folder_structure: FolderEntry[];
  recent_commits: GitCommit[];
  todos: TodoComment[];
  file_counts: Record<string, number>;
  total_files: number;
  truncated: boolean;
}

export const scan_project = (path: string) => invoke<ProjectScan>("scan_project", { path });
