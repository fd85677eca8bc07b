import { invoke } from "../bridge";

export interface ProjectIcon {
  data_url: string;
  source_path: string;
}

export interface IconScanReport {
  icon: ProjectIcon | null;
  images_considered: number;
  candidates: number;
  oversized: number;
  inline_html_candidates: number;
  considered_extensions: string[];
}

export const read_icon_file = (path: string) => invoke<ProjectIcon | null>("read_icon_file", { path });
export const find_project_icon = (path: string) => invoke<ProjectIcon | null>("find_project_icon", { path });
export const scan_project_icon = (path: string) => invoke<IconScanReport>("scan_project_icon", { path });
