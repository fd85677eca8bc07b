/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useState } from "react";

/** The value, or while it is undefined (read again, or its read failed) the last one that
 * was not: what was shown stays until something replaces it. */
export function use_last_defined<T>(value: T | undefined): T | undefined {
  const [held, set_held] = useState(value);
  if (value !== undefined && value !== held) set_held(value);
  return value ?? held;
}
