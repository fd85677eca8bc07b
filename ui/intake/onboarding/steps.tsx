import { useEffect, useRef, useState } from "react";
import { CircleCheck, Send, TriangleAlert } from "lucide-react";
import { Button } from "../../kit/button";
import { Textarea } from "../../kit/textarea";
import { join_class_names } from "../../kit/class_names";
import { count_of } from "../../kit/words";
import { bucket_label } from "../../ai/requests/text";
import type { CandidateTask, OnboardingDraft } from "../../ai/payloads";

// The steps the onboarding wizard shows, one at a time.

const LABEL = "text-xs font-semibold uppercase tracking-wide text-muted-foreground";

export function OnboardingDraftSummary({ draft, compact = false }: { draft: OnboardingDraft; compact?: boolean }) {
  const blocks: [string, string][] = [
    ["Summary", draft.summary],
    ["Tech stack", draft.tech_stack],
    ["Apparent state", draft.apparent_state],
  ];
  return (
    <div className={join_class_names("grid gap-3", !compact && "md:grid-cols-3")}>
      {blocks.map(([label, text]) => (
        <div key={label} className="min-w-0 space-y-1">
          <p className={LABEL}>{label}</p>
          <p className={join_class_names("whitespace-pre-line break-words", compact ? "text-xs text-muted-foreground" : "text-sm")}>
            {text}
          </p>
        </div>
      ))}
    </div>
  );
}

export interface OnboardingQuestionStepProps {
  index: number;
  total: number;
  question: string;
  sending: boolean;
  onAnswer: (answer: string) => void;
  onSkip: () => void;
}

export function OnboardingQuestionStep({ index, total, question, sending, onAnswer, onSkip }: OnboardingQuestionStepProps) {
  const [text, set_text] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    field.current?.focus();
  }, []);
  const send = () => {
    if (sending || text.trim() === "") return;
    onAnswer(text);
  };
  return (
    <div className="space-y-2">
      <p className={LABEL}>
        Question {index + 1} of {total}
      </p>
      <p className="text-sm font-medium break-words">{question}</p>
      <Textarea
        ref={field}
        data-step-focus
        rows={3}
        aria-label={question}
        placeholder="Type your answer (Enter to send, Shift+Enter for newline)"
        value={text}
        readOnly={sending}
        onChange={(event) => set_text(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
          event.preventDefault();
          send();
        }}
        className="w-full resize-none rounded-md border border-input bg-background px-3 py-2 text-sm shadow-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      <div className="flex gap-2">
        <Button size="sm" busy={sending} disabled={!sending && text.trim() === ""} onClick={send}>
          <Send className="h-4 w-4" aria-hidden="true" />
          {sending ? "Sending…" : "Send"}
        </Button>
        <Button size="sm" variant="ghost" busy={sending} onClick={onSkip}>
          Skip
        </Button>
      </div>
    </div>
  );
}

export interface ProjectbaseReviewEditorProps {
  text: string;
  onChange: (text: string) => void;
  saving: boolean;
  /** Set when a file appeared in the folder that this wizard did not write. */
  replaceWarning: boolean;
  onSave: () => void;
}

export function ProjectbaseReviewEditor({ text, onChange, saving, replaceWarning, onSave }: ProjectbaseReviewEditorProps) {
  return (
    <div className="space-y-2">
      <p className="text-sm text-muted-foreground">
        Review the generated <span className="font-mono text-foreground">.projectbase.md</span>. Edit anything that's off,
        then save — it'll be written to your project folder and Tolvane's fields will update to match.
      </p>
      <textarea
        data-step-focus
        rows={20}
        aria-label=".projectbase.md"
        spellCheck={false}
        value={text}
        onChange={(event) => onChange(event.target.value)}
        className="w-full resize-y rounded-md border border-input bg-background p-3 font-mono text-xs [font-variant-ligatures:none] leading-relaxed focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      {replaceWarning ? (
        <p role="alert" className="flex items-start gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-800 dark:text-amber-200">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
          <span>
            A .projectbase.md appeared in the project folder since the scan. Saving replaces it; click "Replace
            .projectbase.md" to go ahead.
          </span>
        </p>
      ) : null}
      <Button busy={saving} onClick={onSave}>
        {saving ? "Saving…" : replaceWarning ? "Replace .projectbase.md" : "Save .projectbase.md"}
      </Button>
    </div>
  );
}

export interface StarterTaskPickerProps {
  candidates: CandidateTask[];
  importing: boolean;
  onImport: (chosen: CandidateTask[]) => void;
  onSkip: () => void;
}

export function StarterTaskPicker({ candidates, importing, onImport, onSkip }: StarterTaskPickerProps) {
  const [ticked, set_ticked] = useState<boolean[]>(() => candidates.map(() => true));
  if (candidates.length === 0) {
    return (
      <div className="space-y-2">
        <p className="text-sm">No starter tasks were suggested. You're all set.</p>
        <Button size="sm" data-step-focus onClick={onSkip}>
          Finish
        </Button>
      </div>
    );
  }
  const chosen = candidates.filter((_, index) => ticked[index]);
  const chip = "rounded-full border border-border px-2 py-0.5";
  return (
    <div className="space-y-3">
      <p className="text-sm text-muted-foreground">
        Pick which starter tasks to import. Selected tasks will land in your list with the AI-generated marker.
      </p>
      <ul className="space-y-2">
        {candidates.map((candidate, index) => (
          <li
            key={index}
            className={join_class_names(
              "flex gap-3 rounded-lg border border-border bg-background p-3",
              !ticked[index] && "border-dashed opacity-60",
            )}
          >
            <input
              type="checkbox"
              aria-label="Include this task"
              checked={ticked[index]}
              disabled={importing}
              onChange={(event) => set_ticked((was) => was.map((value, i) => (i === index ? event.target.checked : value)))}
              className="mt-0.5 h-4 w-4 shrink-0 accent-primary"
            />
            <div className="min-w-0 flex-1 space-y-1">
              <p className="text-sm font-medium break-words">{candidate.title}</p>
              {candidate.description ? <p className="text-xs text-muted-foreground break-words">{candidate.description}</p> : null}
              <div className="flex flex-wrap items-center gap-1.5 text-[11px] text-muted-foreground">
                {candidate.priority ? <span className={chip}>{candidate.priority}</span> : null}
                {candidate.estimated_bucket ? <span className={chip}>{bucket_label(candidate.estimated_bucket)}</span> : null}
                {candidate.rationale ? <span className="italic break-words">{candidate.rationale}</span> : null}
              </div>
            </div>
          </li>
        ))}
      </ul>
      <div className="flex gap-2">
        <Button size="sm" data-step-focus disabled={importing || chosen.length === 0} onClick={() => onImport(chosen)}>
          {importing ? "Importing…" : `Import ${count_of(chosen.length, "task")}`}
        </Button>
        <Button size="sm" variant="ghost" busy={importing} onClick={onSkip}>
          Skip
        </Button>
      </div>
    </div>
  );
}

export function OnboardingDonePanel({ onDone }: { onDone: () => void }) {
  return (
    <div className="flex items-start gap-3 rounded-lg border border-emerald-500/40 bg-emerald-500/10 p-3">
      <CircleCheck className="mt-0.5 h-5 w-5 shrink-0 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />
      <div className="min-w-0 flex-1 space-y-2">
        <p className="text-sm font-medium">Project onboarded.</p>
        <p className="text-sm text-muted-foreground">The .projectbase.md is on disk and your Tolvane fields are updated.</p>
        <Button size="sm" data-step-focus onClick={onDone}>
          Done
        </Button>
      </div>
    </div>
  );
}

export function OnboardingErrorPanel({ message, onRetry, onClose }: { message: string; onRetry: () => void; onClose: () => void }) {
  return (
    <div role="alert" className="flex items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/10 p-3">
      <TriangleAlert className="mt-0.5 h-5 w-5 shrink-0 text-destructive" aria-hidden="true" />
      <div className="min-w-0 flex-1 space-y-2">
        <p className="text-sm font-medium">Onboarding failed.</p>
        <p className="text-sm break-words text-muted-foreground">{message}</p>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" className="bg-background" data-step-focus onClick={onRetry}>
            Retry
          </Button>
          <Button size="sm" variant="ghost" onClick={onClose}>
            Close
          </Button>
        </div>
      </div>
    </div>
  );
}
