import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin, ProxyOptions } from "vite";

// Development: `TOLVANE_CORE_URL=http://127.0.0.1:PORT npm run dev` serves the page on
// port 1420 and passes its calls to a running `tolvane --serve`; open
// http://127.0.0.1:1420/#token=TOKEN with the token that program printed. The page's
// own origin is dropped on the way, as the program answers only its own.
const core = process.env.TOLVANE_CORE_URL;
if (core && !/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\/?$/.test(core)) {
  throw new Error("TOLVANE_CORE_URL must be the loopback address tolvane --serve printed.");
}
const to_core: ProxyOptions | undefined = core
  ? { target: core, changeOrigin: true, configure: (proxy) => proxy.on("proxyReq", (request) => request.removeHeader("origin")) }
  : undefined;

// The font packages offer each face as WOFF2 with a WOFF fallback. Every engine the page
// runs in (WebKitGTK, Chromium) reads WOFF2, so the fallback is dropped from the
// stylesheet and its files are neither emitted nor embedded in the program.
function woff2_only(): Plugin {
  const fallback = /,\s*url\((["']?)[^)"']+\.woff\1\)\s*format\((["'])woff\2\)/g;
  return {
    name: "tolvane:woff2-only",
    enforce: "pre",
    transform: {
      filter: { id: /\.css(?:\?.*)?$/ },
      handler(code) {
        const kept = code.replace(fallback, "");
        return kept === code ? undefined : { code: kept, map: null };
      },
    },
  };
}

// The production page is embedded in the program and served under a strict content
// security policy: no inline scripts, and fonts and images as separate files rather
// than data URIs, so nothing is inlined into the bundle.
export default defineConfig({
  // After Tailwind, which inlines the imported stylesheets.
  plugins: [react(), tailwindcss(), woff2_only()],
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
    host: "127.0.0.1",
    proxy: to_core ? { "/ipc": to_core, "/events": to_core, "/identity": to_core } : undefined,
  },
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    sourcemap: false,
    reportCompressedSize: false,
  },
});
