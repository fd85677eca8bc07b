import { invoke } from "../bridge";

export interface Privacy {
  assistant_history: boolean;
  ai_requests: boolean;
  welcome_seen: boolean;
}

export const get_privacy = () => invoke<Privacy>("get_privacy");
export const set_privacy = (preferences: Privacy) => invoke<null>("set_privacy", { preferences });
