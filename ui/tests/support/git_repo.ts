import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

// Real Git repositories for front-end tests, made in a temporary folder with an identity
// and settings of their own, so nothing depends on the machine's Git configuration.

const GIT_ENV = {
  PATH: process.env.PATH ?? "/usr/bin:/bin",
  HOME: tmpdir(),
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_AUTHOR_NAME: "Test",
  GIT_AUTHOR_EMAIL: "test@example.invalid",
  GIT_COMMITTER_NAME: "Test",
  GIT_COMMITTER_EMAIL: "test@example.invalid",
};

export function git(folder: string, ...args: string[]): string {
  return execFileSync("git", args, { cwd: folder, env: GIT_ENV, encoding: "utf8" });
}

/** Writes files (relative path → text) into a folder, making folders as needed. */
export function write_files(folder: string, files: Record<string, string>): void {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
}

/** A new folder with the given files; with `commits`, a repository whose history holds one
 * commit per message (the files go into the first). Returns the folder's path. */
export function make_project_folder(
  files: Record<string, string>,
  commits: string[] = [],
  parent: string = tmpdir(),
): string {
  const folder = mkdtempSync(join(parent, "tolvane-project-"));
  write_files(folder, files);
  if (commits.length === 0) return folder;
  git(folder, "init", "-q", "-b", "main");
  commits.forEach((message, index) => {
    if (index > 0) write_files(folder, { [`history/${index}.txt`]: message });
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", message);
  });
  return folder;
}
