import { memo } from "react";
import type { TaskRecord, TimeLogRecord } from "../../data/records";
import type { DailyMinutes, ProjectStats } from "../../data/stats";
import { TaskList, type FocusRequest } from "./tasks/task_list";
import type { TaskCallbacks } from "./tasks/task_card";
import { ProjectStatsStrip } from "./stats/project_stats_strip";
import { RemovalToast } from "./tasks/removal_toast";
import type { RemovalNotice } from "./use_project_writes";

export interface ProjectTasksTabProps extends TaskCallbacks {
  tasks: TaskRecord[];
  focusRequest: FocusRequest | null;
  runningTaskId: number | null;
  timeLogsByTask: ReadonlyMap<number, readonly TimeLogRecord[]>;
  aiEnabled: boolean;
  stats: ProjectStats | null;
  pace: readonly DailyMinutes[];
  onReorder: (ids: number[]) => void;
  active: boolean;
  removalNotice: RemovalNotice | null;
  onUndoDelete: () => void;
  onDismissRemoval: () => void;
}

/** The Tasks tab: the task list, and the statistics under it once they are read. It
 * re-renders only when its own inputs change, not on the page's periodic checks. */
export const ProjectTasksTab = memo(function ProjectTasksTab({
  stats,
  pace,
  removalNotice,
  onUndoDelete,
  onDismissRemoval,
  ...list
}: ProjectTasksTabProps) {
  return (
    <section aria-label="Tasks" className="space-y-4">
      <TaskList {...list} />
      {stats ? <ProjectStatsStrip stats={stats} pace={pace} /> : null}
      <RemovalToast notice={removalNotice} active={list.active} onUndo={onUndoDelete} onDismiss={onDismissRemoval} />
    </section>
  );
});
