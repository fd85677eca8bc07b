import type { HTMLAttributes } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { join_class_names } from "./class_names";

export const BADGE_VARIANTS = cva(
  "inline-flex items-center rounded-full border px-2.5 py-0.5 text-xs font-medium",
  {
    variants: {
      variant: {
        default: "border-transparent bg-primary text-primary-foreground",
        secondary: "border-transparent bg-secondary text-secondary-foreground",
        outline: "border-border text-foreground",
        ideation: "border-transparent bg-blue-500/15 text-blue-700 dark:text-blue-300",
        prototype: "border-transparent bg-violet-500/15 text-violet-700 dark:text-violet-300",
        mvp: "border-transparent bg-amber-500/15 text-amber-700 dark:text-amber-300",
        launched: "border-transparent bg-emerald-500/15 text-emerald-700 dark:text-emerald-300",
        maintenance: "border-transparent bg-slate-500/15 text-slate-700 dark:text-slate-300",
        dormant: "border-transparent bg-zinc-500/15 text-zinc-700 dark:text-zinc-300",
      },
    },
    defaultVariants: { variant: "default" },
  },
);

export type PhaseBadgeProps = HTMLAttributes<HTMLSpanElement> & VariantProps<typeof BADGE_VARIANTS>;

export function PhaseBadge({ variant, className, ...rest }: PhaseBadgeProps) {
  return <span className={join_class_names(BADGE_VARIANTS({ variant }), className)} {...rest} />;
}
