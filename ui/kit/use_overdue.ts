/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useCallback, useEffect, useState } from "react";

/** Whether `waiting` has held for `after_ms` (a read that has not come back by then will
 * likely not come back at all, and the screen can say so), and the function that starts
 * the count again, for a wait that is asked again (a retry) while it still waits. */
export function use_overdue(waiting: boolean, after_ms: number): [overdue: boolean, count_again: () => void] {
  const [count, set_count] = useState(0);
  const [overdue_count, set_overdue_count] = useState<number | null>(null);
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => set_overdue_count(count), after_ms);
    return () => clearTimeout(timer);
  }, [waiting, after_ms, count]);
  const count_again = useCallback(() => set_count((was) => was + 1), []);
  return [waiting && overdue_count === count, count_again];
}
