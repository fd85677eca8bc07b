import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Keyboard, RotateCcw } from "lucide-react";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { host_kind } from "../../bridge/bridge";
import { DESKTOP_WINDOW_WORDS } from "../../bridge/platform";
import {
  DEFAULT_HOTKEY,
  accelerator_from_key_event,
  format_accelerator,
  read_hotkey_binding,
  read_hotkey_enabled,
  set_hotkey_binding,
  set_hotkey_enabled,
  subscribe_hotkey_changes,
} from "./hotkey";

function message_of(reason: unknown): string {
  return typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
}

/** Records, resets and switches the global hotkey; in a browser, says where it works. */
export function HotkeySettings() {
  if (host_kind() === "browser") {
    return (
      <p className="text-xs text-muted-foreground">
        The global hotkey needs {DESKTOP_WINDOW_WORDS}; it cannot be set up from a browser.
      </p>
    );
  }
  return <HotkeyControls />;
}

function HotkeyControls() {
  const [binding, set_binding] = useState(read_hotkey_binding);
  const [enabled, set_enabled] = useState(read_hotkey_enabled);
  const [recording, set_recording] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const recorder = useRef<HTMLButtonElement>(null);

  useEffect(
    () =>
      subscribe_hotkey_changes(() => {
        set_binding(read_hotkey_binding());
        set_enabled(read_hotkey_enabled());
      }),
    [],
  );

  const on_recorder_key_down = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    event.preventDefault();
    event.stopPropagation();
    // The in-app shortcuts listen on the window; keep the combination away from them.
    event.nativeEvent.stopImmediatePropagation();
    if (event.key === "Escape") {
      set_recording(false);
      return;
    }
    const accelerator = accelerator_from_key_event(event);
    if (accelerator === null) return;
    set_hotkey_binding(accelerator).then(
      () => set_recording(false),
      (reason) => set_error(message_of(reason)),
    );
  };

  return (
    <div className="space-y-3">
      <p className="text-xs text-muted-foreground">
        A system-wide shortcut that brings Tolvane to the front from any other app. Default is{" "}
        <span className="font-mono">{format_accelerator(DEFAULT_HOTKEY)}</span>. If another app uses the same combo, pick
        a different one below.
      </p>
      <div className="flex items-center gap-2">
        <button
          ref={recorder}
          type="button"
          disabled={!enabled}
          title={recording ? "Press the keys you want for the shortcut" : "Click to change"}
          onClick={() => {
            set_error(null);
            set_recording(true);
            recorder.current?.focus();
          }}
          onBlur={() => set_recording(false)}
          onKeyDown={on_recorder_key_down}
          className={join_class_names(
            "inline-flex min-w-[140px] cursor-pointer items-center gap-2 rounded-md border px-3 py-1.5 font-mono text-sm transition-colors disabled:pointer-events-none disabled:opacity-50",
            recording
              ? "animate-pulse border-violet-500 bg-violet-500/10 text-violet-700 dark:text-violet-300"
              : "border-border hover:bg-accent",
          )}
        >
          <Keyboard className="h-4 w-4" aria-hidden="true" />
          {recording ? "Press a combo…" : format_accelerator(binding)}
        </button>
        <Button
          variant="ghost"
          size="sm"
          disabled={!enabled || binding === DEFAULT_HOTKEY}
          onClick={() => {
            set_error(null);
            set_hotkey_binding(DEFAULT_HOTKEY).catch((reason) => set_error(message_of(reason)));
          }}
        >
          <RotateCcw className="h-4 w-4" aria-hidden="true" />
          Default
        </Button>
        <label className="ml-auto flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            className="h-4 w-4 accent-emerald-600"
            checked={enabled}
            onChange={(event) => {
              set_error(null);
              set_hotkey_enabled(event.target.checked).catch((reason) => set_error(message_of(reason)));
            }}
          />
          Enabled
        </label>
      </div>
      {error ? <p className="text-xs text-destructive">{error}</p> : null}
    </div>
  );
}
