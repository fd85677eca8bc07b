import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { has_api_key } from "../app/commands/keychain";
import { WeeklyBriefPanel } from "./weekly_brief_panel";

/** The weekly brief as the workspace page shows it: it learns whether a key is stored and
 * opens the settings page for "Connect Claude". */
export function WorkspaceWeeklyBrief() {
  const navigate = useNavigate();
  const [ai_enabled, set_ai_enabled] = useState(false);
  useEffect(() => {
    let live = true;
    has_api_key().then(
      (present) => live && set_ai_enabled(present),
      () => live && set_ai_enabled(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return <WeeklyBriefPanel aiEnabled={ai_enabled} onOpenSettings={() => void navigate("/settings")} />;
}
