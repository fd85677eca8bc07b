import { useCallback, useEffect, useRef, useState } from "react";
import { get_privacy, set_privacy, type Privacy } from "../../bridge/commands/privacy";
import { MACHINE_WORD } from "../../bridge/platform";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";
import { SettingsSection } from "./settings_section";

type Switch = "assistant_history" | "ai_requests";

const SWITCHES: { field: Switch; label: string; explanation: string }[] = [
  {
    field: "assistant_history",
    label: "Read local assistant history",
    explanation:
      "Reads matching project sessions in Claude Code and Codex’s local history folders. Includes recorded conversations and actions. No conversation copies are saved in Tolvane or sent with AI reviews. Provider format changes may interrupt this feed. Turn this off to stop reads.",
  },
  {
    field: "ai_requests",
    label: "Allow AI requests to Anthropic",
    explanation:
      "You review the outgoing context before each request. AI features can send selected code excerpts, filenames, project descriptions and tasks. Your API key authenticates these requests. API usage is billed separately by Anthropic. Turning this off blocks new requests; it cannot recall a request already sent.",
  },
];

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

/** The section's heading, where "Review privacy settings" brings the reader (and the focus). */
export const PRIVACY_HEADING_ID = "privacy-settings";

export function PrivacySettings() {
  const [record, set_record] = useState<Privacy | null>(null);
  const [saving, set_saving] = useState(false);
  const [message, set_message] = useState("");
  const generation = useRef(0);

  const load = useCallback(() => {
    const mine = ++generation.current;
    get_privacy().then(
      (privacy) => {
        if (mine !== generation.current) return;
        set_record(privacy);
        set_message("");
      },
      (reason) => {
        if (mine !== generation.current) return;
        set_message(message_of(reason));
      },
    );
  }, []);

  useEffect(() => load(), [load]);

  const change = async (field: Switch, value: boolean) => {
    if (!record || saving) return;
    set_saving(true);
    set_message("");
    const next = { ...record, [field]: value };
    try {
      await set_privacy(next);
      set_record(next);
      set_message("Privacy preference saved.");
    } catch (reason) {
      set_message(message_of(reason));
    } finally {
      set_saving(false);
    }
  };

  return (
    <SettingsSection aria-label="Privacy">
      <h2
        id={PRIVACY_HEADING_ID}
        tabIndex={-1}
        className={join_class_names("scroll-mt-24 text-base font-semibold", PAGE_HEADING_CLASSES)}
      >
        Privacy
      </h2>
      <p className="mt-1 text-sm text-muted-foreground">
        Project records stay on this {MACHINE_WORD}. Choose which optional integrations can run.
      </p>
      <div className="mt-4 space-y-4">
        {record ? (
          SWITCHES.map(({ field, label, explanation }) => (
            <div key={field}>
              <label className="flex items-center gap-2 text-sm font-medium">
                <input
                  type="checkbox"
                  className="h-4 w-4 accent-emerald-600 aria-disabled:opacity-50"
                  checked={record[field]}
                  // Not disabled while saving, which would drop the focus: a change
                  // meanwhile is ignored and the box keeps the stored value.
                  aria-disabled={saving || undefined}
                  aria-describedby={`privacy-${field}-note`}
                  onChange={(event) => void change(field, event.target.checked)}
                />
                {label}
              </label>
              <p id={`privacy-${field}-note`} className="mt-1 pl-6 text-xs text-muted-foreground">
                {explanation}
              </p>
            </div>
          ))
        ) : (
          <Button variant="outline" onClick={load}>
            Retry privacy settings
          </Button>
        )}
        <p role="status" className="min-h-4 text-xs text-muted-foreground">
          {message}
        </p>
      </div>
      <details className="mt-2 text-xs text-muted-foreground">
        <summary className="cursor-pointer select-none">Data access and limitations</summary>
        <p className="mt-2">
          Selecting a project allows local reads of its metadata, Git state, and supported files. AI onboarding can
          write .projectbase.md after you choose that workflow. Opening VS Code does not execute a task. Tolvane has no
          cloud sync or background analytics. File checks and assistant history refresh while the relevant view is open;
          unavailable or truncated history is not a complete audit trail.
        </p>
      </details>
    </SettingsSection>
  );
}
