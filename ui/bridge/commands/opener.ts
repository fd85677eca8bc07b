import { invoke } from "../bridge";

/** Shows the file or folder in the file manager. */
export const reveal_item_in_dir = (path: string) => invoke<null>("plugin:opener|reveal_item_in_dir", { path });
