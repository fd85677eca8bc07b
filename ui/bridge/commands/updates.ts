import { invoke } from "../bridge";

export type UpdateStatus = {
  configured: boolean;
  version: string | null;
  /** Plain text; show it as text, never as HTML. */
  notes: string | null;
};

export const check_updates = () => invoke<UpdateStatus>("check_updates");
/** Whether this build has an update endpoint; the endpoint itself is not asked. */
export const updates_configured = () => invoke<UpdateStatus>("check_updates", { configuredOnly: true });
export const install_update = (version: string) => invoke<null>("install_update", { version });
