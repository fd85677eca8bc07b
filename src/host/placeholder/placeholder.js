// The stand-in front end of a build without the real one. Inside the desktop window it
// does what the real front end does at start: one call to the core, and the default
// global hotkey, whose press brings the window to the front.
const bridge = window.webkit?.messageHandlers?.tolvane;
if (bridge) {
  const call = async (cmd, args = {}) => {
    const reply = JSON.parse(await bridge.postMessage({ cmd, args }));
    if ("error" in reply) throw reply.error;
    return reply.ok;
  };
  window.__tolvane_event = (event) => {
    if (event?.channel !== "global-shortcut" || event.payload?.state !== "Pressed") return;
    (async () => {
      await call("plugin:window|unminimize", { label: "main" }).catch(() => {});
      await call("plugin:window|show", { label: "main" });
      await call("plugin:window|set_focus", { label: "main" });
    })().catch(() => {});
  };
  call("get_privacy")
    .then(() => call("plugin:global-shortcut|register", { shortcuts: ["CommandOrControl+Shift+P"] }))
    .catch((reason) => console.warn("Failed to register global shortcut:", reason));
}
