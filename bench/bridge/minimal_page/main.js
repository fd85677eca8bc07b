// The smallest React page: the first-load baseline for the bridge benchmark.
import { createElement } from "react";
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(createElement("h1", null, "Hello"));
