import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

// A stand-in for the Anthropic Messages API on 127.0.0.1, for the program to reach through
// TOLVANE_API_BASE_OVERRIDE. It answers from a queue the test fills, in order, and records
// every request it receives. With nothing queued it answers with an API error, so a request
// a test did not expect fails loudly instead of hanging.

export interface RecordedRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: string;
  /** The body parsed as JSON, or null when it is not JSON. */
  json: MessagesRequestBody | null;
}

export interface MessagesRequestBody {
  model: string;
  max_tokens: number;
  system?: string;
  messages: { role: string; content: string }[];
}

export interface QueuedReply {
  status: number;
  /** Sent as it is when a string, else as JSON. */
  body: unknown;
  /** Milliseconds to wait before answering. */
  delay_ms?: number;
  /** Answered only once this settles (a request that is slow for as long as a test wants). */
  until?: Promise<unknown>;
  /** Header fields sent besides the content type, such as retry-after. */
  headers?: Record<string, string>;
}

export interface MessagesApiStandIn {
  /** "http://127.0.0.1:PORT", the value for TOLVANE_API_BASE_OVERRIDE. */
  base: string;
  /** Every request received, oldest first. */
  requests: RecordedRequest[];
  /** Queues replies, answered in order. */
  reply: (...replies: QueuedReply[]) => void;
  /** Queues a successful reply whose one text block holds `text`. */
  reply_text: (text: string, options?: { stop_reason?: string; model?: string; delay_ms?: number }) => void;
  /** Queues an API error with its envelope, such as 429 rate_limit_error. */
  reply_error: (status: number, type: string, message: string, headers?: Record<string, string>) => void;
  /** Empties the queue and the record. */
  reset: () => void;
  close: () => Promise<void>;
}

/** The body of a successful Messages API reply. */
export function message_body(text: string, stop_reason = "end_turn", model = "claude-opus-4-7-20260101") {
  return {
    id: "msg_stand_in",
    type: "message",
    role: "assistant",
    model,
    content: [{ type: "text", text }],
    stop_reason,
    stop_sequence: null,
    usage: { input_tokens: 100, output_tokens: 50 },
  };
}

export function error_body(type: string, message: string) {
  return { type: "error", error: { type, message } };
}

function parse_body(text: string): MessagesRequestBody | null {
  try {
    return JSON.parse(text) as MessagesRequestBody;
  } catch {
    return null;
  }
}

export async function start_messages_api_stand_in(): Promise<MessagesApiStandIn> {
  const requests: RecordedRequest[] = [];
  const queue: QueuedReply[] = [];
  const server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      requests.push({
        method: request.method ?? "",
        path: request.url ?? "",
        headers: request.headers,
        body,
        json: parse_body(body),
      });
      const next = queue.shift() ?? {
        status: 500,
        body: error_body("api_error", "The stand-in had no reply queued for this request."),
      };
      const send = () => {
        // The client may have given up by now.
        if (response.destroyed) return;
        response.statusCode = next.status;
        const text = typeof next.body === "string" ? next.body : JSON.stringify(next.body);
        response.setHeader("content-type", typeof next.body === "string" ? "text/html" : "application/json");
        for (const [name, value] of Object.entries(next.headers ?? {})) response.setHeader(name, value);
        response.end(text);
      };
      const answer = () => (next.delay_ms ? setTimeout(send, next.delay_ms) : send());
      if (next.until) void next.until.then(answer, answer);
      else answer();
    });
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address() as AddressInfo;

  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    reply: (...replies) => queue.push(...replies),
    reply_text: (text, options = {}) =>
      queue.push({
        status: 200,
        body: message_body(text, options.stop_reason, options.model),
        delay_ms: options.delay_ms,
      }),
    reply_error: (status, type, message, headers) => queue.push({ status, body: error_body(type, message), headers }),
    reset: () => {
      queue.length = 0;
      requests.length = 0;
    },
    close: () =>
      new Promise<void>((closed) => {
        server.closeAllConnections();
        server.close(() => closed());
      }),
  };
}
