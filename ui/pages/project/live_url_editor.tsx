import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Globe, Loader2 } from "lucide-react";
import { Button } from "../../kit/button";
import { error_text } from "../../kit/format";
import { is_composing } from "../../kit/inline_edit";
import { focus_after_leaving } from "../../kit/focus";
import { normalize_url, open_external_url } from "../../bridge/links";
import { detect_live_url } from "../../ai/requests/onboarding";

export const LIVE_URL_EXAMPLE = "https://example.com";

export interface LiveUrlEditorProps {
  value: string | null;
  folder: string;
  /** Stores the URL (null clears it); a rejection is shown under the editor. */
  onSave: (url: string | null) => Promise<void>;
}

const CHIP =
  "inline-flex h-6 cursor-pointer items-center gap-1 whitespace-nowrap rounded-full border px-2 text-[11px] font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring aria-disabled:cursor-not-allowed aria-disabled:opacity-50";

/** The project's live website: chips to add or detect one, a link to open it, an editor. */
export function LiveUrlEditor({ value, folder, onSave }: LiveUrlEditorProps) {
  const [editing, set_editing] = useState(false);
  const [text, set_text] = useState("");
  const [saving, set_saving] = useState(false);
  const [detecting, set_detecting] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const saving_ref = useRef(false);
  const input_ref = useRef<HTMLInputElement>(null);
  // The button that opens the editor ("edit", or "add live url" without a link): the focus
  // goes back to it when the editor closes, and after a detected link is saved.
  const opener_ref = useRef<HTMLButtonElement>(null);
  const back_to_opener = () => focus_after_leaving(() => opener_ref.current);

  useEffect(() => {
    if (editing) input_ref.current?.focus();
  }, [editing]);

  const open_editor = (initial: string) => {
    set_text(initial);
    set_error(null);
    set_editing(true);
  };

  const close = () => {
    back_to_opener();
    set_text(value ?? "");
    set_error(null);
    set_editing(false);
  };

  const save = async () => {
    if (saving_ref.current) return;
    const trimmed = text.trim();
    let next: string | null = null;
    if (trimmed !== "") {
      next = normalize_url(trimmed);
      if (next === null) {
        set_error(`Enter a valid website address, such as ${LIVE_URL_EXAMPLE}.`);
        return;
      }
    }
    saving_ref.current = true;
    set_saving(true);
    set_error(null);
    back_to_opener();
    try {
      await onSave(next);
      set_editing(false);
    } catch (reason) {
      set_error(error_text(reason));
    } finally {
      saving_ref.current = false;
      set_saving(false);
    }
  };

  const detect = async () => {
    if (detecting) return;
    set_detecting(true);
    set_error(null);
    try {
      const url = await detect_live_url(folder);
      if (url === null) set_error("No homepage URL found in this project's package.json or manifests.");
      else {
        back_to_opener();
        await onSave(url);
      }
    } catch (reason) {
      set_error(error_text(reason));
    } finally {
      set_detecting(false);
    }
  };

  const on_key_down = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !is_composing(event)) {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };

  if (editing) {
    return (
      <div className="min-w-0 space-y-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <input
            ref={input_ref}
            aria-label="Live website URL"
            value={text}
            placeholder={LIVE_URL_EXAMPLE}
            onChange={(event) => set_text(event.target.value)}
            onKeyDown={on_key_down}
            className="h-7 w-64 max-w-full rounded-md border border-input bg-transparent px-2 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
          <Button size="sm" className="h-7 px-2 text-xs" onClick={() => void save()} busy={saving}>
            {saving ? "Saving…" : "Save"}
          </Button>
          <Button variant="ghost" size="sm" className="h-7 px-2 text-xs" onClick={close}>
            Cancel
          </Button>
        </div>
        {error ? (
          <p role="alert" className="text-xs text-destructive">
            {error}
          </p>
        ) : null}
      </div>
    );
  }

  // Whole where the line has room for it, else on a line of its own and cut only at the
  // header's edge; the whole text is its tooltip.
  const error_line = error ? (
    <span role="alert" title={error} className="min-w-0 max-w-full truncate text-[11px] italic text-destructive">
      {error}
    </span>
  ) : null;

  if (!value) {
    // Turned off while detecting, but able to keep the focus (a disabled button drops it).
    const busy = detecting;
    return (
      <div className="flex min-w-0 flex-wrap items-center gap-1.5">
        <button
          ref={opener_ref}
          type="button"
          title="Add a live website / app link for this project"
          aria-disabled={busy || undefined}
          onClick={() => !busy && open_editor("")}
          className={`${CHIP} border-dashed border-border text-muted-foreground hover:bg-accent hover:text-accent-foreground`}
        >
          add live url
        </button>
        <button
          type="button"
          title="Try to read the live URL from package.json"
          aria-disabled={busy || undefined}
          onClick={() => void detect()}
          className={`${CHIP} border-dashed border-border text-muted-foreground hover:bg-accent hover:text-accent-foreground`}
        >
          {detecting ? <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" /> : null}
          {detecting ? "detecting…" : "detect from code"}
        </button>
        {error_line}
      </div>
    );
  }

  const shown = value.replace(/^https?:\/\//i, "");
  return (
    <div className="flex min-w-0 items-center gap-1.5">
      <button
        type="button"
        title={`Open ${value} in browser`}
        onClick={() => {
          set_error(null);
          open_external_url(value).catch((reason: unknown) => set_error(error_text(reason)));
        }}
        className={`${CHIP} min-w-0 max-w-[36ch] border-border text-foreground hover:bg-accent`}
      >
        <Globe className="h-3 w-3 shrink-0" aria-hidden="true" />
        <span className="truncate">{shown}</span>
      </button>
      <button
        ref={opener_ref}
        type="button"
        title="Edit live URL"
        onClick={() => open_editor(value)}
        className="cursor-pointer rounded px-1 text-[11px] text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        edit
      </button>
      {error_line}
    </div>
  );
}
