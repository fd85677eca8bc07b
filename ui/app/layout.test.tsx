import { describe, expect, it } from "vitest";
import { useEffect } from "react";
import { act, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider, useLocation, useParams } from "react-router";
import { AppLayout } from "./layout";
import { emit_app_event } from "../kit/app_events";
import { with_query_client } from "../tests/support/query_client";

const mounts: string[] = [];

function CountingPage() {
  const { id } = useParams();
  const location = useLocation();
  useEffect(() => {
    mounts.push(id ?? "?");
  }, [id]);
  return <p>page {id} {location.search}</p>;
}

function show(path: string) {
  const router = createMemoryRouter(
    [{ element: <AppLayout />, children: [{ path: "/projects/:id", element: <CountingPage /> }, { path: "/", element: <p>home</p> }] }],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />, with_query_client());
  return router;
}

describe("AppLayout", () => {
  it("mounts a new page for a new path, not for a new query", async () => {
    mounts.length = 0;
    const router = show("/projects/1");
    await screen.findByText(/page 1/);
    await act(() => router.navigate("/projects/1?task=7"));
    await screen.findByText(/\?task=7/);
    expect(mounts).toEqual(["1"]);
    await act(() => router.navigate("/projects/2"));
    await screen.findByText(/page 2/);
    expect(mounts).toEqual(["1", "2"]);
  });

  it("toggles the quick switcher, and opens Add Project in its place", async () => {
    show("/");
    await screen.findByText("home");
    act(() => emit_app_event("focus-search"));
    expect(screen.getByRole("dialog", { name: "Switch project" })).toBeInTheDocument();
    act(() => emit_app_event("focus-search"));
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => emit_app_event("focus-search"));
    act(() => emit_app_event("new-project"));
    expect(screen.queryByRole("dialog", { name: "Switch project" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Add Project" })).toBeInTheDocument();
    // Another dialog is in front: the switcher does not open over it.
    act(() => emit_app_event("focus-search"));
    expect(screen.queryByRole("dialog", { name: "Switch project" })).toBeNull();
  });

  it("labels the navigation and marks only the exact home path as Projects", async () => {
    show("/projects/3");
    await screen.findByText(/page 3/);
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    const projects = nav.querySelector('a[href="/"]')!;
    expect(projects.className).not.toContain("font-medium");
    expect(screen.getByRole("link", { name: "Tolvane home" })).toHaveAttribute("href", "/");
  });
});
