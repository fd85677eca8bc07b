import { defineConfig } from "vitest/config";

// The README's screenshots: the real program and Debian's Chromium, as in the end-to-end
// tests, filled with made-up projects (scripts/screenshots).
export default defineConfig({
  test: {
    name: "screenshots",
    environment: "node",
    include: ["tests/screenshots/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
