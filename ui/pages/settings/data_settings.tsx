import { useEffect, useRef, useState } from "react";
import {
  backup_data,
  cancel_restore,
  data_status,
  export_data,
  restart_app,
  stage_restore,
  type DataStatus,
} from "../../bridge/commands/data";
import { host_kind } from "../../bridge/bridge";
import { message_dialog, open_dialog, save_dialog } from "../../bridge/commands/dialog";
import { DESKTOP_WINDOW_WORDS, KEYRING_WORD, MACHINE_WORD } from "../../bridge/platform";
import { open_database } from "../../data/database";
import { Button } from "../../kit/button";
import { SettingsSection } from "./settings_section";

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

/** "tolvane-2025-03-04T05-06-07-089Z.sqlite": the current UTC time, safe in a file name. */
export function default_file_name(extension: string, now: Date = new Date()): string {
  return `tolvane-${now.toISOString().replace(/[:.]/g, "-")}.${extension}`;
}

/** Shown where the browser host cannot show a file dialog (its dialogs answer "cancelled"). */
const DIALOGS_NEED_WINDOW = `File dialogs need ${DESKTOP_WINDOW_WORDS}: open Tolvane there to back up, export or restore.`;

/** A file or folder path inside prose: the only text that may break anywhere, so a long
 * path wraps while ordinary words stay whole. */
function PathText({ path }: { path: string }) {
  return <span className="break-all">{path}</span>;
}

/** The status line's message; a path it names is shown as a path. */
type StatusMessage = { text: string; path?: string };

const NO_MESSAGE: StatusMessage = { text: "" };

/** A dialog that answered no choice: in the browser host no dialog was shown at all, and
 * the user is told why; in the desktop window the user cancelled, and nothing is said. */
function no_choice(): StatusMessage {
  return host_kind() === "browser" ? { text: DIALOGS_NEED_WINDOW } : NO_MESSAGE;
}

const RESTORE_WARNING = `On the next restart, this replaces all Tolvane projects, tasks, decisions and time records with the backup. A recovery copy of your current data is saved first. Project folders, ${KEYRING_WORD} and privacy settings are not changed. Continue?`;

/** The "Your data" section: backup, readable export and a restore staged for the next start. */
export function DataSettings() {
  const [busy, set_busy] = useState(false);
  const [message, set_message] = useState<StatusMessage>(NO_MESSAGE);
  const [status, set_status] = useState<DataStatus | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    data_status().then(
      (answer) => {
        if (live.current) set_status(answer);
      },
      (reason) => {
        if (live.current) set_message({ text: message_of(reason) });
      },
    );
    return () => {
      live.current = false;
    };
  }, []);

  // One action at a time: every button is disabled until the action and the status
  // read after it have finished.
  const run = async (action: () => Promise<void>) => {
    set_busy(true);
    set_message(NO_MESSAGE);
    try {
      await open_database();
      await action();
      const answer = await data_status();
      if (live.current) set_status(answer);
    } catch (reason) {
      if (live.current) set_message({ text: message_of(reason) });
    } finally {
      if (live.current) set_busy(false);
    }
  };

  const save_copy = (title: string, extension: string, write: (path: string) => Promise<null>) =>
    run(async () => {
      const path = await save_dialog({
        title,
        defaultPath: default_file_name(extension),
        filters: [{ name: "Tolvane data", extensions: [extension] }],
      });
      if (typeof path !== "string" || path === "") {
        if (live.current) set_message(no_choice());
        return;
      }
      await write(path);
      if (live.current) set_message({ text: "Saved to ", path });
    });

  const restore = () =>
    run(async () => {
      const chosen = await open_dialog({
        title: "Choose a Tolvane backup",
        multiple: false,
        directory: false,
        filters: [{ name: "SQLite backup", extensions: ["sqlite", "db"] }],
      });
      if (typeof chosen !== "string" || chosen === "") {
        if (live.current) set_message(no_choice());
        return;
      }
      const pressed = await message_dialog(RESTORE_WARNING, {
        title: "Restore backup",
        kind: "warning",
        okLabel: "Prepare restore",
        cancelLabel: "Cancel",
      });
      if (pressed !== "Prepare restore") return;
      await stage_restore(chosen);
      if (live.current) set_message({ text: "Backup validated. Restart to apply it, or cancel the pending restore below." });
    });

  const cancel_pending = () =>
    run(async () => {
      await cancel_restore();
      if (live.current) set_message({ text: "Pending restore cancelled." });
    });

  return (
    <SettingsSection aria-label="Your data">
      <h2 className="text-base font-semibold">Your data</h2>
      <p className="mt-1 text-sm text-muted-foreground">
        Back up everything stored in Tolvane, or export a readable JSON copy. These files can contain private
        project details; store them somewhere safe.
      </p>

      {status?.rejected_restore ? (
        <p className="mt-4 rounded-md border border-amber-500/50 bg-amber-500/10 p-3 text-sm">
          The backup staged for restore did not pass its checks at start-up, so your data was left as it was and the
          backup was moved to <PathText path={status.rejected_restore} />.
        </p>
      ) : null}

      <div className="mt-4 flex flex-wrap gap-2">
        <Button busy={busy} onClick={() => void save_copy("Save restorable backup", "sqlite", backup_data)}>
          Create backup
        </Button>
        <Button busy={busy} onClick={() => void save_copy("Export readable data", "json", export_data)}>
          Export JSON
        </Button>
        <Button variant="outline" busy={busy} onClick={() => void restore()}>
          Restore backup
        </Button>
      </div>
      <p className="mt-2 text-xs text-muted-foreground">
        Backups include Tolvane records, not your code folders, .projectbase.md files, assistant transcripts, API key or
        display preferences. JSON exports are for portability; use a SQLite backup to restore. Restore currently requires
        a matching database version.
      </p>

      {status?.pending_restore ? (
        <div className="mt-4 rounded-md border border-amber-500/50 bg-amber-500/10 p-3 text-sm">
          <p>A restore is waiting. Changes made now will be replaced on restart.</p>
          <div className="mt-3 flex flex-wrap gap-2">
            <Button size="sm" busy={busy} onClick={() => void run(restart_app)}>
              Restart and restore
            </Button>
            <Button size="sm" variant="outline" busy={busy} onClick={() => void cancel_pending()}>
              Cancel restore
            </Button>
          </div>
        </div>
      ) : null}

      {/* A command's own error text may hold a long path too: a word longer than the line
          may break, any other stays whole. */}
      <p role="status" className="mt-3 min-h-4 text-xs wrap-anywhere text-muted-foreground">
        {message.text}
        {message.path !== undefined ? <PathText path={message.path} /> : null}
      </p>

      {status ? (
        <details className="mt-2 text-xs text-muted-foreground">
          <summary className="cursor-pointer select-none">Automatic recovery copies</summary>
          <p className="mt-2">
            Saved before database upgrades and restores in <PathText path={status.backup_directory} />. Keep a separate
            backup before moving to another {MACHINE_WORD}.
          </p>
        </details>
      ) : null}
    </SettingsSection>
  );
}
