import { useMemo, useState } from "react";
import { join_class_names } from "./class_names";

/** The part of a project icon the avatar shows. */
export interface AvatarIcon {
  data_url: string;
}

export const AVATAR_SIZES = {
  sm: "h-7 w-7 text-[10px]",
  md: "h-10 w-10 text-sm",
  lg: "h-14 w-14 text-base",
  xl: "h-20 w-20 text-xl",
} as const;

export type AvatarSize = keyof typeof AVATAR_SIZES;

export const AVATAR_GRADIENTS = [
  "from-blue-500/30 to-indigo-500/20 text-indigo-700 dark:text-indigo-200",
  "from-emerald-500/30 to-teal-500/20 text-emerald-700 dark:text-emerald-200",
  "from-rose-500/30 to-pink-500/20 text-rose-700 dark:text-rose-200",
  "from-amber-500/30 to-orange-500/20 text-amber-700 dark:text-amber-200",
  "from-violet-500/30 to-fuchsia-500/20 text-violet-700 dark:text-violet-200",
  "from-cyan-500/30 to-sky-500/20 text-cyan-700 dark:text-cyan-200",
  "from-lime-500/30 to-green-500/20 text-lime-700 dark:text-lime-200",
] as const;

/** A stable non-negative hash of a name (31-multiplier over UTF-16 code units). */
export function hash_name(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  // Math.abs of the smallest 32-bit value is 2^31, which a JS number holds exactly.
  return Math.abs(h);
}

/** Two initials: the first two letters of one word, else the first letters of the first and last word. */
export function make_initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "";
  if (words.length === 1) return [...words[0]].slice(0, 2).join("").toUpperCase();
  return ([...words[0]][0] + [...words[words.length - 1]][0]).toUpperCase();
}

export interface ProjectAvatarProps {
  icon: AvatarIcon | null | undefined;
  name: string;
  size?: AvatarSize;
  className?: string;
}

/** The project's icon, or its initials on a gradient tile when it has none or the image fails to load. */
export function ProjectAvatar({ icon, name, size = "md", className }: ProjectAvatarProps) {
  const gradient = useMemo(() => AVATAR_GRADIENTS[hash_name(name) % AVATAR_GRADIENTS.length], [name]);
  // The source that failed to load; another source is tried afresh.
  const [failed_url, set_failed_url] = useState<string | null>(null);
  if (icon && icon.data_url !== failed_url) {
    const url = icon.data_url;
    return (
      <img
        src={url}
        alt={`${name} icon`}
        onError={() => set_failed_url(url)}
        // The whole icon fits the tile, a wide logo or a tall one as well as a square, on
        // the tile's own background.
        className={join_class_names("shrink-0 rounded-md bg-muted object-contain ring-1 ring-border/60", AVATAR_SIZES[size], className)}
      />
    );
  }
  return (
    <div
      aria-hidden="true"
      className={join_class_names(
        "flex shrink-0 items-center justify-center rounded-md bg-gradient-to-br font-semibold ring-1 ring-border/60",
        gradient,
        AVATAR_SIZES[size],
        className,
      )}
    >
      {make_initials(name)}
    </div>
  );
}
