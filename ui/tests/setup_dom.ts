import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { cancel_focus_move } from "../kit/focus";

// Generous under a loaded machine; the conditions settle within milliseconds.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  // A test's focus request ends with it, so it cannot move the focus in the next one.
  cancel_focus_move();
  localStorage.clear();
  document.documentElement.className = "";
});
