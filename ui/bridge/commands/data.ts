import { invoke } from "../bridge";

export type DataStatus = {
  backup_directory: string;
  pending_restore: boolean;
  /** Where start-up moved a staged restore that failed its checks, or null. */
  rejected_restore: string | null;
  /** The staged restore this start applied, or null. */
  applied_restore: AppliedRestore | null;
  /** When the core's current run started (ISO text): what an earlier run left is older. */
  started_at: string;
};

export type AppliedRestore = {
  /** The backup the restore was staged from; null when the staging did not record it. */
  source: string | null;
  /** The copy of the data the restore replaced, in the backups folder. */
  previous_copy: string;
};

export const data_status = () => invoke<DataStatus>("data_status");
export const backup_data = (destination: string) => invoke<null>("backup_data", { destination });
export const export_data = (destination: string) => invoke<null>("export_data", { destination });
export const stage_restore = (source: string) => invoke<null>("stage_restore", { source });
export const cancel_restore = () => invoke<null>("cancel_restore");
/** Never resolves: the app restarts. */
export const restart_app = () => invoke<never>("restart_app");
