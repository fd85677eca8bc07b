// The text of a call's body as the front end's bridge sends it: the bytes it signed, or a
// string from a caller that sends its own. Null for a body of another kind (a form, a stream).
export function call_body_text(body: RequestInit["body"] | undefined): string | null {
  if (typeof body === "string") return body;
  if (body instanceof ArrayBuffer) return new TextDecoder().decode(body);
  if (ArrayBuffer.isView(body)) return new TextDecoder().decode(body);
  return null;
}
