import { join_class_names } from "./class_names";

export interface ProgressRingProps {
  percent: number;
  size?: number;
  caption?: string;
  className?: string;
}

/** The percent rounded and clamped to 0…100 (anything not a number shows 0). */
export function clamp_percent(percent: number): number {
  const rounded = Math.round(percent);
  if (!Number.isFinite(rounded)) return 0;
  return Math.min(100, Math.max(0, rounded));
}

export function ring_colour(p: number): string {
  if (p >= 75) return "stroke-emerald-500";
  if (p >= 35) return "stroke-blue-500";
  return "stroke-foreground/70";
}

export function ProgressRing({ percent, size = 64, caption, className }: ProgressRingProps) {
  const p = clamp_percent(percent);
  const stroke = Math.max(4, Math.round(size * 0.11));
  const radius = (size - stroke) / 2;
  const circumference = 2 * Math.PI * radius;
  const figure = Math.max(11, Math.round(size * 0.3));
  return (
    <div className={join_class_names("inline-flex flex-col items-center gap-1", className)}>
      <div className="relative" style={{ width: size, height: size }}>
        <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} className="-rotate-90" aria-hidden="true">
          <circle cx={size / 2} cy={size / 2} r={radius} fill="none" strokeWidth={stroke} className="stroke-border" />
          <circle
            cx={size / 2}
            cy={size / 2}
            r={radius}
            fill="none"
            strokeWidth={stroke}
            strokeLinecap="round"
            strokeDasharray={circumference}
            strokeDashoffset={circumference * (1 - p / 100)}
            className={join_class_names("transition-[stroke-dashoffset] duration-700 ease-out", ring_colour(p))}
            data-testid="progress-arc"
          />
        </svg>
        <div className="absolute inset-0 flex items-center justify-center">
          <span className="font-semibold tabular-nums" style={{ fontSize: figure }}>
            {p}
            <span className="text-muted-foreground" style={{ fontSize: figure * 0.6 }}>
              %
            </span>
          </span>
        </div>
      </div>
      {caption ? <span className="text-[10px] uppercase tracking-wider text-muted-foreground">{caption}</span> : null}
    </div>
  );
}
