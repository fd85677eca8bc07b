import { Target } from "lucide-react";
import { BackButton } from "../../kit/back_button";
import { HotkeySettings } from "./hotkey_settings";
import { ThemePicker } from "./theme_picker";
import { MACHINE_WORD, SYSTEM_APPEARANCE_WORDS } from "../../bridge/platform";
import { SettingsSection } from "./settings_section";
import { UpdatesSection } from "./updates_section";
import { PrivacySettings } from "./privacy_settings";
import { DataSettings } from "./data_settings";
import { ApiKeySettings } from "./api_key_settings";
import { CalibrationPanel } from "./calibration_panel";
import { join_class_names } from "../../kit/class_names";
import { PAGE_HEADING_CLASSES } from "../../kit/focus";

export function SettingsPage() {
  return (
    <div className="min-h-screen bg-background text-foreground">
      <header className="sticky top-0 z-10 border-b border-border bg-background">
        <div className="mx-auto flex max-w-3xl items-center justify-between px-6 py-4">
          <BackButton />
          <h1 tabIndex={-1} className={join_class_names("text-base font-semibold", PAGE_HEADING_CLASSES)}>
            Settings
          </h1>
          <div className="w-12" />
        </div>
      </header>
      <div className="mx-auto flex max-w-3xl flex-col gap-6 px-6 py-8">
        <UpdatesSection />
        <PrivacySettings />
        <DataSettings />
        <ApiKeySettings />
        <SettingsSection aria-label="Estimate calibration">
          <div className="flex items-start gap-3">
            <Target className="mt-0.5 h-5 w-5 text-muted-foreground" aria-hidden="true" />
            <div className="flex-1">
              <h2 className="text-base font-semibold">Estimate calibration</h2>
              <p className="text-sm text-muted-foreground">
                How your actual time compares to the estimates you set. These ratios feed into AI estimates so Claude
                tunes to your pace over time.
              </p>
              <div className="mt-4">
                <CalibrationPanel />
              </div>
            </div>
          </div>
        </SettingsSection>
        <SettingsSection aria-label="Global hotkey">
          <h2 className="text-base font-semibold">Global hotkey</h2>
          <p className="text-sm text-muted-foreground">Summon Tolvane from anywhere on your {MACHINE_WORD}.</p>
          <div className="mt-4">
            <HotkeySettings />
          </div>
        </SettingsSection>
        <SettingsSection aria-label="Appearance">
          <h2 className="text-base font-semibold">Appearance</h2>
          <p className="text-sm text-muted-foreground">
            Pick a theme. &quot;System&quot; tracks {SYSTEM_APPEARANCE_WORDS} automatically.
          </p>
          <div className="mt-4">
            <ThemePicker />
          </div>
        </SettingsSection>
        <SettingsSection aria-label="Models">
          <h2 className="text-base font-semibold">Models</h2>
          <p className="mt-1 text-sm text-muted-foreground">
            Project analysis and onboarding use <span className="font-mono">claude-opus-4-7</span>. Quick interactions
            like time estimates use <span className="font-mono">claude-haiku-4-5</span>.
          </p>
        </SettingsSection>
      </div>
    </div>
  );
}
