import { describe, expect, it } from "vitest";
import { PRIVACY_CHANGED } from "../bridge/commands/privacy";
import { make_query_client } from "./query_client";
import { folder_keys, project_keys } from "./queries";

describe("the page's cache", () => {
  it("reads the assistant histories again when the privacy switches change, and nothing else", async () => {
    const client = make_query_client();
    const history = [...folder_keys.assistant_activity("/home/me/app"), "latest"];
    const tasks = project_keys.tasks(1);
    client.setQueryData(history, { sessions: [] });
    client.setQueryData(tasks, []);
    window.dispatchEvent(new Event(PRIVACY_CHANGED));
    expect(client.getQueryState(history)?.isInvalidated).toBe(true);
    expect(client.getQueryState(tasks)?.isInvalidated).toBe(false);
  });
});
