import { memo } from "react";
import type { ActivityLogRecord, ProjectRecord, TaskRecord } from "../../data/records";
import type { ProjectPatch } from "../../data/projects";
import type { GitView } from "../../bridge/commands/git";
import type { ProjectPhase } from "../../kit/vocabulary";
import { InlineEdit } from "../../kit/inline_edit";
import { FieldNotSaved } from "./unsaved_marks";
import { OnboardingWizard } from "../../intake/onboarding/onboarding_wizard";
import { BriefingCard } from "../../ai/briefing_card";
import type { BriefingPayload } from "../../ai/payloads";
import { ActivityTimeline, RecentCommitsList } from "../../review/activity_views";
import { PhasePicker } from "./stats/phase_picker";
import { JourneyStepper } from "./stats/journey_stepper";
import { ApiKeyNotice, CollapsibleSection, DetailField, FocusStaleBadge, OnboardingPrompt } from "./details_parts";

export interface ProjectDetailsTabProps {
  project: ProjectRecord;
  tasks: TaskRecord[];
  gitStatus: GitView | null;
  activity: ActivityLogRecord[];
  detectedPhase: ProjectPhase | null;
  hasApiKey: boolean;
  hasProjectbase: boolean | null;
  onboardingOpen: boolean;
  /** The tab is on screen; the two activity sections exist only then. */
  shown: boolean;
  onStartOnboarding: () => void;
  onCancelOnboarding: () => void;
  onCompleteOnboarding: () => void;
  /** A new briefing was stored. */
  onBriefingStored: () => void;
  onOnboardingWrote: (fields: ProjectPatch) => void;
  onTasksImported: () => unknown;
  onApplyFields: (fields: ProjectPatch) => void;
  onOpenSettings: () => void;
  onReviewSteps: () => void;
  onPlanSession: (intent: string, briefing: BriefingPayload) => void;
}

export const REPO_URL_EXAMPLE = "https://github.com/you/project…";

/** The Project details tab: AI onboarding and the briefing, the phase and journey, the
 * project's statements, and its commits and activity log. */
export const ProjectDetailsTab = memo(function ProjectDetailsTab({
  project,
  tasks,
  gitStatus,
  activity,
  detectedPhase,
  hasApiKey,
  hasProjectbase,
  onboardingOpen,
  shown,
  onStartOnboarding,
  onCancelOnboarding,
  onCompleteOnboarding,
  onBriefingStored,
  onOnboardingWrote,
  onTasksImported,
  onApplyFields,
  onOpenSettings,
  onReviewSteps,
  onPlanSession,
}: ProjectDetailsTabProps) {
  const pick_phase = (phase: ProjectPhase) => onApplyFields({ phase });
  const has_focus = (project.current_focus ?? "").trim() !== "";
  const commits = gitStatus?.recent_commits.length ?? 0;
  return (
    <div className="space-y-6">
      <details open={onboardingOpen ? true : undefined} className="group rounded-lg border border-border">
        <summary className="cursor-pointer rounded-lg px-4 py-3 text-sm font-semibold hover:bg-accent/50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
          Deeper analysis &amp; session planning
        </summary>
        <div className="space-y-4 border-t border-border p-4">
          {!hasApiKey ? (
            <ApiKeyNotice onOpenSettings={onOpenSettings} />
          ) : onboardingOpen ? (
            <OnboardingWizard
              project={project}
              onComplete={onCompleteOnboarding}
              onCancel={onCancelOnboarding}
              onProjectWritten={onOnboardingWrote}
              onTasksImported={onTasksImported}
            />
          ) : hasProjectbase === false ? (
            <OnboardingPrompt onStart={onStartOnboarding} />
          ) : null}
          <p className="text-xs text-muted-foreground">
            AI briefing is a saved assessment of your code, not a live status report. Updating it sends a code scan to Claude
            using your API key. Suggestions only become tasks when you add them.
          </p>
          <BriefingCard
            project={project}
            tasks={tasks}
            gitStatus={gitStatus}
            aiEnabled={hasApiKey}
            onOpenSettings={onOpenSettings}
            onAcceptPhase={pick_phase}
            onAcceptNorthStar={(north_star) => onApplyFields({ north_star })}
            onReviewSteps={onReviewSteps}
            onPlanSession={onPlanSession}
            onStored={onBriefingStored}
          />
        </div>
      </details>

      <section aria-label="Project phase" className="space-y-3">
        <div className="flex flex-wrap items-center gap-3">
          <h2 className="text-sm font-semibold">Project phase</h2>
          <PhasePicker value={project.phase} onChange={pick_phase} />
          <FieldNotSaved columns={["phase"]} />
        </div>
        <JourneyStepper project={project} tasks={tasks} detectedPhase={detectedPhase} onPickPhase={pick_phase} />
      </section>

      <div className="grid gap-5 md:grid-cols-2">
        <DetailField label="North Star" badge={<FieldNotSaved columns={["north_star"]} />}>
          <InlineEdit
            value={project.north_star}
            multiline
            ariaLabel="North Star"
            placeholder="What does winning look like?"
            onSave={(north_star) => onApplyFields({ north_star })}
            className="text-sm"
          />
        </DetailField>
        <DetailField
          label="Current Focus"
          badge={
            <>
              {has_focus ? <FocusStaleBadge projectId={project.id} /> : null}
              <FieldNotSaved columns={["current_focus"]} />
            </>
          }
        >
          <InlineEdit
            value={project.current_focus}
            multiline
            ariaLabel="Current focus"
            placeholder="What are you actively working on?"
            onSave={(current_focus) => onApplyFields({ current_focus })}
            className="text-sm"
          />
        </DetailField>
        <DetailField label="Repo URL" badge={<FieldNotSaved columns={["repo_url"]} />}>
          <InlineEdit
            value={project.repo_url}
            ariaLabel="Repo URL"
            placeholder={REPO_URL_EXAMPLE}
            onSave={(repo_url) => onApplyFields({ repo_url })}
            className="truncate font-mono text-xs"
            inputClassName="font-mono text-xs"
          />
        </DetailField>
        <DetailField label="Path">
          <p title={project.path} className="truncate font-mono text-xs text-muted-foreground">
            {project.path}
          </p>
        </DetailField>
      </div>

      {shown ? (
        <div className="space-y-3">
          {project.type === "code" || project.type === "hybrid" ? (
            <CollapsibleSection title="Activity (commits)" count={commits}>
              <RecentCommitsList git={gitStatus} />
            </CollapsibleSection>
          ) : null}
          <CollapsibleSection title="Activity log" count={activity.length}>
            <ActivityTimeline entries={activity} />
          </CollapsibleSection>
        </div>
      ) : null}
    </div>
  );
});
