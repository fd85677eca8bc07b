import { createBrowserRouter, Link } from "react-router";
import { AppLayout } from "./layout";
import { WorkspacePage } from "../pages/workspace/workspace_page";
import { ProjectDetailPage } from "../pages/project/project_detail_page";
import { AllTasksPage } from "../pages/tasks/all_tasks_page";
import { SettingsPage } from "../pages/settings/settings_page";

function RouteNotFound() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-3 bg-background text-foreground">
      <p className="text-sm">There is no page at this address.</p>
      <Link to="/" className="text-sm underline">
        Back to your projects
      </Link>
    </div>
  );
}

export function build_router() {
  return createBrowserRouter([
    {
      element: <AppLayout />,
      errorElement: <RouteNotFound />,
      children: [
        { path: "/", element: <WorkspacePage /> },
        { path: "/projects/:id", element: <ProjectDetailPage /> },
        { path: "/tasks", element: <AllTasksPage /> },
        { path: "/settings", element: <SettingsPage /> },
      ],
    },
  ]);
}
