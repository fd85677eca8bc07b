import type { HTMLAttributes } from "react";
import { join_class_names } from "../../kit/class_names";

/** One card of the settings column. */
export function SettingsSection({ className, ...rest }: HTMLAttributes<HTMLElement>) {
  return <section className={join_class_names("rounded-lg border border-border bg-card/40 p-5", className)} {...rest} />;
}
