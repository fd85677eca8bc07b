import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { Loader2, Plus } from "lucide-react";
import { Button } from "../../kit/button";
import { ProjectAvatar } from "../../kit/project_avatar";
import { PhaseBadge } from "../../kit/phase_badge";
import { emit_app_event } from "../../app/events";
import { shortcut_cap } from "../../app/platform";
import { list_projects } from "../../data/projects";
import type { ProjectRecord } from "../../data/records";
import { WorkspaceWeeklyBrief } from "../../ai/workspace_weekly_brief";

function WorkspaceEmptyState({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="rounded-lg border border-dashed border-border p-10 text-center">
      <h2 className="text-base font-semibold">No projects yet</h2>
      <p className="mx-auto mt-1 max-w-md text-sm text-muted-foreground">
        Add your first project to start building a single home for everything you're working on.
      </p>
      <Button className="mt-4" onClick={onAdd}>
        <Plus className="h-4 w-4" aria-hidden="true" />
        Add your first project
      </Button>
    </div>
  );
}

// The home page's frame: header, loading and error states, the empty state and a plain
// list of the projects. The project library and portfolio insights mount in its place.
export function WorkspacePage() {
  const [projects, set_projects] = useState<ProjectRecord[]>([]);
  const [loading, set_loading] = useState(true);
  const [load_error, set_load_error] = useState<string | null>(null);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const rows = await list_projects();
      if (mine !== generation.current) return;
      set_projects(rows);
      set_load_error(null);
    } catch (reason) {
      if (mine !== generation.current) return;
      set_load_error(typeof reason === "string" ? reason : String(reason));
    } finally {
      if (mine === generation.current) set_loading(false);
    }
  }, []);

  useEffect(() => {
    // The load sets state only after its query answered, never inside the effect itself.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
    const reload = () => void load();
    window.addEventListener("tolvane:projects-changed", reload);
    return () => window.removeEventListener("tolvane:projects-changed", reload);
  }, [load]);

  const add = () => emit_app_event("new-project");

  return (
    <div>
      <header className="sticky top-0 z-10 border-b border-border bg-background/80 backdrop-blur">
        <div className="mx-auto flex max-w-6xl items-center justify-between px-6 py-4">
          <div>
            <h1 className="text-base font-semibold">Workspace</h1>
            <p className="text-xs text-muted-foreground">Pick up where you left off.</p>
          </div>
          <Button title={`Add project (${shortcut_cap("N")})`} onClick={add}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            Add Project
          </Button>
        </div>
      </header>
      <div className="mx-auto max-w-6xl space-y-4 px-6 py-6">
        {!loading && load_error === null && projects.length > 0 ? <WorkspaceWeeklyBrief /> : null}
        {loading ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
            Loading projects…
          </p>
        ) : load_error !== null ? (
          <div className="space-y-2 text-sm">
            <p>Couldn't load projects.</p>
            <p className="font-mono text-xs text-muted-foreground">{load_error}</p>
            <Button variant="outline" size="sm" onClick={() => void load()}>
              Try again
            </Button>
          </div>
        ) : projects.length === 0 ? (
          <WorkspaceEmptyState onAdd={add} />
        ) : (
          <ul className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
            {projects.map((project) => (
              <li key={project.id}>
                <Link
                  to={`/projects/${project.id}`}
                  className="flex items-center gap-3 rounded-lg border border-border bg-card p-4 transition-colors hover:bg-accent"
                >
                  <ProjectAvatar icon={null} name={project.name} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{project.name}</span>
                    {project.one_liner ? (
                      <span className="block truncate text-xs text-muted-foreground">{project.one_liner}</span>
                    ) : null}
                  </span>
                  <PhaseBadge variant={project.phase}>{project.phase}</PhaseBadge>
                </Link>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
