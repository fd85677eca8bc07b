import { invoke } from "../bridge";

// The one program the window may launch ("open-vscode"), with the scope's arguments.
export interface ProgramOutput {
  /** The exit code, or null when the program ended by a signal. */
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

export const execute_scoped_program = (program: string, args: string[]) =>
  invoke<ProgramOutput>("plugin:shell|execute", { program, args });
