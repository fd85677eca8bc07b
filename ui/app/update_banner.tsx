import { useEffect, useState } from "react";
import { check_updates } from "../bridge/commands/updates";
import { auto_updates_enabled } from "../pages/settings/auto_updates";

/** One line above every page when a newer release is on offer; checked once per start. */
export function UpdateBanner() {
  const [text, set_text] = useState("");

  useEffect(() => {
    if (!auto_updates_enabled()) return;
    let live = true;
    check_updates().then(
      (status) => {
        if (live && status.version) {
          set_text(`Tolvane ${status.version} is available. Open Settings to review and install it.`);
        }
      },
      // No network or no endpoint: the banner stays away; the settings section reports errors.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (!text) return null;
  return (
    <div role="status" data-under-timer-pill="" className="border-b border-border bg-accent p-3 text-sm text-accent-foreground">
      {text}
    </div>
  );
}
