import { forwardRef, type LabelHTMLAttributes } from "react";
import { join_class_names } from "./class_names";

export const Label = forwardRef<HTMLLabelElement, LabelHTMLAttributes<HTMLLabelElement>>(function Label(
  { className, ...rest },
  ref,
) {
  return <label ref={ref} className={join_class_names("text-sm font-medium leading-none text-foreground", className)} {...rest} />;
});
Label.displayName = "Label";
