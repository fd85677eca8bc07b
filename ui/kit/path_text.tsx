import { Fragment } from "react";
import { join_class_names } from "./class_names";

/** A file path in running text that wraps after its separators ("/home/me/" then
 * "backups/…"), never inside a folder's name unless that name alone is wider than the line. */
export function PathText({ path, className }: { path: string; className?: string }) {
  const pieces = path.split(/(?<=[/\\])/);
  return (
    <span className={join_class_names("[overflow-wrap:anywhere]", className)}>
      {pieces.map((piece, index) => (
        <Fragment key={index}>
          {piece}
          {index < pieces.length - 1 ? <wbr /> : null}
        </Fragment>
      ))}
    </span>
  );
}
