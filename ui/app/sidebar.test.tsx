import { afterEach, describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { Sidebar } from "./sidebar";

afterEach(() => {
  delete window.webkit;
});

describe("Sidebar", () => {
  // A browser opens a new window on Ctrl+N before the page sees the key; the desktop
  // window passes it on.
  it.each([
    ["the desktop window", true, /^Add project\s*Ctrl\+N$/],
    ["a browser", false, /^Add project$/],
  ])("shows the Add project shortcut only where it works: %s", (_name, desktop, label) => {
    if (desktop) window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.resolve("{}") } } };
    render(
      <MemoryRouter>
        <Sidebar onOpenSwitcher={() => undefined} onAddProject={() => undefined} />
      </MemoryRouter>,
    );
    expect(screen.getByRole("button", { name: label })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /^Jump to…\s*Ctrl\+K$/ })).toBeInTheDocument();
  });
});
