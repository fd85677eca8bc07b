import { useEffect, useState } from "react";
import { Button } from "../kit/button";
import { PathText } from "../kit/path_text";
import { data_status, type AppliedRestore } from "../bridge/commands/data";

/** Where a dismissed notice is remembered for this window's life, so a reload does not bring it back. */
const DISMISSED_KEY = "tolvane:restore-notice-dismissed";

function was_dismissed(restore: AppliedRestore): boolean {
  try {
    return sessionStorage.getItem(DISMISSED_KEY) === restore.previous_copy;
  } catch {
    return false;
  }
}

/** Above the first page after a start that applied a staged restore: what was restored, and
 * where the data it replaced is kept. Asked once per mount; shown until dismissed. */
export function RestoreNotice() {
  const [restore, set_restore] = useState<AppliedRestore | null>(null);

  useEffect(() => {
    let live = true;
    data_status().then(
      (status) => {
        if (live && status.applied_restore && !was_dismissed(status.applied_restore)) set_restore(status.applied_restore);
      },
      // Settings reports a status that cannot be read; the notice stays away.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  if (!restore) return null;

  const dismiss = () => {
    try {
      sessionStorage.setItem(DISMISSED_KEY, restore.previous_copy);
    } catch {
      // Without storage the notice still goes away until the next reload.
    }
    set_restore(null);
  };

  return (
    <section
      aria-label="Restore applied"
      data-under-timer-pill=""
      className="flex flex-wrap items-start gap-3 border-b border-amber-500/50 bg-amber-500/10 p-3 text-sm"
    >
      <p role="status" className="min-w-0 flex-1">
        {restore.source !== null ? (
          <>
            Your data was restored from the backup <PathText path={restore.source} /> when Tolvane
            started.
          </>
        ) : (
          <>Your data was restored from the staged backup when Tolvane started.</>
        )}{" "}
        A copy of your data from before the restore is kept in{" "}
        <PathText path={restore.previous_copy} />.
      </p>
      <Button size="sm" variant="outline" onClick={dismiss}>
        Dismiss
      </Button>
    </section>
  );
}
