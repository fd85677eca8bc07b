/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { scan_project_icon } from "../../bridge/commands/icon";
import type { ProjectPatch } from "../../data/projects";
import { forget_project_icons, icon_rescan_result, NOTHING_FOUND, type IconRescanResult } from "../../data/project_icons";
import { icon_query } from "../../data/queries";
import type { ProjectRecord } from "../../data/records";

/** The header's icon menu: an override file chosen by hand, or the folder scanned again. */
export function use_icon_actions(project: ProjectRecord | null, apply_project_fields: (fields: ProjectPatch) => void) {
  const client = useQueryClient();
  const folder = project?.path;

  const set_icon_override = useCallback(
    async (icon_path: string) => {
      if (!folder) return;
      apply_project_fields({ icon_path });
      forget_project_icons(folder);
      // Errors leave the icon the header shows.
      await client.fetchQuery({ ...icon_query(folder, icon_path), staleTime: 0 }).catch(() => undefined);
    },
    [folder, apply_project_fields, client],
  );

  const rescan_icon = useCallback(async (): Promise<IconRescanResult> => {
    if (!project) return NOTHING_FOUND;
    if (project.icon_path) apply_project_fields({ icon_path: null });
    // The scan's icon is what the header shows; a discovery still on its way is not.
    const shown = icon_query(project.path, null).queryKey;
    try {
      const report = await scan_project_icon(project.path);
      forget_project_icons(project.path);
      await client.cancelQueries({ queryKey: shown });
      client.setQueryData(shown, report.icon);
      return icon_rescan_result(report);
    } catch {
      await client.cancelQueries({ queryKey: shown });
      client.setQueryData(shown, null);
      return NOTHING_FOUND;
    }
  }, [project, apply_project_fields, client]);

  return { set_icon_override, rescan_icon };
}
