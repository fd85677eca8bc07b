// The consent dialog of AI requests mounts here; no request can be made yet.
export function AiConsentDialog() {
  return null;
}
