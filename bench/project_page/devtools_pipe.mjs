// A Chromium driven over its DevTools pipe with nothing but the commands sent here.
// Playwright turns on the Network domain of every page it drives, and with it Chromium
// copies each request body for DevTools: a 150 KB POST then costs the page's main thread
// about three times what it costs without DevTools. A user has no DevTools open, so what
// a page does on its own is measured in a browser that reports nothing it was not asked.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function launch_bare_chromium(executable, args) {
  const profile = mkdtempSync(join(tmpdir(), "tolvane-bench-chromium-"));
  // Chromium reads commands from its descriptor 3 and writes answers and events to 4,
  // each message ended by a NUL byte.
  const child = spawn(executable, [...args, "--headless", "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank"], {
    stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
  });
  const [, , , to_browser, from_browser] = child.stdio;
  const waiting = new Map();
  const listeners = new Set();
  let next_id = 1;
  let pending = "";
  from_browser.setEncoding("utf8");
  from_browser.on("data", (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf("\0"); end >= 0; end = pending.indexOf("\0")) {
      const message = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (message.id !== undefined) {
        const { resolve, reject, method } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  exited.then(() => {
    for (const { reject, method } of waiting.values()) reject(new Error(`${method}: Chromium exited`));
    waiting.clear();
  });

  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = next_id++;
      waiting.set(id, { resolve, reject, method });
      to_browser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });

  /** The next event of that name (of that session, when given). */
  const next_event = (method, sessionId = undefined) =>
    new Promise((resolve) => {
      const listener = (message) => {
        if (message.method === method && (sessionId === undefined || message.sessionId === sessionId)) {
          listeners.delete(listener);
          resolve(message.params);
        }
      };
      listeners.add(listener);
    });
  // A Chrome trace, collected as it is reported.
  let trace_events = null;
  listeners.add((message) => {
    if (message.method === "Tracing.dataCollected" && trace_events) trace_events.push(...message.params.value);
  });

  const { targetInfos } = await send("Target.getTargets");
  const target = targetInfos.find((info) => info.type === "page");
  const { sessionId } = await send("Target.attachToTarget", { targetId: target.targetId, flatten: true });
  const page = {
    send: (method, params) => send(method, params, sessionId),
    /** Runs an expression (or a function's source with an argument) in the page and returns its value. */
    async evaluate(fn, arg) {
      const expression = typeof fn === "function" ? `(${fn})(${JSON.stringify(arg)})` : fn;
      const { result, exceptionDetails } = await send(
        "Runtime.evaluate",
        { expression, awaitPromise: true, returnByValue: true },
        sessionId,
      );
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    },
    /** Waits until the function returns a true value in the page, polling every 50 ms. */
    async wait_for(fn, arg, what, timeout_ms = 120000) {
      const started = Date.now();
      for (;;) {
        if (await page.evaluate(fn, arg)) return;
        if (Date.now() - started > timeout_ms) throw new Error(`${what} did not happen within ${timeout_ms / 1000} s`);
        await new Promise((wake) => setTimeout(wake, 50));
      }
    },
    add_init_script: (fn) => send("Page.addScriptToEvaluateOnNewDocument", { source: `(${fn})()` }, sessionId),
    async goto(url) {
      const loaded = next_event("Page.loadEventFired", sessionId);
      await send("Page.navigate", { url }, sessionId);
      await loaded;
    },
    /** A real mouse click at the middle of the first element the selector finds. */
    async click(selector) {
      const point = await page.evaluate((selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      }, selector);
      await send("Input.dispatchMouseEvent", { type: "mouseMoved", ...point }, sessionId);
      await send("Input.dispatchMouseEvent", { type: "mousePressed", button: "left", clickCount: 1, ...point }, sessionId);
      await send("Input.dispatchMouseEvent", { type: "mouseReleased", button: "left", clickCount: 1, ...point }, sessionId);
    },
    /** Types the text into the focused field, as an input method would. */
    insert_text: (text) => send("Input.insertText", { text }, sessionId),
    async press_enter() {
      const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 };
      await send("Input.dispatchKeyEvent", { type: "keyDown", ...key, text: "\r" }, sessionId);
      await send("Input.dispatchKeyEvent", { type: "keyUp", ...key }, sessionId);
    },
    async start_tracing(categories) {
      trace_events = [];
      await send("Tracing.start", { traceConfig: { includedCategories: categories }, transferMode: "ReportEvents" });
    },
    async stop_tracing() {
      const complete = next_event("Tracing.tracingComplete");
      await send("Tracing.end");
      await complete;
      const traceEvents = trace_events;
      trace_events = null;
      return { traceEvents };
    },
  };
  await page.send("Page.enable");
  await page.send("Performance.enable");

  return {
    page,
    async close() {
      try {
        await send("Browser.close");
      } catch {
        child.kill();
      }
      await exited;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
