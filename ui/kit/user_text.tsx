import { createElement, type HTMLAttributes } from "react";

/** The elements user text is shown in. */
export type UserTextTag = "span" | "p" | "div" | "h2" | "h3" | "h4" | "strong";

export interface UserTextProps extends HTMLAttributes<HTMLElement> {
  as?: UserTextTag;
}

/** Text the user (or a project's files) wrote: a name, a title, a focus, a note. It takes its
 * direction from its own first letters, so a Hebrew or Arabic title reads right to left with
 * its "?" at its end, however the sentence around it runs. A caller's `dir` still wins. */
export function UserText({ as = "span", ...rest }: UserTextProps) {
  return createElement(as, { dir: "auto", ...rest });
}
