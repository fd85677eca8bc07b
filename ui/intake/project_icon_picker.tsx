import { useEffect, useRef, useState } from "react";
import { FileImage, ImageIcon, ScanSearch } from "lucide-react";
import { read_icon_file, type ProjectIcon } from "../bridge/commands/icon";
import { open_dialog } from "../bridge/commands/dialog";
import { host_kind } from "../bridge/bridge";
import { DESKTOP_WINDOW_WORDS } from "../bridge/platform";
import type { ProjectRecord } from "../data/records";
import { join_class_names } from "../kit/class_names";
import { error_text } from "../kit/format";
import { ProjectAvatar } from "../kit/project_avatar";
import { count_of, plural } from "../kit/words";
import { NOTHING_FOUND, type IconRescanResult } from "../data/project_icons";

export interface ProjectIconPickerProps {
  project: Pick<ProjectRecord, "name" | "path">;
  icon: ProjectIcon | null;
  onSetOverride: (path: string) => Promise<void>;
  onRescan: () => Promise<IconRescanResult>;
  /** Class names for the avatar (a smaller one in a compact header). */
  avatarClassName?: string;
}

/** Why "Choose icon file…" showed nothing in the browser host. */
export const ICON_FILE_NEEDS_WINDOW = `File dialogs need ${DESKTOP_WINDOW_WORDS}: open Tolvane there to choose an icon file, or let it find one in the project.`;

/** How long the note about a rediscovery (or a file dialog that cannot show) stays. */
export const RESCAN_NOTE_MS = 4500;

const ICON_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "svg", "gif", "ico"];

export const NOT_AN_ICON = "That file cannot be a project icon: choose a PNG, JPEG, WebP, SVG, GIF or ICO image of at most 2 MB.";

const thousands = (count: number) => count.toLocaleString("en-US");

/** The source path relative to the project folder, or whole when it lies elsewhere. */
export function relative_source_path(source: string, folder: string): string {
  const root = folder.endsWith("/") ? folder.slice(0, -1) : folder;
  return root !== "" && source.startsWith(`${root}/`) ? source.slice(root.length + 1) : source;
}

/** The note's lines: a headline and the explanation under it. */
export function rescan_note_lines(result: IconRescanResult): { headline: string; detail: string } {
  const images = `${thousands(result.imagesConsidered)} ${plural(result.imagesConsidered, "image file")}`;
  if (result.found) {
    const inline = result.inlineHtmlCandidates > 0 ? ` + ${count_of(result.inlineHtmlCandidates, "HTML inline favicon")}` : "";
    const matched = result.candidates > 0 ? ` · ${result.candidates} matched logo/icon naming` : "";
    return {
      headline: result.fromInlineHtml ? "Inline favicon found in your HTML." : "Logo found in your codebase.",
      detail: `Searched ${images}${inline}${matched}`,
    };
  }
  if (result.imagesConsidered === 0 && result.inlineHtmlCandidates === 0) {
    return { headline: "No logo found.", detail: "No image files or inline HTML favicons found (excluding node_modules, build dirs, etc.)." };
  }
  if (result.oversized > 0) {
    const one = result.oversized === 1;
    return {
      headline: "No logo found.",
      detail: `Found ${count_of(result.oversized, "icon-named file")} but ${one ? "it was" : "they were"} larger than 2 MB. Resize and rescan, or pick manually.`,
    };
  }
  const html = result.inlineHtmlCandidates > 0 ? ` + ${count_of(result.inlineHtmlCandidates, "HTML file")}` : "";
  return {
    headline: "No logo found.",
    detail: `Searched ${images}${html} but nothing matched. Try renaming your logo to logo.png or icon.png, or pick it manually.`,
  };
}

/** The project page's icon button: choose an icon file, or find one in the project again. */
export function ProjectIconPicker({ project, icon, onSetOverride, onRescan, avatarClassName }: ProjectIconPickerProps) {
  const [open, set_open] = useState(false);
  const [rescanning, set_rescanning] = useState(false);
  const [note, set_note] = useState<IconRescanResult | string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const note_timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!open) return;
    const on_press = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && !root.current.contains(event.target)) set_open(false);
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") set_open(false);
    };
    document.addEventListener("mousedown", on_press);
    window.addEventListener("keydown", on_key);
    return () => {
      document.removeEventListener("mousedown", on_press);
      window.removeEventListener("keydown", on_key);
    };
  }, [open]);

  useEffect(
    () => () => {
      if (note_timer.current) clearTimeout(note_timer.current);
    },
    [],
  );

  const show_note = (result: IconRescanResult | string) => {
    if (note_timer.current) clearTimeout(note_timer.current);
    set_note(result);
    note_timer.current = setTimeout(() => {
      note_timer.current = null;
      set_note(null);
    }, RESCAN_NOTE_MS);
  };

  const choose_file = async () => {
    try {
      const answer = await open_dialog({
        directory: false,
        multiple: false,
        title: "Choose a project icon",
        defaultPath: project.path,
        filters: [{ name: "Image", extensions: ICON_EXTENSIONS }],
      });
      if (typeof answer === "string" && answer !== "") {
        // A file the header could not show (another type, a folder, over 2 MB) is refused
        // here, in words, instead of being stored and showing the initials.
        let readable: boolean;
        try {
          readable = (await read_icon_file(answer)) !== null;
        } catch (reason) {
          show_note(error_text(reason));
          return;
        }
        if (!readable) show_note(NOT_AN_ICON);
        else await onSetOverride(answer);
      }
      // The browser host shows no dialog and answers as if it was cancelled.
      else if (host_kind() === "browser") show_note(ICON_FILE_NEEDS_WINDOW);
    } catch {
      // The project page reports a failed override itself; the picker only closes.
    } finally {
      set_open(false);
    }
  };

  const rescan = async () => {
    if (rescanning) return;
    set_rescanning(true);
    if (note_timer.current) clearTimeout(note_timer.current);
    set_note(null);
    let result: IconRescanResult;
    try {
      result = await onRescan();
    } catch {
      result = NOTHING_FOUND;
    }
    set_rescanning(false);
    set_open(false);
    show_note(result);
  };

  const lines = note !== null && typeof note !== "string" ? rescan_note_lines(note) : null;
  const item = "flex w-full cursor-pointer items-start gap-2 rounded-md px-2.5 py-2 text-left text-sm hover:bg-accent hover:text-accent-foreground disabled:cursor-default disabled:opacity-50";
  return (
    <div ref={root} className="relative inline-block">
      <button
        type="button"
        aria-label="Change project icon"
        title="Change project icon"
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={() => set_open((value) => !value)}
        className="group relative block cursor-pointer rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <ProjectAvatar icon={icon} name={project.name} size="lg" className={avatarClassName} />
        <span className="absolute inset-0 flex items-center justify-center rounded-md bg-black/0 text-white opacity-0 transition group-hover:bg-black/45 group-hover:opacity-100">
          <ImageIcon className="h-5 w-5" aria-hidden="true" />
        </span>
      </button>
      {open ? (
        <div role="menu" className="absolute left-0 top-full z-30 mt-2 w-64 rounded-lg border border-border bg-card p-1 text-card-foreground shadow-lg">
          <button type="button" role="menuitem" className={item} onClick={() => void choose_file()}>
            <FileImage className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
            <span>Choose icon file…</span>
          </button>
          <button type="button" role="menuitem" className={item} disabled={rescanning} onClick={() => void rescan()}>
            <ScanSearch className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
            <span className="flex flex-col">
              <span>Auto-detect from project files</span>
              <span className="text-xs text-muted-foreground">Re-scan the codebase for a logo</span>
            </span>
          </button>
        </div>
      ) : null}
      {typeof note === "string" ? (
        <div
          role="status"
          className="absolute left-0 top-full z-20 mt-2 w-max max-w-[420px] rounded-md border border-border bg-card px-3 py-2 text-xs text-muted-foreground shadow-sm"
        >
          <p>{note}</p>
        </div>
      ) : null}
      {note !== null && typeof note !== "string" && lines ? (
        <div
          role="status"
          className={join_class_names(
            "absolute left-0 top-full z-20 mt-2 w-max max-w-[420px] rounded-md border px-3 py-2 text-xs shadow-sm",
            note.found
              ? "border-emerald-500/30 bg-emerald-50 text-emerald-800 dark:bg-emerald-950 dark:text-emerald-200"
              : "border-border bg-card text-muted-foreground",
          )}
        >
          <p className="font-medium">{lines.headline}</p>
          {note.found && note.sourcePath ? (
            <p className="truncate font-mono" title={note.sourcePath}>
              {relative_source_path(note.sourcePath, project.path)}
            </p>
          ) : null}
          <p>{lines.detail}</p>
        </div>
      ) : null}
    </div>
  );
}
