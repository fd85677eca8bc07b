import { TriangleAlert } from "lucide-react";
import { join_class_names } from "../kit/class_names";

// Small pieces the AI screens share.

/** A failure in a dialog's body: a red box with the message. */
export function ErrorBox({ message }: { message: string }) {
  return (
    <div
      role="alert"
      className="flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-700 dark:text-red-300"
    >
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="min-w-0 break-words">{message}</span>
    </div>
  );
}

/** A failure under a control: the message in the destructive colour. */
export function ErrorLine({ message, className }: { message: string; className?: string }) {
  return (
    <p role="alert" className={join_class_names("flex items-start gap-2 text-sm text-destructive", className)}>
      <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="min-w-0 break-words">{message}</span>
    </p>
  );
}

/** A small upper-case caption above a part of a dialog. */
export function Caption({ children, className }: { children: string; className?: string }) {
  return (
    <p className={join_class_names("text-xs font-semibold uppercase tracking-wide text-muted-foreground", className)}>
      {children}
    </p>
  );
}
