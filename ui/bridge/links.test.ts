import { describe, expect, it } from "vitest";
import { derive_repo_web_url, normalize_url, open_external_url } from "./links";

describe("normalize_url", () => {
  it.each([
    ["localhost with port and path", "localhost:3000/app", "http://localhost:3000/app"],
    ["IPv4 loopback", "127.0.0.1", "http://127.0.0.1/"],
    ["IPv6 loopback with port", "[::1]:8080", "http://[::1]:8080/"],
    ["bare localhost", "localhost", "http://localhost/"],
    ["bare domain", "example.com", "https://example.com/"],
    ["domain with path", "example.com/docs?x=1#top", "https://example.com/docs?x=1#top"],
    ["domain with port and no scheme", "example.com:8443", "https://example.com:8443/"],
    ["surrounding spaces", "  example.com  ", "https://example.com/"],
    ["http stays http", "http://example.com", "http://example.com/"],
    ["upper-case scheme and host", "HTTPS://EXAMPLE.COM/Path", "https://example.com/Path"],
    ["non-ASCII host in punycode", "https://bücher.example/", "https://xn--bcher-kva.example/"],
    ["trailing dot", "example.com.", "https://example.com./"],
    ["single word", "intranet", null],
    ["inner space", "exa mple.com", null],
    ["user name", "https://user@example.com", null],
    ["user and password", "user:pw@example.com", null],
    ["underscore label", "my_site.example.com", null],
    ["label starting with a hyphen", "-bad.example.com", null],
    ["label ending with a hyphen", "bad-.example.com", null],
    ["empty label", "a..example.com", null],
    ["mailto", "mailto:me@example.com", null],
    ["ftp", "ftp://example.com", null],
    ["file", "file:///etc/passwd", null],
    ["javascript", "javascript:alert(1)", null],
    ["empty", "", null],
    ["only spaces", "   ", null],
    ["null", null, null],
  ])("%s", (_name, text, expected) => {
    expect(normalize_url(text)).toBe(expected);
  });
});

describe("derive_repo_web_url", () => {
  it.each([
    ["SCP-style remote", "git@github.com:owner/repo.git", "https://github.com/owner/repo"],
    ["git+https remote", "git+https://github.com/owner/repo.git", "https://github.com/owner/repo"],
    ["ssh URL with user and port", "ssh://git@github.com:22/owner/repo.git", "https://github.com/owner/repo"],
    ["https remote without suffix", "https://gitlab.com/group/sub/repo", "https://gitlab.com/group/sub/repo"],
    ["only one .git is removed", "https://example.com/repo.git.git", "https://example.com/repo.git"],
    ["surrounding spaces", "  git@example.com:a/b.git ", "https://example.com/a/b"],
    ["a local path", "/srv/git/repo.git", null],
    ["a single-label host", "git@gitserver:repo.git", null],
    ["empty", "", null],
    ["null", null, null],
  ])("%s", (_name, remote, expected) => {
    expect(derive_repo_web_url(remote)).toBe(expected);
  });
});

describe("open_external_url", () => {
  it.each([[null], [undefined], [""]])("does nothing for %j", async (text) => {
    await expect(open_external_url(text)).resolves.toBeUndefined();
  });

  it.each([["intranet"], [" file:///etc/passwd"], ["mailto:me@example.com"]])(
    "refuses %j with the text unchanged",
    async (text) => {
      await expect(open_external_url(text)).rejects.toThrow(`Refusing to open invalid URL: ${text}`);
    },
  );
});
