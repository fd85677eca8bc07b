import { useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Eye, EyeOff, KeyRound, Loader2 } from "lucide-react";
import { delete_api_key, set_api_key } from "../../bridge/commands/keychain";
import { test_api_key } from "../../bridge/commands/claude";
import { KEYRING_FULL_NAME, KEYRING_WORD } from "../../bridge/platform";
import { failed_in_bridge } from "../../bridge/bridge";
import { has_key_query, KEYRING_HAS_KEY } from "../../data/queries";
import { Button } from "../../kit/button";
import { use_confirmation } from "../../kit/confirm_dialog";
import { Input } from "../../kit/input";
import { Label } from "../../kit/label";
import { SettingsSection } from "./settings_section";

/** The leading characters every Anthropic key shares, shown as the field's hint. */
const KEY_PREFIX = "sk-ant-";

// "unknown" until the keyring answers; "unreadable" when it could not be read; "unasked"
// when the call never reached it (the program refused this page or did not answer).
type StoredKey = "unknown" | "stored" | "not-stored" | "unreadable" | "unasked";

export type TestResult =
  | { state: "idle" }
  | { state: "running" }
  | { state: "success"; reply: string }
  | { state: "error"; message: string };

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

const STATUS_TEXT: Record<StoredKey, string> = {
  unknown: "Checking…",
  stored: `An API key is currently stored in ${KEYRING_WORD}.`,
  "not-stored": "No API key stored. AI features will be disabled.",
  unreadable: `Unknown, because the ${KEYRING_FULL_NAME} could not be read.`,
  unasked: "Unknown, because Tolvane could not be asked.",
};

/** The outcome of the last key test (or of a save or removal that failed). */
export function ApiKeyTestResult({ result }: { result: TestResult }) {
  if (result.state === "success") {
    return (
      <div className="rounded-md border border-emerald-600/40 bg-emerald-500/10 p-3 text-sm text-emerald-700 dark:text-emerald-300">
        <p>Connection works.</p>
        <p className="mt-1">
          Model replied: <span className="font-mono">{result.reply}</span>
        </p>
      </div>
    );
  }
  if (result.state === "error") {
    return (
      <div role="alert" className="rounded-md border border-red-600/40 bg-red-500/10 p-3 text-sm text-red-700 dark:text-red-300">
        {result.message}
      </div>
    );
  }
  return null;
}

/** The "Anthropic API key" section: the key is written to the keyring and never read back. */
export function ApiKeySettings() {
  const [field, set_field] = useState("");
  const [revealed, set_revealed] = useState(false);
  const client = useQueryClient();
  const key = useQuery(has_key_query());
  const unasked = key.isError && failed_in_bridge(key.error);
  const stored: StoredKey = key.isPending
    ? "unknown"
    : key.isError
      ? unasked
        ? "unasked"
        : "unreadable"
      : key.data
        ? "stored"
        : "not-stored";
  const [saving, set_saving] = useState(false);
  const [saved, set_saved] = useState(false);
  // Null until a save, removal or test sets it: until then a failed read of the keyring
  // is what the box reports.
  const [outcome, set_result] = useState<TestResult | null>(null);
  const result: TestResult =
    outcome ??
    (key.isError
      ? { state: "error", message: unasked ? message_of(key.error) : `Could not read ${KEYRING_WORD}: ${message_of(key.error)}` }
      : { state: "idle" });
  // A save clears the result box and so re-enables the test button; only the latest
  // test may then show its outcome.
  const test_generation = useRef(0);
  const key_field = useRef<HTMLInputElement>(null);
  const confirmation = use_confirmation();

  const blank = field.trim() === "";
  const testing = result.state === "running";

  const save = async () => {
    set_saving(true);
    // A key test still running belongs to the key before this one: its answer is dropped.
    ++test_generation.current;
    set_result({ state: "idle" });
    try {
      await set_api_key(field);
      set_field("");
      client.setQueryData(KEYRING_HAS_KEY, true);
      set_saved(true);
      // The emptied field turns the save button off; the focus goes back to the field.
      key_field.current?.focus();
    } catch (reason) {
      set_result({ state: "error", message: message_of(reason) });
    } finally {
      set_saving(false);
    }
  };

  const remove = async () => {
    const yes = await confirmation.ask({
      title: "Remove stored key",
      question: `Remove the stored Anthropic API key from ${KEYRING_WORD}?`,
      confirm_label: "Remove key",
      // The button goes with the key; the key field is where a new one is typed.
      returnFocus: () => key_field.current,
    });
    if (!yes) return;
    ++test_generation.current;
    try {
      await delete_api_key();
      client.setQueryData(KEYRING_HAS_KEY, false);
      set_field("");
      set_saved(false);
      set_result({ state: "idle" });
      // "Remove stored key" is gone with the key: the focus goes to the key field.
      key_field.current?.focus();
    } catch (reason) {
      set_result({ state: "error", message: message_of(reason) });
    }
  };

  const test = async () => {
    const mine = ++test_generation.current;
    // "Key saved" was about the save before; the test's own outcome replaces it.
    set_saved(false);
    set_result({ state: "running" });
    try {
      const reply = await test_api_key(blank ? null : field.trim());
      if (mine === test_generation.current) set_result({ state: "success", reply });
    } catch (reason) {
      if (mine === test_generation.current) set_result({ state: "error", message: message_of(reason) });
    }
  };

  return (
    <SettingsSection aria-label="Anthropic API key">
      {confirmation.dialog}
      <div className="flex items-start gap-3">
        <KeyRound className="mt-0.5 h-5 w-5 text-muted-foreground" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <h2 className="text-base font-semibold">Anthropic API key</h2>
          <p className="text-sm text-muted-foreground">
            Stored in your {KEYRING_FULL_NAME} and sent directly to Anthropic to authenticate requests. API usage is
            billed separately by Anthropic. Tracking projects and reading local activity do not require a key.
          </p>

          {/* Enter in the key field saves it, as in any one-field form. */}
          <form
            onSubmit={(event) => {
              event.preventDefault();
              if (!saving && !blank) void save();
            }}
          >
            <div className="mt-4 space-y-2">
              <Label htmlFor="anthropic-key">Key</Label>
              <div className="flex gap-2">
                <Input
                  ref={key_field}
                  id="anthropic-key"
                  type={revealed ? "text" : "password"}
                  autoComplete="off"
                  spellCheck={false}
                  className="font-mono"
                  placeholder={stored === "stored" ? "•••••• (key stored — leave blank to keep)" : `${KEY_PREFIX}…`}
                  value={field}
                  onChange={(event) => set_field(event.target.value)}
                />
                <Button
                  variant="outline"
                  size="icon"
                  aria-label={revealed ? "Hide key" : "Show key"}
                  onClick={() => set_revealed((shown) => !shown)}
                >
                  {revealed ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
                </Button>
              </div>
            </div>

            <div className="mt-4 flex flex-wrap gap-2">
              <Button type="submit" busy={saving} disabled={!saving && blank}>
                {saving ? "Saving…" : "Save key"}
              </Button>
              <Button variant="outline" busy={testing} disabled={!testing && blank && stored !== "stored"} onClick={() => void test()}>
                {testing ? (
                  <>
                    <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                    Testing…
                  </>
                ) : (
                  "Test connection (uses API credits)"
                )}
              </Button>
              {stored === "stored" ? (
                <Button variant="ghost" className="text-destructive" onClick={() => void remove()}>
                  Remove stored key
                </Button>
              ) : null}
            </div>
          </form>

          <div className="mt-4 space-y-3">
            <ApiKeyTestResult result={result} />
            {saved ? (
              <p className="text-sm text-emerald-700 dark:text-emerald-300">Key saved to {KEYRING_WORD}.</p>
            ) : null}
            <p className="rounded-md bg-muted/50 p-3 text-xs text-muted-foreground">
              Status: {STATUS_TEXT[stored]}
            </p>
          </div>
        </div>
      </div>
    </SettingsSection>
  );
}
