import { WeeklyBriefPanel } from "../../ai/weekly_brief_panel";

// The place of the weekly AI brief on the home page, inside "Portfolio insights & weekly
// review". The brief panel mounts here with these two inputs.

export interface WeeklyBriefSlotProps {
  /** An Anthropic API key is stored. */
  aiEnabled: boolean;
  /** Opens the settings page. */
  onOpenSettings: () => void;
}

export function WeeklyBriefSlot(props: WeeklyBriefSlotProps) {
  return <WeeklyBriefPanel {...props} />;
}
