import { useEffect, useState } from "react";
import { check_updates, install_update, updates_configured, type UpdateStatus } from "../../bridge/commands/updates";
import { restart_app } from "../../bridge/commands/data";
import { auto_updates_enabled, store_auto_updates } from "./auto_updates";
import { Button } from "../../kit/button";
import { SettingsSection } from "./settings_section";

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

/** Said in place of the automatic check in a build that has no update endpoint. */
export const NO_UPDATE_ENDPOINT = "This build has no update server, so nothing is checked when the app opens.";

/** Whether the build has an endpoint: not known yet, yes, no, or a sentence why it cannot be used. */
type Endpoint = { state: "unknown" } | { state: "configured" } | { state: "none" } | { state: "broken"; message: string };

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
  const [endpoint, set_endpoint] = useState<Endpoint>({ state: "unknown" });

  useEffect(() => {
    let live = true;
    updates_configured().then(
      (answer) => live && set_endpoint(answer.configured ? { state: "configured" } : { state: "none" }),
      (reason: unknown) => live && set_endpoint({ state: "broken", message: message_of(reason) }),
    );
    return () => {
      live = false;
    };
  }, []);
  // The automatic check is offered only where there is an endpoint to ask.
  const can_check_on_open = endpoint.state === "configured";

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
      <label className={`mt-3 flex items-center gap-2 text-sm font-medium${can_check_on_open ? "" : " text-muted-foreground"}`}>
        <input
          type="checkbox"
          className="h-4 w-4 accent-emerald-600"
          checked={automatic && endpoint.state !== "none" && endpoint.state !== "broken"}
          disabled={!can_check_on_open}
          aria-describedby={endpoint.state === "none" || endpoint.state === "broken" ? "updates-on-open-note" : undefined}
          onChange={(event) => {
            set_automatic(event.target.checked);
            store_auto_updates(event.target.checked);
          }}
        />
        Check for updates when the app opens
      </label>
      {endpoint.state === "none" || endpoint.state === "broken" ? (
        <p id="updates-on-open-note" className="mt-1 pl-6 text-xs text-muted-foreground">
          {endpoint.state === "none" ? NO_UPDATE_ENDPOINT : endpoint.message}
        </p>
      ) : null}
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
