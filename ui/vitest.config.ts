import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Unit tests run in jsdom; the data-layer tests in tests/integration talk to the real
// core through its browser host, started once by the global set-up.
export default defineConfig({
  plugins: [react()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["{app,bridge,kit,data,pages,ai,intake,review,history}/**/*.test.{ts,tsx}"],
          setupFiles: ["tests/setup_dom.ts"],
          testTimeout: 20000,
        },
      },
      {
        extends: true,
        test: {
          name: "core",
          environment: "node",
          include: ["tests/integration/**/*.test.{ts,tsx}"],
          globalSetup: ["tests/core_server.ts"],
          fileParallelism: false,
          testTimeout: 20000,
        },
      },
    ],
  },
});
