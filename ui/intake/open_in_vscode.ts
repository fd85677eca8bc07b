import { execute_scoped_program } from "../bridge/commands/shell";
import { EDITOR_INSTALL_QUESTION } from "../bridge/platform";
import { join_sentences } from "../kit/words";

/** Opens the folder in Visual Studio Code; fails with the editor launcher's own words, or a
 * sentence with its exit code. */
export async function open_in_vscode(folder: string): Promise<void> {
  const run = await execute_scoped_program("open-vscode", ["-a", "Visual Studio Code", folder]);
  if (run.code === 0) return;
  const stderr = run.stderr.trim();
  throw new Error(stderr || join_sentences(`Couldn't open VS Code (exit ${run.code ?? "unknown"})`, EDITOR_INSTALL_QUESTION));
}
