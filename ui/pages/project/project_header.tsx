import { memo, useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowLeft, Code2, Loader2, RefreshCw } from "lucide-react";
import { Button } from "../../kit/button";
import { InlineEdit } from "../../kit/inline_edit";
import { FieldNotSaved } from "./unsaved_marks";
import { error_text } from "../../kit/format";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";
import type { ProjectRecord } from "../../data/records";
import type { ProjectIcon } from "../../bridge/commands/icon";
import type { ProjectSnapshot } from "../../bridge/commands/activity";
import { touch_project_opened } from "../../data/projects";
import { open_in_vscode } from "../../intake/open_in_vscode";
import { ProjectIconPicker } from "../../intake/project_icon_picker";
import type { IconRescanResult } from "../../data/project_icons";
import type { ProjectPatch } from "../../data/projects";
import { LiveUrlEditor } from "./live_url_editor";


/** A header button's text, shown but in a window that is both short and narrow. */
const SHORT_NARROW_LABEL = "short:max-xl:sr-only";

export interface ProjectHeaderProps {
  project: ProjectRecord;
  icon: ProjectIcon | null;
  /** "Check files" is offered (code and hybrid projects, outside the Overview tab). */
  showCheckFiles: boolean;
  checking: boolean;
  onCheckFiles: () => Promise<ProjectSnapshot | null>;
  onApplyFields: (fields: ProjectPatch) => void;
  onSaveLiveUrl: (url: string | null) => Promise<void>;
  onSetIconOverride: (path: string) => Promise<void>;
  onRescanIcon: () => Promise<IconRescanResult>;
}

/** The sticky header of the project page: the way back, the file check, the editor, and the
 * project's icon, name, one-liner and live link. */
export const ProjectHeader = memo(function ProjectHeader({
  project,
  icon,
  showCheckFiles,
  checking,
  onCheckFiles,
  onApplyFields,
  onSaveLiveUrl,
  onSetIconOverride,
  onRescanIcon,
}: ProjectHeaderProps) {
  const navigate = useNavigate();
  const [status_line, set_status_line] = useState<string | null>(null);
  const [editor_error, set_editor_error] = useState<string | null>(null);
  const [opening, set_opening] = useState(false);
  const project_id = project.id;
  const folder = project.path;

  const check_files = useCallback(async () => {
    const snapshot = await onCheckFiles();
    set_status_line(
      snapshot
        ? `Files checked at ${new Date(snapshot.checked_at_ms).toLocaleTimeString()}. Proposed steps are reviewed separately.`
        : "Could not check files. See the activity status in Overview.",
    );
  }, [onCheckFiles]);

  const open_editor = useCallback(async () => {
    set_editor_error(null);
    set_opening(true);
    try {
      await open_in_vscode(folder);
      await touch_project_opened(project_id);
    } catch (reason) {
      set_editor_error(error_text(reason));
    } finally {
      set_opening(false);
    }
  }, [folder, project_id]);

  return (
    // Opaque, so nothing scrolled under it shows through. In a short window it is one line
    // (back, icon, name, one-liner, live link, actions), so the page keeps most of the height;
    // where that line is too narrow the one-liner and the live link move under the name whole,
    // and the actions onto a line of their own, never squeezed into each other. In a window
    // that is short and narrow as well, the buttons show only their icons (their names stay,
    // for assistive technology and as tooltips), so the name keeps its room.
    <header className="sticky top-0 z-10 border-b border-border bg-background">
      <div className="mx-auto max-w-6xl px-6 py-3 short:py-2">
        <div className="flex flex-wrap items-center gap-x-2 gap-y-2">
          <Button variant="ghost" size="sm" title="Back" onClick={() => void navigate("/")}>
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            <span className={SHORT_NARROW_LABEL}>Back</span>
          </Button>
          <div className="order-2 ml-auto flex shrink-0 items-center gap-2 short:order-4">
            {showCheckFiles ? (
              <Button
                variant="outline"
                size="sm"
                aria-label="Check files"
                title="Read the latest Git status. This does not update AI advice."
                busy={checking}
                onClick={() => void check_files()}
              >
                <RefreshCw className={checking ? "h-4 w-4 animate-spin" : "h-4 w-4"} aria-hidden="true" />
                <span className={SHORT_NARROW_LABEL}>{checking ? "Checking…" : "Check files"}</span>
              </Button>
            ) : null}
            <Button variant="outline" size="sm" title="Open in VS Code" busy={opening} onClick={() => void open_editor()}>
              {opening ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Code2 className="h-4 w-4" aria-hidden="true" />}
              <span className={SHORT_NARROW_LABEL}>{opening ? "Opening…" : "Open in VS Code"}</span>
            </Button>
          </div>
          <div className="order-3 flex min-w-0 basis-full items-start gap-3 short:min-w-44 short:basis-0 short:grow short:items-center short:gap-2">
            <ProjectIconPicker
              project={project}
              icon={icon}
              onSetOverride={onSetIconOverride}
              onRescan={onRescanIcon}
              avatarClassName="short:h-8 short:w-8 short:text-xs"
            />
            <div className="min-w-0 flex-1 space-y-0.5 short:flex short:flex-wrap short:items-center short:gap-x-3 short:gap-y-1 short:space-y-0">
              {/* The page's heading, which takes the focus when the page opens; named by the
                  project, not by the edit button inside it. */}
              <h1
                tabIndex={-1}
                aria-label={project.name}
                className={join_class_names("min-w-0 short:max-w-full short:shrink-0", PAGE_HEADING_CLASSES)}
              >
                <InlineEdit
                  value={project.name}
                  ariaLabel="Project name"
                  onSave={(name) => {
                    // An emptied name keeps the old one.
                    if (name !== null) onApplyFields({ name });
                  }}
                  className="truncate text-xl font-semibold leading-tight short:w-auto short:max-w-full short:text-lg"
                  inputClassName="h-9 text-xl font-semibold short:h-8 short:text-lg"
                />
              </h1>
              <FieldNotSaved columns={["name"]} />
              <InlineEdit
                value={project.one_liner}
                ariaLabel="One-liner"
                placeholder="Add a one-liner…"
                onSave={(one_liner) => onApplyFields({ one_liner })}
                className="text-sm text-muted-foreground short:min-w-32 short:flex-1 short:truncate"
              />
              <FieldNotSaved columns={["one_liner"]} />
              <div className="short:max-w-full short:shrink-0">
                <LiveUrlEditor value={project.live_url} folder={folder} onSave={onSaveLiveUrl} />
              </div>
            </div>
          </div>
        </div>
        {status_line ? <p className="mt-2 text-xs text-muted-foreground">{status_line}</p> : null}
        {editor_error ? (
          <p role="alert" className="mt-2 text-xs text-destructive">
            {editor_error}
          </p>
        ) : null}
      </div>
    </header>
  );
});
