import { queryOptions } from "@tanstack/react-query";
import { overview_keys } from "../data/queries";
import { get_latest_review } from "./review";
import { load_session_state } from "./session_state";

// The Overview's reads that the review layer parses, under their keys in data/queries.ts.

/** The project's current review (its newest readable row); null without one. */
export const latest_review_query = (project_id: number) =>
  queryOptions({ queryKey: overview_keys.latest_review(project_id), queryFn: () => get_latest_review(project_id) });

/** The visit's session state: the checkpoint it compares with and the handoff note. Read
 * once per visit. */
export const session_state_query = (project_id: number) =>
  queryOptions({ queryKey: overview_keys.session(project_id), queryFn: () => load_session_state(project_id) });
