// The API key in the keyring. The key is never read back: the page only learns whether one is stored.
import { invoke } from "../bridge";

export const set_api_key = (key: string) => invoke<null>("set_api_key", { key });
export const has_api_key = () => invoke<boolean>("has_api_key");
export const delete_api_key = () => invoke<null>("delete_api_key");
