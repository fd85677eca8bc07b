import { useCallback, useEffect, useRef, useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { Sidebar } from "./sidebar";
import { UpdateBanner } from "./update_banner";
import { RestoreNotice } from "./restore_notice";
import { WelcomeDialog } from "./welcome_dialog";
import { use_app_event } from "../kit/app_events";
import { bind_app_shortcuts, nth_recent_project_id } from "./shortcuts";
import { TimerProvider, RunningTimerPill, TimerRecoveryDialog } from "./timer";
import { use_core_presence } from "../data/core_presence";
import { read_afresh, WORKSPACE } from "../data/queries";
import { QuickSwitcherDialog } from "../pages/quick_switcher_dialog";
import { AddProjectDialog } from "../intake/add_project_dialog";
import { AiConsentDialog } from "../ai/consent_dialog";
import { focus_after_navigation, focus_new_location } from "../kit/focus";

function dialog_is_open(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

/** The frame of every screen: sidebar, update banner, the route's page and the dialogs
 * that must be reachable from anywhere. */
export function AppLayout() {
  const navigate = useNavigate();
  const location = useLocation();
  const [switcher_open, set_switcher_open] = useState(false);
  const [add_project_open, set_add_project_open] = useState(false);

  useEffect(
    () =>
      bind_app_shortcuts({
        onOpenSettings: () => void navigate("/settings"),
        onJumpToProject: (index) => {
          void nth_recent_project_id(index).then((id) => {
            if (id !== null) void navigate(`/projects/${id}`);
          });
        },
      }),
    [navigate],
  );

  use_app_event(
    "focus-search",
    useCallback(() => {
      // An open switcher closes; a closed one does not open over another dialog.
      set_switcher_open((open) => (open ? false : !dialog_is_open()));
    }, []),
  );

  use_app_event(
    "new-project",
    useCallback(() => {
      set_switcher_open(false);
      set_add_project_open(true);
    }, []),
  );

  // While the core does not answer, the page asks after it, so it reads again as soon as
  // the core is back.
  use_core_presence(true);

  const client = useQueryClient();
  const on_created = useCallback(
    (id: number) => {
      void read_afresh(client, WORKSPACE);
      // The new project's card takes the focus once the workspace shows it.
      focus_after_navigation("/", () => document.querySelector<HTMLElement>(`main article a[href="/projects/${id}"]`));
      void navigate("/");
    },
    [client, navigate],
  );

  // After a navigation the focus goes to the new page's heading (or where the navigation
  // asked), so the keyboard carries on from the top of the page instead of the body.
  const shown_path = useRef<string | null>(null);
  useEffect(() => {
    const previous = shown_path.current;
    shown_path.current = location.pathname;
    if (previous !== null) focus_new_location(location.pathname, previous !== location.pathname);
  }, [location.key, location.pathname]);

  return (
    <TimerProvider>
      <div className="min-h-screen bg-background text-foreground lg:pl-52">
        <Sidebar onOpenSwitcher={() => set_switcher_open(true)} onAddProject={() => set_add_project_open(true)} />
        <UpdateBanner />
        <RestoreNotice />
        <main key={location.pathname}>
          <Outlet />
        </main>
      </div>
      {switcher_open ? <QuickSwitcherDialog onClose={() => set_switcher_open(false)} /> : null}
      <AddProjectDialog open={add_project_open} onOpenChange={set_add_project_open} onCreated={on_created} />
      <RunningTimerPill />
      <TimerRecoveryDialog />
      <WelcomeDialog />
      <AiConsentDialog />
    </TimerProvider>
  );
}
