import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { configure_bridge, invoke } from "../../bridge/bridge";
import { DATABASE_URL, reset_database_for_tests } from "../../data/database";
import { register_consent_handler, type ConsentRequest } from "../../ai/gateway";
import { start_core, type CoreProcess } from "../core_process";
import { start_messages_api_stand_in, type MessagesApiStandIn } from "../support/messages_api_stand_in";

// A program of its own for the AI requests: AI requests allowed, a key in the session's
// keyring, the Messages API played by the loopback stand-in, and a consent handler that
// records what it was shown and sends it (or refuses, when told to).

export const TEST_KEY = "sk-ant-core-test";

export const PRIVACY_AI_ON = '{"assistant_history":false,"ai_requests":true,"welcome_seen":true}';

export interface AiCore {
  core: CoreProcess;
  api: MessagesApiStandIn;
  consents: Omit<ConsentRequest, "finish">[];
  /** When false, the recorded consent requests are refused instead of sent. */
  set_consent: (send: boolean) => void;
  stop: () => Promise<void>;
}

/** `timeout_ms` shortens the core's deadline for one exchange with the stand-in. */
export async function start_ai_core(options: { timeout_ms?: number } = {}): Promise<AiCore> {
  const api = await start_messages_api_stand_in();
  const env: Record<string, string> = { TOLVANE_API_BASE_OVERRIDE: api.base };
  if (options.timeout_ms !== undefined) env.TOLVANE_API_TIMEOUT_OVERRIDE_MS = String(options.timeout_ms);
  const core = await start_core({
    env,
    prepare: (configDir) => {
      mkdirSync(configDir, { recursive: true });
      writeFileSync(join(configDir, "privacy.json"), PRIVACY_AI_ON);
    },
  });
  configure_bridge({ baseUrl: core.baseUrl, token: core.token });
  reset_database_for_tests();
  await invoke("plugin:sql|load", { db: DATABASE_URL });
  await invoke("set_api_key", { key: TEST_KEY });

  const consents: AiCore["consents"] = [];
  let send = true;
  register_consent_handler(({ finish, ...request }) => {
    consents.push(request);
    finish(send);
  });
  return {
    core,
    api,
    consents,
    set_consent: (value) => (send = value),
    stop: async () => {
      register_consent_handler(null);
      // The session's keyring outlives this program: leave it without a key for the next test.
      await invoke("delete_api_key").catch(() => undefined);
      await core.stop();
      await api.close();
    },
  };
}

/** Empties every table these tests write. */
export async function clear_tables(): Promise<void> {
  for (const table of ["time_log", "proposal_deferrals", "project_decisions", "project_reviews", "project_session_state", "tasks", "activity_log", "briefings", "weekly_briefs", "projects"]) {
    await invoke("plugin:sql|execute", { db: DATABASE_URL, query: `DELETE FROM ${table}`, values: [] });
  }
}

export async function count_rows(table: string): Promise<number> {
  const rows = await invoke<{ count: number }[]>("plugin:sql|select", {
    db: DATABASE_URL,
    query: `SELECT COUNT(*) AS count FROM ${table}`,
    values: [],
  });
  return rows[0].count;
}

// A briefing reply that passes every check, for the tests that need Claude to answer one.
export const BRIEFING = {
  detected_phase: "prototype",
  detected_phase_confidence: "medium",
  detected_phase_reasoning: "A lexer and a parser exist.",
  what_youve_built: ["Lexer"],
  whats_remaining: ["Error handling"],
  suggested_north_star: null,
  estimated_completion_days: 12,
  estimated_completion_reasoning: "Pace is steady.",
  next_moves: [{ title: "Handle errors", description: "Add it.", rationale: "TODO" }],
};
