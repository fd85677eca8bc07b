import { useEffect, useState } from "react";
import { Loader2 } from "lucide-react";
import { ModalDialog, DialogBody, DialogHeader, DialogTitle } from "../kit/modal_dialog";
import { list_projects } from "../data/projects";
import { list_open_tasks, type OpenTaskRow } from "../data/stats";
import type { ProjectRecord } from "../data/records";
import { QuickSearch } from "./quick_search";

interface Lists {
  projects: ProjectRecord[];
  tasks: OpenTaskRow[];
  loading: boolean;
  error: string | null;
}

/** "Jump back in": finds a project or an open task by typing and opens it. Mounted only
 * while open, so every opening reads both lists afresh. */
export function QuickSwitcherDialog({ onClose }: { onClose: () => void }) {
  const [lists, set_lists] = useState<Lists>({ projects: [], tasks: [], loading: true, error: null });
  const [retry, set_retry] = useState(0);

  useEffect(() => {
    let live = true;
    // Loading shows again for a retry; the answers come later.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    set_lists((old) => ({ ...old, loading: true, error: null }));
    void Promise.allSettled([list_projects(), list_open_tasks()]).then(([projects, tasks]) => {
      if (!live) return;
      set_lists((old) => ({
        projects: projects.status === "fulfilled" ? projects.value : old.projects,
        tasks: tasks.status === "fulfilled" ? tasks.value : old.tasks,
        loading: false,
        error: projects.status === "rejected" || tasks.status === "rejected" ? "Some results couldn't load." : null,
      }));
    });
    return () => {
      live = false;
    };
  }, [retry]);

  return (
    <ModalDialog open ariaLabel="Switch project" onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogHeader>
        <DialogTitle>Jump back in</DialogTitle>
      </DialogHeader>
      <DialogBody className="space-y-3">
        {lists.loading ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading projects and tasks…
          </p>
        ) : (
          <>
            {lists.error !== null ? (
              <p role="alert" className="text-xs text-destructive">
                {lists.error}{" "}
                <button type="button" className="cursor-pointer underline" onClick={() => set_retry((count) => count + 1)}>
                  Retry
                </button>
              </p>
            ) : null}
            <QuickSearch projects={lists.projects} tasks={lists.tasks} onSelect={onClose} />
            {lists.projects.length === 0 && lists.error === null ? (
              <p className="text-sm text-muted-foreground">Add a project folder to get started.</p>
            ) : null}
            <p className="border-t border-border pt-3 text-[11px] text-muted-foreground">↑ ↓ to navigate · Enter to open · Esc to close</p>
          </>
        )}
      </DialogBody>
    </ModalDialog>
  );
}
