// The Messages API commands. Only the AI request gateway calls `call_claude`; the
// API-key settings call `test_api_key`.
import { invoke } from "../bridge";

export interface ClaudeMessage {
  role: "user" | "assistant";
  content: string;
}

export interface Usage {
  input_tokens: number;
  output_tokens: number;
}

export interface ClaudeReply {
  text: string;
  /** "max_tokens" means the reply was cut off at the output limit. */
  stop_reason: string | null;
  usage: Usage | null;
  /** The model that was asked for. */
  model: string;
}

export const call_claude = (
  messages: ClaudeMessage[],
  system?: string | null,
  model?: string | null,
  maxTokens?: number | null,
) => invoke<ClaudeReply>("call_claude", { messages, system, model, maxTokens });

/** Null or blank tests the stored key; resolves with the model's trimmed reply. */
export const test_api_key = (key: string | null) => invoke<string>("test_api_key", { key });
