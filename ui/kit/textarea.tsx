import { forwardRef, type TextareaHTMLAttributes } from "react";
import { join_class_names } from "./class_names";

/** A native multi-line field in the kit's look. Its direction follows what is typed into it,
 * so right-to-left text is written and shown right to left. */
export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className, ...rest },
  ref,
) {
  return (
    <textarea
      ref={ref}
      dir="auto"
      className={join_class_names(
        "w-full resize-y rounded-md border border-input bg-transparent px-2 py-1 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
});
Textarea.displayName = "Textarea";
