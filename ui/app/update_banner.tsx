// The update banner mounts here; until the update check is wired it shows nothing.
export function UpdateBanner() {
  return null;
}
