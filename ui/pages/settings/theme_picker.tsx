import { useEffect, useState } from "react";
import { Monitor, Moon, Sun } from "lucide-react";
import type { ComponentType } from "react";
import { join_class_names } from "../../kit/class_names";
import { read_theme, set_theme, subscribe_theme_changes, type ThemeMode } from "../../kit/theme";

const CHOICES: { mode: ThemeMode; label: string; icon: ComponentType<{ className?: string }> }[] = [
  { mode: "system", label: "System", icon: Monitor },
  { mode: "light", label: "Light", icon: Sun },
  { mode: "dark", label: "Dark", icon: Moon },
];

export function ThemePicker() {
  const [mode, set_mode] = useState(read_theme);
  useEffect(() => subscribe_theme_changes(() => set_mode(read_theme())), []);
  return (
    <div role="group" aria-label="Theme" className="inline-flex rounded-md border border-border p-0.5">
      {CHOICES.map(({ mode: choice, label, icon: Icon }) => (
        <button
          key={choice}
          type="button"
          aria-pressed={mode === choice}
          onClick={() => set_theme(choice)}
          className={join_class_names(
            "inline-flex cursor-pointer items-center gap-1.5 rounded-sm px-3 py-1 text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
            mode === choice ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent",
          )}
        >
          <Icon className="h-4 w-4" aria-hidden="true" />
          {label}
        </button>
      ))}
    </div>
  );
}
