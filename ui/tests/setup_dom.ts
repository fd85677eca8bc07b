import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { notifyManager } from "@tanstack/react-query";

// Generous under a loaded machine; the conditions settle within milliseconds.
configure({ asyncUtilTimeout: 5000 });

// The cache tells what shows a change at once, inside the act() that made it: the tests
// hold the clock still (fake timers), which would otherwise hold back the program's own
// delivery in the next task.
notifyManager.setScheduler((deliver) => deliver());

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = "";
});
