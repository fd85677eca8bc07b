// The update check and install mount here; until they are built this renders nothing.
export function UpdatesSection() {
  return null;
}
