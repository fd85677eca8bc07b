import type { TestProject } from "vitest/node";
import { start_core } from "./core_process";

declare module "vitest" {
  export interface ProvidedContext {
    core: { baseUrl: string; token: string; configDir: string };
  }
}

// One program for the data-layer tests; each test file starts from its own tables.
export default async function setup(project: TestProject) {
  const core = await start_core();
  project.provide("core", { baseUrl: core.baseUrl, token: core.token, configDir: core.configDir });
  return () => core.stop();
}
