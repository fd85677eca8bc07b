import { useEffect, useState } from "react";
import { useParams } from "react-router";
import { Loader2 } from "lucide-react";
import { BackButton } from "../../app/back_button";
import { ProjectAvatar } from "../../kit/project_avatar";
import { get_project, touch_project_opened } from "../../data/projects";
import type { ProjectRecord } from "../../data/records";
import { ProjectTasksPanel } from "./tasks/project_tasks_panel";
import { ProjectAiPanels } from "../../ai/project_ai_panels";

type Loaded = { state: "loading" } | { state: "missing" } | { state: "error"; message: string } | { state: "ready"; project: ProjectRecord };

// The project page's frame: header with the project's name and one-liner. Its tabs and
// panels mount below the header.
export function ProjectDetailPage() {
  const { id } = useParams();
  const project_id = Number(id);
  const valid_id = Number.isSafeInteger(project_id) && project_id > 0;
  const [fetched, set_loaded] = useState<Loaded>({ state: "loading" });
  const loaded: Loaded = valid_id ? fetched : { state: "missing" };

  useEffect(() => {
    let live = true;
    if (!valid_id) return;
    get_project(project_id).then(
      (project) => {
        if (!live) return;
        set_loaded(project ? { state: "ready", project } : { state: "missing" });
        if (project) void touch_project_opened(project.id).catch(() => undefined);
      },
      (reason) => live && set_loaded({ state: "error", message: typeof reason === "string" ? reason : String(reason) }),
    );
    return () => {
      live = false;
    };
  }, [project_id, valid_id]);

  return (
    <div>
      <header className="sticky top-0 z-10 border-b border-border bg-background/80 backdrop-blur">
        <div className="mx-auto flex max-w-6xl items-center gap-3 px-6 py-4">
          <BackButton />
          {loaded.state === "ready" ? (
            <>
              <ProjectAvatar icon={null} name={loaded.project.name} />
              <div className="min-w-0">
                <h1 className="truncate text-base font-semibold">{loaded.project.name}</h1>
                {loaded.project.one_liner ? (
                  <p className="truncate text-xs text-muted-foreground">{loaded.project.one_liner}</p>
                ) : null}
              </div>
            </>
          ) : null}
        </div>
      </header>
      <div className="mx-auto max-w-6xl px-6 py-6 text-sm">
        {loaded.state === "ready" ? <ProjectAiPanels key={loaded.project.id} project={loaded.project} /> : null}
        {loaded.state === "loading" ? (
          <p className="flex items-center gap-2 text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading project…
          </p>
        ) : loaded.state === "missing" ? (
          <p>This project no longer exists.</p>
        ) : loaded.state === "error" ? (
          <p className="font-mono text-xs text-muted-foreground">{loaded.message}</p>
        ) : (
          <ProjectTasksPanel key={loaded.project.id} project={loaded.project} />
        )}
      </div>
    </div>
  );
}
