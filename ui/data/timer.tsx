import type { ReactNode } from "react";

// The one running timer is provided to every page from here. Until the task timer lands
// the provider only renders its children, and the pill and recovery dialog show nothing.
export function TimerProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function RunningTimerPill() {
  return null;
}

export function TimerRecoveryDialog() {
  return null;
}
