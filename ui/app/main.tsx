import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router";
import { QueryClientProvider } from "@tanstack/react-query";
import "../styles/app.css";
import { take_token_from_location } from "../bridge/bridge";
import { apply_theme, watch_system_theme } from "../kit/theme";
import { apply_hotkey_settings } from "../pages/settings/hotkey";
import { build_router, load_pages_ahead } from "./router";
import { make_query_client } from "../data/query_client";

take_token_from_location();
// The desktop window opens the page as /index.html; the routes start at "/".
if (location.pathname === "/index.html") history.replaceState(history.state, "", "/" + location.search);

apply_theme();
watch_system_theme();
void apply_hotkey_settings();

const router = build_router();
load_pages_ahead();
const query_client = make_query_client();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={query_client}>
      <RouterProvider router={router} />
    </QueryClientProvider>
  </StrictMode>,
);
