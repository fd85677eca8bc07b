/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useState } from "react";

/** The value while `shown`; while hidden, the value it had when it was last shown, so a
 * hidden part of the page does not render again for changes nobody can see. It catches up
 * in the render that shows it. */
export function use_held_while_hidden<T>(value: T, shown: boolean): T {
  const [held, set_held] = useState(value);
  if (shown && held !== value) set_held(value);
  return shown ? value : held;
}
