import { useId } from "react";
import { join_class_names } from "./class_names";

export interface BrandMarkProps {
  size?: number;
  className?: string;
  title?: string;
}

export function BrandMark({ size = 28, className, title = "Tolvane" }: BrandMarkProps) {
  const id = useId().replace(/:/g, "");
  const tile = `${id}-tile`;
  const gold = `${id}-gold`;
  const glow = `${id}-glow`;
  return (
    <svg
      role="img"
      aria-label={title}
      width={size}
      height={size}
      viewBox="0 0 1024 1024"
      className={join_class_names("shrink-0", className)}
    >
      <defs>
        <linearGradient id={tile} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#141B2C" />
          <stop offset="1" stopColor="#0A0F1C" />
        </linearGradient>
        <linearGradient id={gold} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#FFD24A" />
          <stop offset="1" stopColor="#F5A82B" />
        </linearGradient>
        <radialGradient id={glow}>
          <stop offset="0" stopColor="#FFD24A" stopOpacity="0.55" />
          <stop offset="1" stopColor="#FFD24A" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect x="0" y="0" width="1024" height="1024" rx="232" fill={`url(#${tile})`} />
      <circle cx="512" cy="512" r="320" fill="none" stroke="#1F2A44" strokeWidth="56" />
      <circle cx="832" cy="512" r="180" fill={`url(#${glow})`} />
      <path d="M 192 512 A 320 320 0 1 1 512 832" fill="none" stroke={`url(#${gold})`} strokeWidth="78" strokeLinecap="round" />
      <circle cx="832" cy="512" r="62" fill={`url(#${gold})`} />
      <circle cx="817" cy="497" r="22" fill="#FFE9A6" fillOpacity="0.85" />
      <circle cx="512" cy="192" r="22" fill="none" stroke={`url(#${gold})`} strokeWidth="14" />
    </svg>
  );
}

export function BrandLogo({ className }: { className?: string }) {
  return (
    <span className={join_class_names("inline-flex items-center gap-2.5", className)}>
      <BrandMark size={28} />
      <span className="flex flex-col font-mono leading-tight">
        <span className="text-[15px] font-medium tracking-tight text-foreground">tolvane</span>
        <span className="text-[10px] uppercase tracking-[0.22em] text-muted-foreground">command center</span>
      </span>
    </span>
  );
}
