import { invoke } from "./bridge";

// Links typed by the user or detected in a project: before one is stored as a live URL
// or opened in the browser it becomes a safe http(s) address, or is rejected.

const LOCAL_ADDRESS = /^(?:localhost|127\.0\.0\.1|\[::1\])(?::\d+)?(?:[/?#]|$)/i;
const HOST_AND_PORT = /^[a-z0-9.-]+:\d+(?:[/?#]|$)/i;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const LABEL = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/i;

export function normalize_url(text: string | null | undefined): string | null {
  if (text === null || text === undefined) return null;
  const trimmed = text.trim();
  if (trimmed === "" || /\s/.test(trimmed)) return null;

  let candidate: string;
  if (LOCAL_ADDRESS.test(trimmed)) candidate = `http://${trimmed}`;
  else if (HOST_AND_PORT.test(trimmed)) candidate = `https://${trimmed}`;
  else if (HAS_SCHEME.test(trimmed)) candidate = trimmed;
  else candidate = `https://${trimmed}`;

  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const host = url.hostname;
  if (host === "") return null;
  if (url.username !== "" || url.password !== "") return null;
  if (host !== "localhost" && !host.includes(".") && !host.includes(":")) return null;
  if (!host.includes(":")) {
    const labels = host.replace(/\.$/, "").split(".");
    if (labels.some((label) => !LABEL.test(label))) return null;
  }
  return url.href;
}

function strip_git_suffix(text: string): string {
  return text.endsWith(".git") ? text.slice(0, -4) : text;
}

export function derive_repo_web_url(remote: string | null | undefined): string | null {
  if (!remote) return null;
  let text = remote.trim();
  if (text.startsWith("git+")) text = text.slice(4);
  const scp = /^git@([^:]+):(.*)$/.exec(text);
  if (scp) return normalize_url(`https://${scp[1]}/${strip_git_suffix(scp[2])}`);
  if (text.startsWith("ssh://")) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    return normalize_url(`https://${url.hostname}${strip_git_suffix(url.pathname)}`);
  }
  return normalize_url(strip_git_suffix(text));
}

/** Opens the link in the default browser; refuses anything normalize_url rejects. */
export async function open_external_url(text: string | null | undefined): Promise<void> {
  if (text === null || text === undefined || text === "") return;
  const url = normalize_url(text);
  if (url === null) throw new Error(`Refusing to open invalid URL: ${text}`);
  try {
    await invoke("plugin:opener|open_url", { url });
  } catch (reason) {
    throw new Error(typeof reason === "string" ? reason : String(reason));
  }
}
