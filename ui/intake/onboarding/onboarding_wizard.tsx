import { useEffect, useRef, useState } from "react";
import { Loader2, Sparkles } from "lucide-react";
import { Button } from "../../kit/button";
import { join_class_names } from "../../kit/class_names";
import { move_focus, page_heading, focus_after_leaving, PAGE_HEADING_CLASSES } from "../../kit/focus";
import { count_of } from "../../kit/words";
import { error_text } from "../../kit/format";
import { update_project, type ProjectPatch } from "../../data/projects";
import { import_starter_tasks } from "../../ai/task_imports";
import type { ProjectRecord } from "../../data/records";
import type { ProjectScan } from "../../bridge/commands/scanner";
import { has_projectbase, write_projectbase } from "../../bridge/commands/projectbase";
import { analyze_for_onboarding, generate_projectbase, type OnboardingAnswer } from "../../ai/requests/onboarding";
import type { CandidateTask, OnboardingDraft } from "../../ai/payloads";
import { parse_projectbase } from "../projectbase";
import {
  OnboardingDonePanel,
  OnboardingDraftSummary,
  OnboardingErrorPanel,
  OnboardingQuestionStep,
  ProjectbaseReviewEditor,
  StarterTaskPicker,
} from "./steps";

export interface OnboardingWizardProps {
  project: ProjectRecord;
  onComplete: () => void;
  onCancel: () => void;
  /** The .projectbase.md was written and these fields read from it were stored: the page
   * shows them at once. */
  onProjectWritten?: (fields: ProjectPatch) => unknown;
  /** The starter tasks were stored: the page reads its task list again. */
  onTasksImported?: () => unknown;
}

type Step =
  | { step: "scanning" }
  | { step: "questions"; index: number }
  | { step: "generating" }
  | { step: "review"; text: string }
  | { step: "import" }
  | { step: "done" }
  | { step: "error"; message: string };

interface Analysis {
  scan: ProjectScan;
  draft: OnboardingDraft;
}

function Busy({ children }: { children: string }) {
  return (
    <p className="flex items-center gap-2 py-4 text-sm text-muted-foreground">
      <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
      {children}
    </p>
  );
}

function scan_line(scan: ProjectScan): string {
  const truncated = scan.truncated ? " (payload truncated to fit context)" : "";
  return (
    `Scan: ${count_of(scan.total_files, "file")}, ${count_of(scan.recent_commits?.length ?? 0, "recent commit")}, ` +
    `${count_of(scan.todos?.length ?? 0, "TODO/FIXME hit")}.${truncated}`
  );
}

/** "Onboard with AI": scan, the model's questions, the .projectbase.md and starter tasks. */
export function OnboardingWizard({ project, onComplete, onCancel, onProjectWritten, onTasksImported }: OnboardingWizardProps) {
  const [step, set_step] = useState<Step>({ step: "scanning" });
  const [analysis, set_analysis] = useState<Analysis | null>(null);
  const [answers, set_answers] = useState<OnboardingAnswer[]>([]);
  const [saving, set_saving] = useState(false);
  const [replace_warning, set_replace_warning] = useState(false);
  const [importing, set_importing] = useState(false);
  const alive = useRef(true);
  const started = useRef(false);
  const run = useRef(0);
  // Whether this wizard wrote the file itself; a file it did not write is never replaced
  // without a second click.
  const wrote_file = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  /** Runs one step's call; its result is used only while this run is the latest. */
  const current = (mine: number) => alive.current && run.current === mine;

  const generate = async (found: Analysis, given: OnboardingAnswer[], mine: number) => {
    set_step({ step: "generating" });
    try {
      const text = await generate_projectbase(project, found.scan, found.draft, given);
      if (current(mine)) set_step({ step: "review", text });
    } catch (reason) {
      if (current(mine)) set_step({ step: "error", message: error_text(reason) });
    }
  };

  const analyze = async () => {
    const mine = ++run.current;
    set_step({ step: "scanning" });
    set_replace_warning(false);
    try {
      const found = await analyze_for_onboarding(project);
      if (!current(mine)) return;
      set_analysis(found);
      set_answers([]);
      if (found.draft.questions.length === 0) await generate(found, [], mine);
      else set_step({ step: "questions", index: 0 });
    } catch (reason) {
      if (current(mine)) set_step({ step: "error", message: error_text(reason) });
    }
  };

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void analyze();
    // The analysis starts once per wizard, on its first mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const answer = (text: string) => {
    if (!analysis || step.step !== "questions") return;
    const questions = analysis.draft.questions;
    const given = [...answers, { question: questions[step.index], answer: text }];
    set_answers(given);
    if (step.index + 1 >= questions.length) void generate(analysis, given, run.current);
    else set_step({ step: "questions", index: step.index + 1 });
  };

  const save = async (text: string) => {
    if (!analysis) return;
    const mine = run.current;
    set_saving(true);
    try {
      if (!replace_warning && !wrote_file.current && analysis.scan.projectbase === null) {
        if (await has_projectbase(project.path)) {
          if (current(mine)) set_replace_warning(true);
          return;
        }
      }
      await write_projectbase(project.path, text);
      wrote_file.current = true;
      const fields = parse_projectbase(text);
      const patch: ProjectPatch = {};
      if (fields.one_liner !== null) patch.one_liner = fields.one_liner;
      if (fields.phase !== null) patch.phase = fields.phase;
      if (fields.north_star !== null) patch.north_star = fields.north_star;
      if (fields.current_focus !== null) patch.current_focus = fields.current_focus;
      await update_project(project.id, patch);
      onProjectWritten?.(patch);
      if (current(mine)) set_step({ step: "import" });
    } catch (reason) {
      if (current(mine)) set_step({ step: "error", message: error_text(reason) });
    } finally {
      if (alive.current) set_saving(false);
    }
  };

  const import_tasks = async (chosen: CandidateTask[]) => {
    const mine = run.current;
    set_importing(true);
    try {
      await import_starter_tasks(project.id, chosen);
      onTasksImported?.();
      if (current(mine)) set_step({ step: "done" });
    } catch (reason) {
      if (current(mine)) set_step({ step: "error", message: error_text(reason) });
    } finally {
      if (alive.current) set_importing(false);
    }
  };

  const candidates = (analysis?.draft.candidate_tasks ?? []).filter((candidate) => candidate.title.trim() !== "");

  // Each step takes away the controls of the one before, so the focus moves on with the
  // wizard: to the new step's own control (marked data-step-focus) once it shows, and to
  // the wizard's heading while Claude or the scan is busy. A focus the user took elsewhere
  // meanwhile stays where it is.
  const section = useRef<HTMLElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const step_key = step.step === "questions" ? `questions-${step.index}` : step.step;
  useEffect(() => {
    const root = section.current;
    if (!root) return;
    const active = document.activeElement;
    if (active && active !== document.body && !root.contains(active)) return;
    move_focus(() => root.querySelector<HTMLElement>("[data-step-focus]"), heading.current);
  }, [step_key]);

  const complete = () => {
    // The wizard goes with its Done button: the focus goes to the page's heading.
    focus_after_leaving(page_heading);
    onComplete();
  };

  return (
    <section ref={section} aria-label="Onboard with AI" className="space-y-3 rounded-lg border border-violet-500/40 bg-violet-500/5 p-4">
      <div className="flex items-center gap-2">
        <Sparkles className="h-4 w-4 text-violet-600 dark:text-violet-400" aria-hidden="true" />
        <h2 ref={heading} tabIndex={-1} className={join_class_names("flex-1 text-sm font-semibold", PAGE_HEADING_CLASSES)}>
          Onboard with AI
        </h2>
        {step.step !== "done" ? (
          <Button variant="ghost" size="sm" onClick={onCancel}>
            Cancel
          </Button>
        ) : null}
      </div>

      {step.step === "scanning" ? (
        <Busy>Reading your code…</Busy>
      ) : step.step === "generating" ? (
        <Busy>Drafting your .projectbase.md…</Busy>
      ) : step.step === "questions" && analysis ? (
        <div className="space-y-4">
          <OnboardingDraftSummary draft={analysis.draft} />
          <OnboardingQuestionStep
            key={step.index}
            index={step.index}
            total={analysis.draft.questions.length}
            question={analysis.draft.questions[step.index]}
            sending={false}
            onAnswer={(text) => answer(text.trim())}
            onSkip={() => answer("(skipped)")}
          />
        </div>
      ) : step.step === "review" && analysis ? (
        <div className="space-y-4">
          <OnboardingDraftSummary draft={analysis.draft} compact />
          <ProjectbaseReviewEditor
            text={step.text}
            onChange={(text) => set_step({ step: "review", text })}
            saving={saving}
            replaceWarning={replace_warning}
            onSave={() => void save(step.text)}
          />
        </div>
      ) : step.step === "import" ? (
        <StarterTaskPicker
          candidates={candidates}
          importing={importing}
          onImport={(chosen) => void import_tasks(chosen)}
          onSkip={() => set_step({ step: "done" })}
        />
      ) : step.step === "done" ? (
        <OnboardingDonePanel onDone={complete} />
      ) : step.step === "error" ? (
        <OnboardingErrorPanel message={step.message} onRetry={() => void analyze()} onClose={onCancel} />
      ) : null}

      {analysis ? <p className="text-xs italic text-muted-foreground">{scan_line(analysis.scan)}</p> : null}
    </section>
  );
}
