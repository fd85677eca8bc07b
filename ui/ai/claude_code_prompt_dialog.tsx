import { useEffect, useRef, useState } from "react";
import { Check, Clipboard, WandSparkles } from "lucide-react";
import { Button } from "../kit/button";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../kit/modal_dialog";
import { shortcut_cap } from "../bridge/platform";
import type { ProjectRecord, TaskRecord } from "../data/records";
import { build_claude_code_prompt } from "./claude_code_prompt";
import { copy_text } from "./clipboard";

export interface ClaudeCodePromptDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  project: ProjectRecord;
  task: TaskRecord;
  /** The task's direct subtasks, in list order. */
  subtasks: TaskRecord[];
}

/** An editable prompt about one task for a coding assistant; nothing is sent anywhere. */
export function ClaudeCodePromptDialog({ open, onOpenChange, project, task, subtasks }: ClaudeCodePromptDialogProps) {
  const [text, set_text] = useState("");
  const [copied, set_copied] = useState(false);
  const [refused, set_refused] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const latest = useRef({ project, task, subtasks });
  useEffect(() => {
    latest.current = { project, task, subtasks };
  });

  // Filled when the dialog opens or another project or task is shown; a background refresh
  // of the same task keeps the user's edits.
  useEffect(() => {
    if (!open) return;
    const { project, task, subtasks } = latest.current;
    // The template is made from the records when the dialog opens, not on every render.
    set_text(build_claude_code_prompt(project, task, subtasks));
    set_copied(false);
    set_refused(false);
  }, [open, project.id, task.id]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => set_copied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    const done = await copy_text(text);
    set_copied(done);
    set_refused(!done);
    if (!done) field.current?.select();
  };

  const reset = () => {
    const { project, task, subtasks } = latest.current;
    set_text(build_claude_code_prompt(project, task, subtasks));
    set_copied(false);
    set_refused(false);
  };

  return (
    <ModalDialog open={open} onOpenChange={onOpenChange} className="flex max-w-2xl flex-col overflow-hidden">
      <DialogHeader className="shrink-0">
        <DialogTitle className="flex items-center gap-2">
          <WandSparkles className="h-5 w-5 text-violet-600 dark:text-violet-400" aria-hidden="true" />
          Prompt for Claude Code
        </DialogTitle>
        <DialogDescription>
          Edit the placeholders, then paste into Claude Code, VS Code chat, Cursor — anywhere you take coding
          instructions.
        </DialogDescription>
      </DialogHeader>
      <DialogBody className="max-h-[65vh] min-h-0 space-y-2 overflow-y-auto">
        <textarea
          ref={field}
          aria-label="Prompt for Claude Code"
          rows={22}
          spellCheck={false}
          value={text}
          onChange={(event) => {
            set_text(event.target.value);
            set_copied(false);
          }}
          // No ligatures: "<!--" and "-->" must read as they are typed.
          className="w-full resize-y rounded-md border border-input bg-transparent p-3 font-mono text-xs [font-variant-ligatures:none] leading-relaxed focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <p className="text-xs text-muted-foreground">{text.length.toLocaleString()} characters · plain text, copy as-is</p>
        {refused ? (
          <p role="status" className="text-xs text-amber-700 dark:text-amber-300">
            Copying was refused here. The text is selected: press {shortcut_cap("C")} to copy it.
          </p>
        ) : null}
      </DialogBody>
      <DialogFooter className="shrink-0">
        <Button variant="ghost" title="Reset to the auto-generated template" onClick={reset}>
          Reset
        </Button>
        <Button disabled={text.trim() === ""} onClick={() => void copy()}>
          {copied ? (
            <>
              <Check className="h-4 w-4" aria-hidden="true" />
              Copied
            </>
          ) : (
            <>
              <Clipboard className="h-4 w-4" aria-hidden="true" />
              Copy to clipboard
            </>
          )}
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}
