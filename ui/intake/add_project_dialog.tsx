import { useEffect, useEffectEvent, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, FileText, FolderOpen, Loader2, Sparkles } from "lucide-react";
import { ModalDialog, DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../kit/modal_dialog";
import { Button } from "../kit/button";
import { Input } from "../kit/input";
import { Label } from "../kit/label";
import { ProjectAvatar } from "../kit/project_avatar";
import { error_text, last_path_component } from "../kit/format";
import { PROJECT_PHASES, PROJECT_TYPES, type ProjectPhase, type ProjectType } from "../kit/vocabulary";
import { open_dialog } from "../bridge/commands/dialog";
import { detect_project_type, resolve_project_folder } from "../bridge/commands/inspect";
import { get_git_remote_url } from "../bridge/commands/git";
import { find_project_icon, type ProjectIcon } from "../bridge/commands/icon";
import { has_projectbase } from "../bridge/commands/projectbase";
import { DESKTOP_WINDOW_WORDS, EXAMPLE_PROJECT_FOLDER } from "../bridge/platform";
import { host_kind } from "../bridge/bridge";
import { insert_project, list_projects } from "../data/projects";
import type { ProjectRecord } from "../data/records";
import { has_key_query } from "../data/queries";

export interface AddProjectDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Called with the new project's id. */
  onCreated: (id: number) => void;
}

/** A folder path as compared with other folders: trimmed, without a trailing "/". */
export function comparable_folder(path: string): string {
  const trimmed = path.trim();
  return trimmed.length > 1 ? trimmed.replace(/\/+$/, "") || "/" : trimmed;
}


interface Detected {
  /** The folder the answers below belong to (as `comparable_folder` gives it). */
  folder: string;
  remote: string | null;
  icon: ProjectIcon | null;
  projectbase: boolean;
}

const NOTHING_DETECTED: Detected = { folder: "", remote: null, icon: null, projectbase: false };

/** What is wrong with a typed folder before the core is asked about it, or null. */
function folder_fault(text: string): string | null {
  const clean = text.trim();
  if (clean === "") return "Pick a project folder.";
  if (!clean.startsWith("/")) return 'Enter the folder\'s full path, starting with "/".';
  return null;
}

/** Why Browse showed nothing in the browser host. */
export const BROWSE_NEEDS_WINDOW = `File dialogs need ${DESKTOP_WINDOW_WORDS}: type the folder's full path above instead.`;

/** The project already registered for the folder at `real` (its real path), comparing each
 * project's folder by its real path too, or by its text when that folder is gone. */
async function project_in_folder(real: string, typed: string): Promise<ProjectRecord | undefined> {
  const projects = await list_projects();
  const reals = await Promise.all(projects.map((project) => resolve_project_folder(project.path).catch(() => null)));
  const wanted = comparable_folder(typed);
  return projects.find(
    (project, index) => reals[index] === real || comparable_folder(project.path) === wanted || comparable_folder(project.path) === real,
  );
}

/** Registers a project folder: name, type, remote, icon and `.projectbase.md` detected from it. */
export function AddProjectDialog({ open, onOpenChange, onCreated }: AddProjectDialogProps) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [name, set_name] = useState("");
  const [folder, set_folder] = useState("");
  const [type, set_type] = useState<ProjectType>("code");
  const [phase, set_phase] = useState<ProjectPhase>("ideation");
  const [one_liner, set_one_liner] = useState("");
  const [detected, set_detected] = useState<Detected>(NOTHING_DETECTED);
  const [advanced_open, set_advanced_open] = useState(false);
  const [run_onboarding, set_run_onboarding] = useState(false);
  // The form's message, and the field it is about: a message about a field goes once that
  // field's value no longer has the fault (or, for what only the core can tell, once it changes).
  const [error_state, set_error_state] = useState<{ text: string; field: "name" | "folder" | null } | null>(null);
  const error = error_state?.text ?? null;
  const set_error = (text: string | null, field: "name" | "folder" | null = null) =>
    set_error_state(text === null ? null : { text, field });
  const [browse_note, set_browse_note] = useState<string | null>(null);
  const [folder_problem, set_folder_problem] = useState<string | null>(null);
  const [inspecting, set_inspecting] = useState(false);
  const [saving, set_saving] = useState(false);
  // A save asked for while the folder is inspected runs once the inspection ends, with its answers.
  const [submit_waiting, set_submit_waiting] = useState(false);
  // Only the answers of the latest detection count; a reset or a folder edit moves it on.
  const generation = useRef(0);
  // The folder whose detection runs now, so a blur does not start the same one again.
  const inspecting_folder = useRef<string | null>(null);
  // Set once the user picks a type under Advanced: detection no longer replaces it.
  const type_picked = useRef(false);
  // Set synchronously, so a double click or Enter during a save inserts once.
  const saving_now = useRef(false);
  const error_line = useRef<HTMLParagraphElement>(null);
  // The name last filled in from the folder's name: typing in the folder keeps it following
  // the folder until the user types a name of their own.
  const suggested_name = useRef<string | null>(null);

  const reset = () => {
    generation.current += 1;
    inspecting_folder.current = null;
    set_name("");
    set_folder("");
    set_type("code");
    set_phase("ideation");
    set_one_liner("");
    set_detected(NOTHING_DETECTED);
    set_advanced_open(false);
    set_run_onboarding(false);
    set_error(null);
    set_browse_note(null);
    set_folder_problem(null);
    set_inspecting(false);
    set_submit_waiting(false);
    type_picked.current = false;
    suggested_name.current = null;
  };

  /** Detects what the folder holds; resolves false when it is no folder, true when it is,
   * and undefined when a later detection or a reset took over. */
  const detect = async (path: string): Promise<boolean | undefined> => {
    const mine = ++generation.current;
    inspecting_folder.current = comparable_folder(path);
    set_inspecting(true);
    set_detected((old) => ({ ...old, icon: null, projectbase: false }));
    try {
      const [problem, found_type, remote, icon, projectbase] = await Promise.all([
        resolve_project_folder(path).then(
          () => null,
          (reason: unknown) => error_text(reason),
        ),
        detect_project_type(path).catch((): ProjectType => "code"),
        get_git_remote_url(path).catch(() => null),
        find_project_icon(path).catch(() => null),
        has_projectbase(path).catch(() => false),
      ]);
      if (mine !== generation.current) return undefined;
      // What is not a folder has nothing to detect: say so where the summary would be.
      set_folder_problem(problem);
      if (problem !== null) {
        set_detected({ ...NOTHING_DETECTED, folder: comparable_folder(path) });
        return false;
      }
      if (!type_picked.current) set_type(found_type);
      set_detected({ folder: comparable_folder(path), remote: remote ? remote : null, icon, projectbase: projectbase === true });
      if (projectbase === true) set_run_onboarding(false);
      return true;
    } finally {
      if (mine === generation.current) {
        inspecting_folder.current = null;
        set_inspecting(false);
      }
    }
  };

  const browse = async () => {
    set_error(null);
    set_browse_note(null);
    let answer: string | string[] | null;
    try {
      // Opens at the folder typed so far (the host falls back to its nearest existing parent).
      answer = await open_dialog({
        directory: true,
        multiple: false,
        title: "Select project folder",
        defaultPath: folder.trim() || undefined,
      });
    } catch (reason) {
      set_error(error_text(reason));
      return;
    }
    if (typeof answer !== "string" || answer === "") {
      // The browser host shows no dialog and answers as if it was cancelled.
      if (host_kind() === "browser") set_browse_note(BROWSE_NEEDS_WINDOW);
      return;
    }
    set_folder(answer);
    const last = last_path_component(answer);
    if (last !== "") {
      set_name(last);
      suggested_name.current = last;
    }
    await detect(answer);
  };

  /** The message that the folder field's new text leaves standing: one about an empty or a
   * relative path goes once the text is neither; one the core gave goes with the text it was about. */
  const folder_error_after = (text: string): string | null => {
    if (error_state?.field !== "folder") return error;
    return folder_fault(text) === error ? error : null;
  };

  const edit_folder = (text: string) => {
    set_folder(text);
    set_browse_note(null);
    set_folder_problem(null);
    if (error_state?.field === "folder") set_error(folder_error_after(text), "folder");
    // The name follows the folder's last part while it is empty or still the suggested one,
    // so a typed path with Enter straight after it is added under that name.
    if (name === "" || name === suggested_name.current) {
      const last = last_path_component(text.trim());
      set_name(last);
      suggested_name.current = last;
      if (last !== "" && error_state?.field === "name") set_error(null);
    }
    const target = comparable_folder(text);
    if (inspecting_folder.current !== null && inspecting_folder.current !== target) {
      // The running detection is for another folder now: its answers must not land here.
      generation.current += 1;
      inspecting_folder.current = null;
      set_inspecting(false);
      set_submit_waiting(false);
    }
    // Another folder's remote, icon and summary file say nothing about this one.
    if (detected.folder !== "" && detected.folder !== target) set_detected(NOTHING_DETECTED);
  };

  const folder_left = () => {
    const path = folder.trim();
    const target = comparable_folder(path);
    if (path === "" || target === detected.folder || target === inspecting_folder.current) return;
    const suggested = name !== "" && name === suggested_name.current ? name : null;
    void detect(path).then((is_folder) => {
      // A file's or a missing folder's name is no project name: take back the one suggested.
      if (is_folder === false && suggested !== null) set_name((current) => (current === suggested ? "" : current));
    });
  };

  const edit_name = (text: string) => {
    set_name(text);
    if (error_state?.field === "name" && text.trim() !== "") set_error(null);
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving_now.current) return;
    if (inspecting) {
      set_submit_waiting(true);
      return;
    }
    set_submit_waiting(false);
    set_error(null);
    const clean_name = name.trim();
    const clean_folder = folder.trim();
    if (clean_name === "") return set_error("Name is required.", "name");
    const fault = folder_fault(clean_folder);
    if (fault !== null) return set_error(fault, "folder");
    saving_now.current = true;
    set_saving(true);
    try {
      // Only an existing folder is taken, and one folder only once, however its path is written.
      let real: string;
      try {
        real = await resolve_project_folder(clean_folder);
      } catch (reason) {
        // The core's sentence is about this folder text, and goes when the text changes.
        set_error(error_text(reason), "folder");
        return;
      }
      const wanted = comparable_folder(clean_folder);
      const existing = await project_in_folder(real, clean_folder);
      if (existing) {
        set_error(`This folder is already in Tolvane as "${existing.name}".`, "folder");
        return;
      }
      const same_folder = detected.folder === wanted;
      const trimmed_one_liner = one_liner.trim();
      // A name still following the typed path is the name of the folder it leads to
      // ("~/code/app/src/.." where src is a link), never "." or "..".
      const resolved_name = last_path_component(real);
      const project_name = clean_name === suggested_name.current && resolved_name !== "" ? resolved_name : clean_name;
      const id = await insert_project({
        name: project_name,
        path: clean_folder,
        type,
        phase,
        one_liner: trimmed_one_liner === "" ? null : trimmed_one_liner,
        repo_url: same_folder ? detected.remote : null,
      });
      const onboarding = run_onboarding;
      const key_stored = onboarding ? await client.fetchQuery({ ...has_key_query(), staleTime: 0 }).catch(() => false) : false;
      reset();
      onOpenChange(false);
      if (onboarding && key_stored === true && id > 0) {
        await navigate(`/projects/${id}`, { state: { autoOnboard: true } });
        return;
      }
      onCreated(id);
      if (onboarding && id > 0) await navigate(`/projects/${id}`);
    } catch (reason) {
      set_error(error_text(reason));
    } finally {
      saving_now.current = false;
      set_saving(false);
    }
  };

  const submit_when_inspected = useEffectEvent(() => void submit());
  useEffect(() => {
    // The save needs the state the inspection's answers produced, so it runs after that render.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (submit_waiting && !inspecting) submit_when_inspected();
  }, [submit_waiting, inspecting]);

  useEffect(() => {
    // The fields scroll on short windows; a new message must not stay hidden below them.
    if (error !== null) error_line.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  const close = (next: boolean) => {
    if (next) return onOpenChange(true);
    reset();
    onOpenChange(false);
  };

  const summary_visible = !inspecting && folder !== "";
  return (
    // Title and buttons stay in view on short windows; only the fields scroll between them.
    <ModalDialog open={open} onOpenChange={close} className="flex flex-col overflow-hidden">
      <form onSubmit={(event) => void submit(event)} noValidate className="flex min-h-0 flex-1 flex-col">
        <DialogHeader>
          <DialogTitle>Add Project</DialogTitle>
          <DialogDescription>Pick a folder to track saved files, Git activity and your next steps. No API key needed.</DialogDescription>
        </DialogHeader>
        <DialogBody className="min-h-0 flex-1 space-y-4 overflow-y-auto">
          <div className="space-y-2">
            <Label htmlFor="add-project-folder">Folder</Label>
            <div className="flex gap-2">
              <Input
                id="add-project-folder"
                // The folder comes first in the form, so the dialog opens on it.
                autoFocus
                dir="ltr"
                value={folder}
                placeholder={EXAMPLE_PROJECT_FOLDER}
                className="font-mono text-xs"
                autoComplete="off"
                spellCheck={false}
                onChange={(event) => edit_folder(event.target.value)}
                onBlur={folder_left}
              />
              <Button type="button" variant="outline" busy={saving} onClick={() => void browse()}>
                <FolderOpen className="h-4 w-4" aria-hidden="true" />
                Browse
              </Button>
            </div>
            {browse_note !== null ? (
              <p className="text-xs text-muted-foreground" role="status">
                {browse_note}
              </p>
            ) : null}
            {inspecting ? (
              <p className="flex items-center gap-2 text-xs text-muted-foreground" role="status">
                <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />
                Inspecting folder…
              </p>
            ) : summary_visible && folder_problem !== null ? (
              // A refused add says the same sentence under the form; it is not said twice.
              folder_problem === error ? null : <p className="text-xs text-destructive">{folder_problem}</p>
            ) : summary_visible ? (
              <DetectedFolderSummary
                name={name}
                type={type}
                icon={detected.icon}
                remote={detected.remote}
                hasProjectbase={detected.projectbase}
              />
            ) : null}
          </div>
          <div className="space-y-2">
            <Label htmlFor="add-project-name">Name</Label>
            <Input
              id="add-project-name"
              value={name}
              placeholder="My Project"
              autoComplete="off"
              onChange={(event) => edit_name(event.target.value)}
            />
          </div>
          <div className="space-y-2">
            <Label htmlFor="add-project-one-liner">One-liner (optional)</Label>
            <Input
              id="add-project-one-liner"
              value={one_liner}
              placeholder="What is this project, in a sentence?"
              autoComplete="off"
              onChange={(event) => set_one_liner(event.target.value)}
            />
          </div>
          <AdvancedSection
            open={advanced_open}
            onToggle={() => set_advanced_open((value) => !value)}
            type={type}
            phase={phase}
            onTypeChange={(picked) => {
              type_picked.current = true;
              set_type(picked);
            }}
            onPhaseChange={set_phase}
          />
          <div className="rounded-md border border-violet-200 bg-violet-50 p-3 dark:border-violet-500/20 dark:bg-violet-500/5">
            <label className="flex cursor-pointer items-center gap-2 text-sm font-medium">
              <input
                type="checkbox"
                className="h-4 w-4 accent-violet-600"
                checked={run_onboarding}
                onChange={(event) => set_run_onboarding(event.target.checked)}
              />
              <Sparkles className="h-4 w-4 text-violet-600 dark:text-violet-400" aria-hidden="true" />
              <span>Run AI onboarding after adding</span>
              <span className="text-xs font-normal text-muted-foreground">(optional · uses API credits)</span>
            </label>
            <p className="mt-1.5 pl-6 text-xs text-muted-foreground">
              Sends selected project context to Anthropic with your approval, asks a few questions, and generates the project's{" "}
              <code className="font-mono">.projectbase.md</code>.
            </p>
          </div>
          {error !== null ? (
            <p ref={error_line} role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
        </DialogBody>
        <DialogFooter>
          <Button type="button" variant="ghost" busy={saving} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button
            type="submit"
            busy={saving}
            aria-disabled={inspecting || undefined}
            className={inspecting ? "cursor-wait opacity-50" : undefined}
          >
            {saving ? "Saving…" : "Add Project"}
          </Button>
        </DialogFooter>
      </form>
    </ModalDialog>
  );
}

export interface DetectedFolderSummaryProps {
  name: string;
  type: ProjectType;
  icon: ProjectIcon | null;
  remote: string | null;
  hasProjectbase: boolean;
}

/** One line saying what was detected in the folder, and a note when it has a `.projectbase.md`. */
export function DetectedFolderSummary({ name, type, icon, remote, hasProjectbase }: DetectedFolderSummaryProps) {
  const parts = [`type: ${type}`];
  if (icon) parts.push("icon: found");
  if (remote) parts.push(`remote: ${remote}`);
  const line = parts.join("  ·  ");
  return (
    <div className="space-y-1.5">
      <div className="flex min-w-0 items-center gap-2">
        <ProjectAvatar icon={icon} name={name.trim() === "" ? "Project" : name} size="sm" />
        <p className="min-w-0 flex-1 truncate whitespace-pre text-xs text-muted-foreground" title={line}>
          Auto-detected — {line}
        </p>
      </div>
      {hasProjectbase ? (
        <p className="text-xs text-emerald-700 dark:text-emerald-400">
          <span className="inline-flex items-baseline gap-1 font-mono">
            <FileText className="h-3.5 w-3.5 shrink-0 self-center" aria-hidden="true" />
            .projectbase.md
          </span>{" "}
          already in this folder — we'll sync from it on first open. AI
          onboarding skipped by default (you can still run it).
        </p>
      ) : null}
    </div>
  );
}

export interface AdvancedSectionProps {
  open: boolean;
  onToggle: () => void;
  type: ProjectType;
  phase: ProjectPhase;
  onTypeChange: (type: ProjectType) => void;
  onPhaseChange: (phase: ProjectPhase) => void;
}

const SELECT_CLASS =
  "h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** The type and phase, folded away unless the user opens them. */
export function AdvancedSection({ open, onToggle, type, phase, onTypeChange, onPhaseChange }: AdvancedSectionProps) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rounded-md border border-border">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full cursor-pointer items-center gap-1.5 px-3 py-2 text-left text-sm font-medium"
      >
        <Chevron className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
        Advanced
      </button>
      {open ? (
        <div className="space-y-2 border-t border-border px-3 py-3">
          <div className="grid grid-cols-2 gap-3">
            <div className="space-y-1.5">
              <Label htmlFor="add-project-type">Type</Label>
              <select id="add-project-type" className={SELECT_CLASS} value={type} onChange={(event) => onTypeChange(event.target.value as ProjectType)}>
                {PROJECT_TYPES.map((value) => (
                  <option key={value} value={value}>
                    {value}
                  </option>
                ))}
              </select>
            </div>
            <div className="space-y-1.5">
              <Label htmlFor="add-project-phase">Phase</Label>
              <select id="add-project-phase" className={SELECT_CLASS} value={phase} onChange={(event) => onPhaseChange(event.target.value as ProjectPhase)}>
                {PROJECT_PHASES.map((value) => (
                  <option key={value} value={value}>
                    {value}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <p className="text-xs text-muted-foreground">Phase will be overwritten by AI onboarding. You usually don't need to touch these.</p>
        </div>
      ) : null}
    </div>
  );
}
