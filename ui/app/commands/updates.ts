import { invoke } from "../bridge";

export type UpdateStatus = {
  configured: boolean;
  version: string | null;
  /** Plain text; show it as text, never as HTML. */
  notes: string | null;
};

export const check_updates = () => invoke<UpdateStatus>("check_updates");
export const install_update = (version: string) => invoke<null>("install_update", { version });
