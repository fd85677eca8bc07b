import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { get_privacy, set_privacy } from "../bridge/commands/privacy";
import { MACHINE_WORD } from "../bridge/platform";
import { Button } from "../kit/button";
import { focus_after_navigation } from "../kit/focus";
import { DialogBody, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { PRIVACY_HEADING_ID } from "../pages/settings/privacy_settings";

/** The first-run dialog, shown at every start until the user dismisses it. */
export function WelcomeDialog() {
  const navigate = useNavigate();
  const [open, set_open] = useState(false);
  const [error, set_error] = useState("");
  const [busy, set_busy] = useState(false);

  useEffect(() => {
    let live = true;
    get_privacy().then(
      (privacy) => {
        if (live && !privacy.welcome_seen) set_open(true);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const dismiss = async (then_settings: boolean) => {
    if (busy) return;
    set_busy(true);
    try {
      // Read again right before writing, so a switch changed meanwhile is kept and an
      // unreadable file is never written over.
      const privacy = await get_privacy();
      await set_privacy({ ...privacy, welcome_seen: true });
      set_error("");
      set_open(false);
      if (then_settings) {
        // Settings opens at its Privacy section, which is what the button names, not at
        // the top of the page.
        focus_after_navigation("/settings", () => {
          const heading = document.getElementById(PRIVACY_HEADING_ID);
          heading?.scrollIntoView({ block: "start" });
          return heading;
        });
        void navigate("/settings");
      }
    } catch (reason) {
      set_error(typeof reason === "string" ? reason : String(reason));
    } finally {
      set_busy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) void dismiss(false);
      }}
    >
      <DialogHeader>
        <DialogTitle>Pick up where you left off</DialogTitle>
      </DialogHeader>
      <DialogBody className="space-y-4 text-sm">
        <p>Tolvane helps you return to your coding projects with context and a next step you choose.</p>
        <ol className="list-decimal space-y-2 pl-5">
          <li>
            <strong>Add a project folder.</strong> See saved file changes and Git activity. No API key required.
          </li>
          <li>
            <strong>Connect local assistant history.</strong> Enable it in Settings to see supported Claude Code and
            Codex conversations for that project.
          </li>
          <li>
            <strong>Choose what to do next.</strong> Use your tasks, or optionally ask Claude for suggestions. Approve,
            defer or reject them before anything becomes a task.
          </li>
        </ol>
        <p className="text-muted-foreground">
          Local tracking is ready without AI. AI requests and assistant-history access start off and can be enabled
          separately in Settings. This beta runs on your {MACHINE_WORD}; it does not sync between devices.
        </p>
        {error ? (
          <p role="alert" className="text-destructive">
            {error}
          </p>
        ) : null}
      </DialogBody>
      <DialogFooter>
        <Button variant="outline" busy={busy} onClick={() => void dismiss(true)}>
          Review privacy settings
        </Button>
        <Button busy={busy} onClick={() => void dismiss(false)}>
          Start with local tracking
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}
