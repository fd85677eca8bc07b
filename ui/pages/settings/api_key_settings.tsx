// The Anthropic API key field, test, save and removal mount here; until they are built this renders nothing.
export function ApiKeySettings() {
  return null;
}
