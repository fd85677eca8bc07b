import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { ChevronDown } from "lucide-react";
import { PhaseBadge } from "../../../kit/phase_badge";
import { join_class_names } from "../../../kit/class_names";
import { PHASE_LABELS, PROJECT_PHASES, type ProjectPhase } from "../../../kit/vocabulary";
import { roving_key_target } from "../../../kit/roving_keys";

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


/** The phase badge as a button that opens a menu of the six phases. The menu takes the
 * arrow keys, Home and End; Escape, a choice or a press outside close it, and the first two
 * give the focus back to the button. */
export function PhasePicker({ value, onChange }: PhasePickerProps) {
  // The item to focus while open: the current phase's on opening, or the first or last one
  // when opened with an arrow key.
  const [open_at, set_open_at] = useState<number | null>(null);
  const open = open_at !== null;
  const root_ref = useRef<HTMLDivElement>(null);
  const button_ref = useRef<HTMLButtonElement>(null);
  const menu_ref = useRef<HTMLDivElement>(null);
  const current_index = Math.max(0, PROJECT_PHASES.indexOf(value));
  const menu_id = useId();
  const button_id = useId();

  const close = (return_focus: boolean) => {
    set_open_at(null);
    if (return_focus) button_ref.current?.focus();
  };

  useEffect(() => {
    if (open_at === null) return;
    menu_ref.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]')[open_at]?.focus();
  }, [open_at]);

  useEffect(() => {
    if (!open) return;
    const on_press = (event: MouseEvent) => {
      if (!root_ref.current?.contains(event.target as Node)) set_open_at(null);
    };
    document.addEventListener("mousedown", on_press);
    return () => document.removeEventListener("mousedown", on_press);
  }, [open]);

  const on_button_key = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      set_open_at(event.key === "ArrowDown" ? current_index : PROJECT_PHASES.length - 1);
    }
  };

  const on_menu_key = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu_ref.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? [])];
    const index = items.indexOf(document.activeElement as HTMLElement);
    if (event.key === "Escape") {
      event.preventDefault();
      // The menu closes alone: a dialog around it stays open.
      event.stopPropagation();
      close(true);
      return;
    }
    if (event.key === "Tab") {
      set_open_at(null);
      return;
    }
    const target = roving_key_target(event.key, index < 0 ? current_index : index, items.length, "column");
    if (target === null) return;
    event.preventDefault();
    items[target]?.focus();
  };

  return (
    <div ref={root_ref} className="relative inline-block">
      <button
        ref={button_ref}
        id={button_id}
        type="button"
        aria-label={`Change phase (current: ${value})`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menu_id : undefined}
        title="Click to change phase"
        onClick={() => set_open_at((current) => (current === null ? current_index : null))}
        onKeyDown={on_button_key}
        className="inline-flex cursor-pointer items-center rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <PhaseBadge variant={phase_variant(value)} className="gap-1">
          {value}
          <ChevronDown className={join_class_names("h-3 w-3 transition-transform", open && "rotate-180")} aria-hidden="true" />
        </PhaseBadge>
      </button>
      {open ? (
        <div
          ref={menu_ref}
          id={menu_id}
          role="menu"
          aria-labelledby={button_id}
          onKeyDown={on_menu_key}
          className="absolute right-0 top-full z-30 mt-1 w-max min-w-40 rounded-md border border-border bg-card p-1 shadow-lg"
        >
          {PROJECT_PHASES.map((phase) => (
            <button
              key={phase}
              type="button"
              role="menuitemradio"
              aria-checked={phase === value}
              tabIndex={-1}
              onClick={() => {
                onChange(phase);
                close(true);
              }}
              className={join_class_names(
                "flex w-full cursor-pointer items-center justify-between gap-3 whitespace-nowrap rounded px-2 py-1.5 text-left text-xs outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring",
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
