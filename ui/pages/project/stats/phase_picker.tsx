import { useEffect, useRef, useState } from "react";
import { ChevronDown } from "lucide-react";
import { PhaseBadge } from "../../../kit/phase_badge";
import { join_class_names } from "../../../kit/class_names";
import { PHASE_LABELS, PROJECT_PHASES, type ProjectPhase } from "../../../kit/vocabulary";

/** Each phase's badge tint is the badge variant of the same name. */
export const PHASE_BADGE_VARIANTS: Record<ProjectPhase, ProjectPhase> = {
  ideation: "ideation",
  prototype: "prototype",
  mvp: "mvp",
  launched: "launched",
  maintenance: "maintenance",
  dormant: "dormant",
};

/** The variant for a stored phase; an unknown value gets the neutral outline. */
export function phase_variant(phase: string): ProjectPhase | "outline" {
  return (PHASE_BADGE_VARIANTS as Record<string, ProjectPhase>)[phase] ?? "outline";
}

export interface PhasePickerProps {
  value: ProjectPhase;
  onChange: (phase: ProjectPhase) => void;
}

/** The phase badge as a button that opens a menu of the six phases. */
export function PhasePicker({ value, onChange }: PhasePickerProps) {
  const [open, set_open] = useState(false);
  const root_ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const on_press = (event: MouseEvent) => {
      if (!root_ref.current?.contains(event.target as Node)) set_open(false);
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

  return (
    <div ref={root_ref} className="relative inline-block">
      <button
        type="button"
        aria-label={`Change phase (current: ${value})`}
        aria-haspopup="menu"
        aria-expanded={open}
        title="Click to change phase"
        onClick={() => set_open((current) => !current)}
        className="inline-flex cursor-pointer items-center rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <PhaseBadge variant={phase_variant(value)} className="gap-1">
          {value}
          <ChevronDown className={join_class_names("h-3 w-3 transition-transform", open && "rotate-180")} aria-hidden="true" />
        </PhaseBadge>
      </button>
      {open ? (
        <div role="menu" className="absolute right-0 top-full z-30 mt-1 w-max min-w-40 rounded-md border border-border bg-card p-1 shadow-lg">
          {PROJECT_PHASES.map((phase) => (
            <button
              key={phase}
              type="button"
              role="menuitemradio"
              aria-checked={phase === value}
              onClick={() => {
                onChange(phase);
                set_open(false);
              }}
              className={join_class_names(
                "flex w-full cursor-pointer items-center justify-between gap-3 whitespace-nowrap rounded px-2 py-1.5 text-left text-xs hover:bg-accent",
                phase === value && "bg-accent font-medium",
              )}
            >
              <span>{phase}</span>
              <PhaseBadge variant={PHASE_BADGE_VARIANTS[phase]} className="px-2 py-0 text-[10px]">
                {PHASE_LABELS[phase]}
              </PhaseBadge>
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
