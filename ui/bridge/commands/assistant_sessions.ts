// The assistant history reader of the native core: one command, read-only.
import { invoke } from "../bridge";

export type SessionSummary = {
  id: string;
  provider: string; // "codex" or "claude"
  source: string; // "VS Code" or "Local session"
  started_at: string | null;
  modified_at_ms: number;
};

export type AssistantEntryKind = "user" | "assistant" | "action" | "result";

export type AssistantEntry = {
  id: string;
  timestamp: string | null;
  kind: AssistantEntryKind;
  title: string;
  text: string;
  status: string | null;
};

export type HistorySourceState = "not_found" | "available" | "partial";

export type HistorySource = {
  provider: string;
  state: HistorySourceState;
};

export type AssistantActivity = {
  checked_at_ms: number;
  sessions: SessionSummary[];
  selected_session_id: string | null;
  entries: AssistantEntry[];
  warnings: string[];
  sources: HistorySource[];
};

export const get_assistant_activity = (projectPath: string, sessionId?: string | null) =>
  invoke<AssistantActivity>("get_assistant_activity", { projectPath, sessionId: sessionId ?? null });
