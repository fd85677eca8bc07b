import { invoke } from "../bridge";

export type DataStatus = {
  backup_directory: string;
  pending_restore: boolean;
  /** Where start-up moved a staged restore that failed its checks, or null. */
  rejected_restore: string | null;
};

export const data_status = () => invoke<DataStatus>("data_status");
export const backup_data = (destination: string) => invoke<null>("backup_data", { destination });
export const export_data = (destination: string) => invoke<null>("export_data", { destination });
export const stage_restore = (source: string) => invoke<null>("stage_restore", { source });
export const cancel_restore = () => invoke<null>("cancel_restore");
/** Never resolves: the app restarts. */
export const restart_app = () => invoke<never>("restart_app");
