/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useEffect, useState } from "react";

/** True once `waiting` has held for `after_ms`: a read that has not come back by then will
 * likely not come back at all, and the screen can say so. A new `round` (a retry) starts
 * the count again. */
export function use_overdue(waiting: boolean, after_ms: number, round = 0): boolean {
  const [overdue_round, set_overdue_round] = useState<number | null>(null);
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => set_overdue_round(round), after_ms);
    return () => clearTimeout(timer);
  }, [waiting, after_ms, round]);
  return waiting && overdue_round === round;
}
