import type { ClaudeReply } from "../../bridge/commands/claude";
import { extract_reply_object, request_ai_completion, type AiRequestOptions } from "../gateway";

// Every request builder sends one user message and, where it asks for JSON, keeps the
// reply only when it is a plain JSON object; nothing is logged or stored otherwise.

/** Sends one user message; resolves with the reply (never a cut-off one). */
export function ask_claude(content: string, options: AiRequestOptions): Promise<ClaudeReply> {
  return request_ai_completion([{ role: "user", content }], options);
}

/** Sends one user message and reads the reply's JSON object. */
export async function ask_claude_for_object(
  content: string,
  options: AiRequestOptions,
): Promise<{ reply: ClaudeReply; payload: Record<string, unknown> }> {
  const reply = await ask_claude(content, options);
  return { reply, payload: extract_reply_object(reply.text) };
}

/** A side read whose failure only leaves its part out of the request. */
export async function or_fallback<T>(read: Promise<T>, fallback: T): Promise<T> {
  try {
    return await read;
  } catch {
    return fallback;
  }
}
