// Backup, export and restore mount here; until they are built this renders nothing.
export function DataSettings() {
  return null;
}
