import { useId, useRef, useState, type FormEvent } from "react";
import { Clock } from "lucide-react";
import type { TaskRecord } from "../../../data/records";
import { insert_manual_time_entry } from "../../../data/time_log";
import { Button } from "../../../kit/button";
import { Input } from "../../../kit/input";
import { Label } from "../../../kit/label";
import { error_text, format_local_date } from "../../../kit/format";
import { DialogBody, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ModalDialog } from "../../../kit/modal_dialog";
import { date_refusal_text, FIRST_DATE, LAST_DATE, read_date_entry } from "../../../kit/dates";
import { log_time_total } from "./task_order";

export const LOG_TIME_PRESETS = [15, 30, 45, 60, 90, 120, 180] as const;

export function preset_label(minutes: number): string {
  return minutes < 60 ? `${minutes}m` : `${minutes / 60}h`;
}

export function today_local_date(): string {
  return format_local_date(new Date());
}

/** 17:00 local time on a YYYY-MM-DD date (any year, also those below 100). */
export function five_pm_on(date: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const end = new Date(2000, 0, 1, 17, 0, 0, 0);
  end.setFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return end;
}

export interface LogTimeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  task: TaskRecord | null;
  onLogged: () => void;
}

/** Adds a finished time entry to a task after the fact. */
export function LogTimeDialog({ open, onOpenChange, task, onLogged }: LogTimeDialogProps) {
  if (!task) return null;
  return (
    <ModalDialog open={open} onOpenChange={onOpenChange}>
      {/* A fresh form for every opening and every task. */}
      <LogTimeForm key={task.id} task={task} onClose={() => onOpenChange(false)} onLogged={onLogged} />
    </ModalDialog>
  );
}

function LogTimeForm({ task, onClose, onLogged }: { task: TaskRecord; onClose: () => void; onLogged: () => void }) {
  // Empty at first: a stray Enter logs nothing, it asks for the time.
  const [hours, set_hours] = useState("");
  const [minutes, set_minutes] = useState("");
  const [date, set_date] = useState(today_local_date);
  // The field's own verdict that what was typed is no date (its value is then empty).
  const [bad_date, set_bad_date] = useState(false);
  const [note, set_note] = useState("");
  const [saving, set_saving] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const [time_error, set_time_error] = useState<string | null>(null);
  const hours_ref = useRef<HTMLInputElement>(null);
  const time_label_id = useId();
  const time_error_id = useId();
  const [date_error, set_date_error] = useState<string | null>(null);
  const date_ref = useRef<HTMLInputElement>(null);
  const date_error_id = useId();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const total = log_time_total(hours, minutes);
    if (total <= 0) {
      set_error(null);
      set_time_error("Enter a non-zero amount of time.");
      hours_ref.current?.focus();
      return;
    }
    const day = read_date_entry(date, bad_date);
    if (day.kind === "refused") {
      set_error(null);
      set_date_error(date_refusal_text(day.reason, "no time was logged"));
      date_ref.current?.focus();
      return;
    }
    set_saving(true);
    set_error(null);
    set_time_error(null);
    set_date_error(null);
    try {
      let end: Date | undefined;
      if (day.kind === "date" && day.date !== today_local_date()) {
        const five_pm = five_pm_on(day.date);
        if (!five_pm) throw "Enter a date as year, month and day.";
        end = five_pm;
      }
      const trimmed = note.trim();
      await insert_manual_time_entry(task.id, total, trimmed === "" ? null : trimmed, end);
      onLogged();
      onClose();
    } catch (reason) {
      set_error(error_text(reason));
      set_saving(false);
    }
  };

  const apply_preset = (preset: number) => {
    set_hours(String(Math.floor(preset / 60)));
    set_minutes(String(preset % 60));
    set_time_error(null);
  };

  const time_field = {
    type: "number",
    "aria-invalid": time_error !== null || undefined,
    "aria-describedby": time_error !== null ? time_error_id : undefined,
    placeholder: "0",
  } as const;

  return (
    // The fields' limits guide the spinners only: 75 minutes are logged as 75.
    <form noValidate onSubmit={(event) => void submit(event)}>
      <DialogHeader>
        <DialogTitle className="flex items-center gap-2">
          <Clock className="h-5 w-5 text-muted-foreground" aria-hidden="true" />
          Log time
        </DialogTitle>
        <DialogDescription>
          Add time to <strong className="font-semibold text-foreground">{task.title}</strong> retroactively.
        </DialogDescription>
      </DialogHeader>
      <DialogBody className="space-y-4">
        <div role="group" aria-labelledby={time_label_id} className="space-y-2">
          <Label id={time_label_id} className="block">
            Time spent
          </Label>
          <div className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
            <Input
              ref={hours_ref}
              {...time_field}
              aria-label="Hours"
              min={0}
              value={hours}
              onChange={(event) => {
                set_hours(event.target.value);
                set_time_error(null);
              }}
              className="w-20 tabular-nums text-foreground"
            />
            <span>h</span>
            <Input
              {...time_field}
              aria-label="Minutes"
              min={0}
              max={59}
              value={minutes}
              onChange={(event) => {
                set_minutes(event.target.value);
                set_time_error(null);
              }}
              className="w-20 tabular-nums text-foreground"
            />
            <span>m</span>
            {time_error ? (
              <span id={time_error_id} role="alert" className="text-sm text-destructive">
                {time_error}
              </span>
            ) : null}
          </div>
          <div className="flex flex-wrap gap-1.5">
            {LOG_TIME_PRESETS.map((preset) => (
              <button
                key={preset}
                type="button"
                onClick={() => apply_preset(preset)}
                className="h-6 cursor-pointer rounded-full border border-border px-2.5 font-mono text-[11px] text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                {preset_label(preset)}
              </button>
            ))}
          </div>
        </div>
        <div className="space-y-2">
          <Label htmlFor="log-time-date" className="block">
            Date
          </Label>
          <div className="flex flex-wrap items-center gap-2">
            <Input
              ref={date_ref}
              id="log-time-date"
              type="date"
              min={FIRST_DATE}
              max={LAST_DATE}
              value={date}
              aria-invalid={date_error !== null || undefined}
              aria-describedby={date_error !== null ? date_error_id : undefined}
              onChange={(event) => {
                set_date(event.target.value);
                set_bad_date(event.target.validity.badInput);
                set_date_error(null);
              }}
              onBlur={(event) => set_bad_date(event.target.validity.badInput)}
              className="w-44 tabular-nums dark:[color-scheme:dark]"
            />
            {date_error ? (
              <span id={date_error_id} role="alert" className="text-sm text-destructive">
                {date_error}
              </span>
            ) : null}
          </div>
        </div>
        <div className="space-y-2">
          <Label htmlFor="log-time-note" className="block">
            Note (optional)
          </Label>
          <Input id="log-time-note" value={note} placeholder="What did you work on?" onChange={(event) => set_note(event.target.value)} />
        </div>
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
      </DialogBody>
      <DialogFooter>
        <Button variant="ghost" busy={saving} onClick={onClose}>
          Cancel
        </Button>
        <Button type="submit" busy={saving}>
          {saving ? "Saving…" : "Log time"}
        </Button>
      </DialogFooter>
    </form>
  );
}
