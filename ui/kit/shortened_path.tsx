import { join_class_names } from "./class_names";

export interface ShortenedPathProps {
  path: string;
  className?: string;
}

/** A file path on one line that gives up its folders before its file name when it does not
 * fit: "src/reconc…/worker.ts". The whole path is the tooltip. Paths read left to right
 * whatever the script of their folder names. */
export function ShortenedPath({ path, className }: ShortenedPathProps) {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const folder = path.slice(0, cut + 1);
  const name = path.slice(cut + 1);
  return (
    <span dir="ltr" title={path} className={join_class_names("flex min-w-0 overflow-hidden whitespace-pre", className)}>
      {folder !== "" ? <span className="min-w-0 truncate">{folder}</span> : null}
      {/* The name takes its full width first; only a name wider than the line is cut. */}
      <span className="max-w-full shrink-0 truncate">{name}</span>
    </span>
  );
}
