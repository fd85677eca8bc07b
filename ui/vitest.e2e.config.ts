import { defineConfig } from "vitest/config";

// End-to-end tests: Debian's Chromium, driven by playwright-core, against the real
// program started per test file with its own temporary folders.
export default defineConfig({
  test: {
    name: "e2e",
    environment: "node",
    include: ["tests/e2e/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 30000,
    hookTimeout: 30000,
    // What a test polls for (a stored row, the page's state) may take seconds on a busy
    // machine; the one second Vitest allows by default measures the machine.
    expect: { poll: { timeout: 15000 } },
  },
});
