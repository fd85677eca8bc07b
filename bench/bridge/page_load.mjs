// Times the first load of pages in headless Chromium: a fresh browser context (empty cache)
// per run, from navigation to the load event. Usage: node page_load.mjs RUNS LABEL=URL...
// Prints "LABEL median_ms" per page. No host name resolves, so nothing but 127.0.0.1 is reached.
// playwright-core comes from the front end's packages (the folder in UI_DIR).
import { createRequire } from "node:module";

const { chromium } = createRequire(`${process.env.UI_DIR}/package.json`)("playwright-core");

const [runs, ...pages] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.TOLVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--disable-quic", "--disable-default-apps", "--disable-extensions",
    "--no-default-browser-check", "--disable-domain-reliability", "--metrics-recording-only",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
  ],
});
for (const entry of pages) {
  const cut = entry.indexOf("=");
  const label = entry.slice(0, cut);
  const url = entry.slice(cut + 1);
  const times = [];
  for (let i = 0; i < Number(runs); i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const start = performance.now();
    await page.goto(url, { waitUntil: "load" });
    times.push(performance.now() - start);
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`${label} ${times[Math.floor(times.length / 2)].toFixed(1)}`);
}
await browser.close();
