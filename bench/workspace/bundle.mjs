// Bundles cycle.ts with the page's modules into one Node script (argument: output folder).
import { fileURLToPath, pathToFileURL } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
// Vite is the front end's own, installed under ui/.
const { build } = await import(pathToFileURL(join(here, "../../ui/node_modules/vite/dist/node/index.js")).href);
await build({
  configFile: false,
  logLevel: "error",
  root: here,
  build: {
    ssr: join(here, "cycle.ts"),
    outDir: process.argv[2],
    emptyOutDir: true,
    minify: false,
    rollupOptions: { output: { format: "es", entryFileNames: "cycle.mjs" } },
  },
  ssr: { noExternal: true, target: "node" },
});
