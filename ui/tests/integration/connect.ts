import { inject } from "vitest";
import { configure_bridge, invoke } from "../../bridge/bridge";
import { DATABASE_URL, reset_database_for_tests } from "../../data/database";

/** Points the bridge at the test program and empties every table the tests write. */
export async function connect_to_core(): Promise<{ configDir: string }> {
  const core = inject("core");
  configure_bridge({ baseUrl: core.baseUrl, token: core.token });
  reset_database_for_tests();
  await invoke("plugin:sql|load", { db: DATABASE_URL });
  for (const table of ["time_log", "task_deferrals", "project_session_state", "proposal_deferrals", "project_decisions", "project_reviews", "tasks", "activity_log", "briefings", "weekly_briefs", "projects"]) {
    await invoke("plugin:sql|execute", { db: DATABASE_URL, query: `DELETE FROM ${table}`, values: [] });
  }
  return { configDir: core.configDir };
}

export async function sql<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
  return invoke<T[]>("plugin:sql|select", { db: DATABASE_URL, query, values });
}

export async function run(query: string, values: unknown[] = []): Promise<void> {
  await invoke("plugin:sql|execute", { db: DATABASE_URL, query, values });
}
