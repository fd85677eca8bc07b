import { createBrowserRouter, isRouteErrorResponse, Link, useRouteError } from "react-router";
import { AppLayout } from "./layout";
import { WorkspacePage } from "../pages/workspace/workspace_page";
import { host_kind } from "../bridge/bridge";

// A path no route matches, or a page that failed: its script could not be fetched (the
// program stopped, or was replaced by a newer build while the page stayed open) or it
// threw while rendering.
function RouteError() {
  const error = useRouteError();
  const not_found = isRouteErrorResponse(error) && error.status === 404;
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-3 bg-background text-foreground">
      <p className="text-sm">{not_found ? "There is no page at this address." : "This page could not be loaded."}</p>
      {!not_found && (
        <button type="button" className="cursor-pointer text-sm underline" onClick={() => location.reload()}>
          Reload
        </button>
      )}
      <Link to="/" className="text-sm underline">
        Back to your projects
      </Link>
    </div>
  );
}

// The home page is part of the entry script, so the first screen needs nothing else. The
// other pages are separate scripts, loaded by the router when a path first needs one (or,
// in the browser host, just after the first screen, see load_pages_ahead): a
// navigation keeps the current page until the next page's code is in, and a start on one
// of these paths shows the layout with an empty page area for that moment.
const project_page = async () => ({ Component: (await import("../pages/project/project_detail_page")).ProjectDetailPage });
const all_tasks_page = async () => ({ Component: (await import("../pages/tasks/all_tasks_page")).AllTasksPage });
const settings_page = async () => ({ Component: (await import("../pages/settings/settings_page")).SettingsPage });
const page_loading = <div aria-busy="true" />;

/** Fetches the other pages' scripts in the background once the page has loaded, in the
 * browser host: while the program that served the page still answers, so a tab never asks
 * its address for code later, when whatever holds the port then (the program being down)
 * could answer with a script of its own. */
export function load_pages_ahead(): void {
  if (host_kind() !== "browser") return;
  const load = () => {
    for (const page of [project_page, all_tasks_page, settings_page]) page().catch(() => undefined);
  };
  if (document.readyState === "complete") setTimeout(load, 0);
  else window.addEventListener("load", () => setTimeout(load, 0), { once: true });
}

export function build_router() {
  return createBrowserRouter([
    {
      element: <AppLayout />,
      errorElement: <RouteError />,
      children: [
        { path: "/", element: <WorkspacePage /> },
        { path: "/projects/:id", lazy: project_page, hydrateFallbackElement: page_loading },
        { path: "/tasks", lazy: all_tasks_page, hydrateFallbackElement: page_loading },
        { path: "/settings", lazy: settings_page, hydrateFallbackElement: page_loading },
      ],
    },
  ]);
}
