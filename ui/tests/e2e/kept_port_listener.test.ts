import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createServer, connect, type Socket } from "node:net";
import type { Session } from "./browser";
import { add_task, open_kept_address_session, task_titles } from "./kept_address";

// While the browser host is down, anyone may listen on its kept port and take the calls of
// a tab left open there; the next start serves the same address with the same token. What
// such a listener receives must be of no use: not the token, no call it can send again,
// and none of the page's own data.

const WHILE_DOWN = "Typed while the program is down";

let s: Session;

beforeAll(async () => {
  s = await open_kept_address_session();
});
afterAll(async () => {
  await s?.close();
});

const titles = () => task_titles(s);

/** A plain loopback listener on `port` that keeps every request's bytes and answers each as
 * a host might: the identity question with digits of its own, every call with an empty
 * success. */
async function listen_on(port: number) {
  const requests: Buffer[] = [];
  const sockets = new Set<Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => undefined);
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk: Buffer) => {
      pending = Buffer.concat([pending, chunk]);
      for (;;) {
        const end = pending.indexOf("\r\n\r\n");
        if (end < 0) return;
        const head = pending.subarray(0, end).toString("latin1");
        const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? 0);
        if (pending.length < end + 4 + length) return;
        requests.push(pending.subarray(0, end + 4 + length));
        pending = pending.subarray(end + 4 + length);
        const body = head.startsWith("GET /identity") ? "ab".repeat(32) : '{"ok":null}';
        socket.write(`HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
      }
    });
  });
  await new Promise<void>((ready, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", ready);
  });
  return {
    requests,
    close: () =>
      new Promise<void>((done) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => done());
      }),
  };
}

/** Sends `request` as it stands to the host on `port`; the status line of its answer. */
function replay(port: number, request: Buffer): Promise<string> {
  return new Promise((done, fail) => {
    const socket = connect(port, "127.0.0.1", () => socket.write(request));
    let reply = "";
    socket.on("data", (chunk: Buffer) => {
      reply += chunk.toString("latin1");
      if (reply.includes("\r\n\r\n")) {
        socket.destroy();
        done(reply);
      }
    });
    socket.on("error", fail);
    socket.on("end", () => done(reply));
  });
}

const head_of = (request: Buffer) => request.toString("latin1").split("\r\n")[0];

describe("a listener on the kept port while the program is down", () => {
  it("learns neither the token nor a call it can send again, nor what the page was sending", { timeout: 90000 }, async () => {
    const port = Number(new URL(s.core.baseUrl).port);
    const token = s.core.token;
    // Every call the tab makes, with its proof, as it leaves the browser while the program runs.
    const sent: Buffer[] = [];
    let recording = true;
    s.page.on("request", (request) => {
      const url = new URL(request.url());
      if (!recording) return;
      if (url.origin !== s.core.baseUrl || !["/ipc", "/events"].includes(url.pathname)) return;
      const body = request.postDataBuffer() ?? Buffer.alloc(0);
      const headers = Object.entries(request.headers())
        .filter(([name]) => !["content-length", "host", "connection"].includes(name))
        .map(([name, value]) => `${name}: ${value}\r\n`)
        .join("");
      sent.push(
        Buffer.concat([
          Buffer.from(
            `${request.method()} ${url.pathname}${url.search} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n${headers}Content-Length: ${body.length}\r\n\r\n`,
            "latin1",
          ),
          body,
        ]),
      );
    });

    await s.open("/projects/1");
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await add_task(s.page, "Before the program stops");
    await expect.poll(titles).toEqual(["Before the program stops"]);
    expect(sent.length).toBeGreaterThan(0);

    // The tab has fetched every page's script while the program served it.
    const scripts = () =>
      s.page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .filter((entry) => (entry as PerformanceResourceTiming).responseEnd > 0)
          .map((entry) => /\/assets\/([a-z_]+_page)-/.exec(entry.name)?.[1])
          .filter(Boolean)
          .sort(),
      );
    await expect.poll(scripts).toEqual(["all_tasks_page", "project_detail_page", "settings_page"]);

    recording = false;
    s.core.kill("SIGTERM");
    await s.core.exited();
    const listener = await listen_on(port);
    // The tab goes on: a task typed, other pages of the app opened.
    await add_task(s.page, WHILE_DOWN);
    await s.page.getByText(/^Could not add task: This page is not allowed to talk to Tolvane/).waitFor();
    await s.page.getByRole("link", { name: "All tasks" }).click();
    await s.page.getByRole("link", { name: "Settings" }).click();
    await expect.poll(() => listener.requests.length).toBeGreaterThanOrEqual(2);
    await listener.close();
    const caught = [...listener.requests];

    await s.core.start_again();
    expect(new URL(s.core.baseUrl).port).toBe(String(port));
    expect(s.core.token).toBe(token);

    // Nothing it caught holds the token, or the page's own words: the page asked the
    // listener to prove it is Tolvane and sent nothing of its own when it could not.
    const heads = caught.map(head_of);
    for (const request of caught) {
      const text = request.toString("latin1");
      expect(text).not.toContain(token);
      expect(text).not.toContain(WHILE_DOWN);
      expect(text).not.toContain("X-Tolvane-Token");
    }
    expect(heads.filter((head) => !head.startsWith("GET /identity?challenge="))).toEqual([]);

    // Sent to the program started again, each caught request gets no more than the
    // program's own answer to a question it did not choose; every call the tab sent before
    // the program stopped is refused, its proof made before this start.
    for (const request of caught) {
      const reply = await replay(port, request);
      expect(reply).toMatch(/^HTTP\/1\.1 200 OK\r\n/);
      expect(reply.split("\r\n\r\n")[1]).toMatch(/^([0-9a-f]{64})?$/);
    }
    for (const request of sent) {
      expect(request.toString("latin1")).not.toContain(token);
      expect(await replay(port, request), head_of(request)).toMatch(/^HTTP\/1\.1 403 /);
    }

    // The tab works again with the program back, and what it typed meanwhile was never sent.
    await s.open("/projects/1");
    await s.page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await add_task(s.page, "After the program is back");
    await expect.poll(titles).toEqual(["Before the program stops", "After the program is back"]);
  });

  it("and a link that gives the tab another token leaves it working, after a reload too", { timeout: 60000 }, async () => {
    const page = await s.context.newPage();
    await page.goto(`${s.core.baseUrl}/#token=${"0".repeat(64)}`);
    await page.waitForURL((url) => url.hash === "");
    const atlas = page.getByRole("article", { name: "atlas project" });
    await atlas.waitFor();
    expect(await page.evaluate(() => localStorage.getItem("tolvane:token"))).toBe(s.core.token);
    await page.reload();
    await atlas.waitFor();
    await page.getByRole("link", { name: "atlas", exact: true }).click();
    await page.getByRole("tab", { name: /^Tasks \(\d+\)$/ }).click();
    await add_task(page, "From the tab the link opened");
    await expect.poll(titles).toContain("From the tab the link opened");
    await page.close();
  });
});
