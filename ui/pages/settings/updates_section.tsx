import { useState } from "react";
import { check_updates, install_update, type UpdateStatus } from "../../app/commands/updates";
import { restart_app } from "../../app/commands/data";
import { auto_updates_enabled, store_auto_updates } from "../../app/auto_updates";
import { Button } from "../../kit/button";
import { SettingsSection } from "./settings_section";

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

function check_message(status: UpdateStatus): string {
  if (!status.configured) return "Updates are not connected in this private beta build.";
  return status.version ? `Version ${status.version} is available.` : "You're up to date.";
}

/** The first settings section: look for a signed release, install it, restart into it. */
export function UpdatesSection() {
  const [status, set_status] = useState<UpdateStatus | null>(null);
  const [busy, set_busy] = useState(false);
  const [message, set_message] = useState("");
  const [installed, set_installed] = useState(false);
  const [automatic, set_automatic] = useState(auto_updates_enabled);

  const run = async (action: () => Promise<void>) => {
    set_busy(true);
    set_message("");
    try {
      await action();
    } catch (reason) {
      set_message(message_of(reason));
    } finally {
      set_busy(false);
    }
  };

  const check = () =>
    run(async () => {
      const answer = await check_updates();
      set_status(answer);
      set_message(check_message(answer));
    });

  const install = (version: string) =>
    run(async () => {
      set_message("Saving a backup, downloading and verifying the update…");
      await install_update(version);
      set_installed(true);
      set_message("Update installed. Restart to use it.");
    });

  const offered = status?.version ?? null;

  return (
    <SettingsSection aria-label="Updates">
      <h2 className="text-base font-semibold">Updates</h2>
      <label className="mt-3 flex items-center gap-2 text-sm font-medium">
        <input
          type="checkbox"
          className="h-4 w-4 accent-emerald-600"
          checked={automatic}
          onChange={(event) => {
            set_automatic(event.target.checked);
            store_auto_updates(event.target.checked);
          }}
        />
        Check for updates when the app opens
      </label>
      <p className="mt-2 text-xs text-muted-foreground">
        Configured release builds contact the update host with app version and platform information. Installation
        requires your choice and a valid update signature. A data backup is saved first.
      </p>
      <div className="mt-4">
        <Button variant="outline" busy={busy} onClick={() => void check()}>
          Check for updates
        </Button>
      </div>
      {offered !== null && !installed ? (
        <div className="mt-4 space-y-3">
          {status?.notes ? (
            // The endpoint's notes are shown as text with their line breaks, never as markup.
            <p className="text-sm whitespace-pre-wrap break-words">{status.notes}</p>
          ) : null}
          <Button busy={busy} onClick={() => void install(offered)}>
            Install {offered}
          </Button>
        </div>
      ) : null}
      {installed ? (
        <div className="mt-4">
          {/* The install button went with the offer; the focus moves on to the next step. */}
          <Button autoFocus onClick={() => void run(restart_app)}>
            Restart now
          </Button>
        </div>
      ) : null}
      {busy ? (
        <p role="status" className="mt-3 text-sm text-muted-foreground">
          Working…
        </p>
      ) : null}
      {message ? (
        <p role="status" className="mt-3 text-sm break-words">
          {message}
        </p>
      ) : null}
    </SettingsSection>
  );
}
