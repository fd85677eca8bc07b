import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { AddProjectDialog, BROWSE_NEEDS_WINDOW } from "./add_project_dialog";
import { open_dialog } from "../bridge/commands/dialog";
import { detect_project_type, resolve_project_folder } from "../bridge/commands/inspect";
import { get_git_remote_url } from "../bridge/commands/git";
import { find_project_icon } from "../bridge/commands/icon";
import { has_projectbase } from "../bridge/commands/projectbase";
import { has_api_key } from "../bridge/commands/keychain";
import { insert_project, list_projects } from "../data/projects";
import type { ProjectRecord } from "../data/records";
import { with_query_client } from "../tests/support/query_client";
import { deferred, type Deferred } from "../tests/support/deferred";

vi.mock("../bridge/commands/dialog", () => ({ open_dialog: vi.fn() }));
vi.mock("../bridge/commands/inspect", () => ({ detect_project_type: vi.fn(), resolve_project_folder: vi.fn() }));
vi.mock("../bridge/commands/git", () => ({ get_git_remote_url: vi.fn() }));
vi.mock("../bridge/commands/icon", () => ({ find_project_icon: vi.fn() }));
vi.mock("../bridge/commands/projectbase", () => ({ has_projectbase: vi.fn() }));
vi.mock("../bridge/commands/keychain", () => ({ has_api_key: vi.fn() }));
vi.mock("../data/projects", () => ({ insert_project: vi.fn(), list_projects: vi.fn() }));

const ICON = { data_url: "data:image/png;base64,AAAA", source_path: "/x/logo.png" };

interface Detection {
  type: Deferred<string>;
  remote: Deferred<string | null>;
  icon: Deferred<typeof ICON | null>;
  projectbase: Deferred<boolean>;
}

/** Detections wait for the test, per folder, in the order they were asked. */
let detections: Map<string, Detection[]>;

function detection_for(path: string): Detection {
  const list = detections.get(path) ?? [];
  const entry = { type: deferred<string>(), remote: deferred<string | null>(), icon: deferred<typeof ICON | null>(), projectbase: deferred<boolean>() };
  list.push(entry);
  detections.set(path, list);
  return entry;
}

async function answer_detection(path: string, answers: { type?: string; remote?: string | null; icon?: typeof ICON | null; projectbase?: boolean }, index = 0) {
  const entry = detections.get(path)![index];
  await act(async () => {
    entry.type.resolve(answers.type ?? "code");
    entry.remote.resolve(answers.remote ?? null);
    entry.icon.resolve(answers.icon ?? null);
    entry.projectbase.resolve(answers.projectbase ?? false);
  });
}

let created: number;

function Harness() {
  const [open, set_open] = useState(true);
  const location = useLocation();
  return (
    <>
      <button type="button" onClick={() => set_open(true)}>
        reopen
      </button>
      <p data-testid="where">{location.pathname + (location.state ? JSON.stringify(location.state) : "")}</p>
      <AddProjectDialog open={open} onOpenChange={set_open} onCreated={() => (created += 1)} />
    </>
  );
}

function show() {
  const router = createMemoryRouter([{ path: "*", element: <Harness /> }], { initialEntries: ["/start"] });
  render(<RouterProvider router={router} />, with_query_client());
}

const folder_field = () => screen.getByLabelText("Folder");
const name_field = () => screen.getByLabelText("Name");
const add_button = () => screen.getByRole("button", { name: "Add Project" });
const browse = async (answer: string | null) => {
  vi.mocked(open_dialog).mockResolvedValueOnce(answer);
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Browse" })));
};

beforeEach(() => {
  created = 0;
  detections = new Map();
  vi.mocked(detect_project_type).mockImplementation((path) => detection_for(path).type.promise as never);
  vi.mocked(get_git_remote_url).mockImplementation((path) => detections.get(path)!.at(-1)!.remote.promise);
  vi.mocked(find_project_icon).mockImplementation((path) => detections.get(path)!.at(-1)!.icon.promise);
  vi.mocked(has_projectbase).mockImplementation((path) => detections.get(path)!.at(-1)!.projectbase.promise);
  vi.mocked(list_projects).mockResolvedValue([]);
  // Every folder of these tests exists and is its own real path.
  vi.mocked(resolve_project_folder).mockImplementation((path) => Promise.resolve(path.trim().replace(/(.)\/+$/, "$1")));
  vi.mocked(insert_project).mockResolvedValue(7);
  vi.mocked(has_api_key).mockResolvedValue(false);
});

afterEach(() => {
  vi.resetAllMocks();
  delete window.webkit;
});

describe("AddProjectDialog races", () => {
  it.each([
    {
      name: "an older detection answering last is dropped",
      run: async () => {
        await browse("/code/alpha");
        await browse("/code/beta");
        await answer_detection("/code/beta", { remote: "git@example.com:me/beta.git", type: "content" });
        await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git", type: "hybrid" });
      },
      expected: { name: "beta", path: "/code/beta", type: "content", repo_url: "git@example.com:me/beta.git" },
    },
    {
      name: "a folder edit after the detection drops the remote and keeps the type",
      run: async () => {
        await browse("/code/alpha");
        await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git", type: "content", icon: ICON });
        fireEvent.change(folder_field(), { target: { value: "/code/other" } });
      },
      // The name Browse filled in follows the folder, as a typed folder's does.
      expected: { name: "other", path: "/code/other", type: "content", repo_url: null },
    },
    {
      name: "a folder edit during the detection drops its answers",
      run: async () => {
        await browse("/code/alpha");
        fireEvent.change(folder_field(), { target: { value: "/code/other" } });
        await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git", type: "content" });
      },
      expected: { name: "other", path: "/code/other", type: "code", repo_url: null },
    },
    {
      name: "a trailing slash typed after the detection keeps it",
      run: async () => {
        await browse("/code/alpha");
        await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git" });
        fireEvent.change(folder_field(), { target: { value: "/code/alpha/" } });
      },
      expected: { name: "alpha", path: "/code/alpha/", type: "code", repo_url: "git@example.com:me/alpha.git" },
    },
  ])("$name", async ({ run, expected }) => {
    show();
    await run();
    expect(screen.queryByText("Inspecting folder…")).not.toBeInTheDocument();
    await act(async () => fireEvent.click(add_button()));
    expect(insert_project).toHaveBeenCalledTimes(1);
    expect(insert_project).toHaveBeenCalledWith({ ...expected, phase: "ideation", one_liner: null });
  });

  it("drops a detection that answers after Escape, and the next opening starts empty and enabled", async () => {
    show();
    await browse("/code/alpha");
    expect(add_button()).toHaveAttribute("aria-disabled", "true");
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git", icon: ICON });
    fireEvent.click(screen.getByRole("button", { name: "reopen" }));
    expect(folder_field()).toHaveValue("");
    expect(name_field()).toHaveValue("");
    expect(screen.queryByText(/Auto-detected/)).not.toBeInTheDocument();
    expect(add_button()).toBeEnabled();
  });

  it("keeps the entries after Cancel", async () => {
    show();
    await browse("/code/alpha");
    await answer_detection("/code/alpha", { remote: "git@example.com:me/alpha.git" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "reopen" }));
    expect(folder_field()).toHaveValue("/code/alpha");
    expect(screen.getByText(/Auto-detected/)).toHaveTextContent("remote: git@example.com:me/alpha.git");
  });

  it.each([
    ["the same folder with a trailing slash", "/home/me/app/"],
    ["the same folder with spaces around it", "  /home/me/app  "],
  ])("refuses %s when it is already a project", async (_name, typed) => {
    vi.mocked(list_projects).mockResolvedValue([{ id: 1, name: "App", path: "/home/me/app" } as ProjectRecord]);
    show();
    fireEvent.change(name_field(), { target: { value: "Again" } });
    fireEvent.change(folder_field(), { target: { value: typed } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent('This folder is already in Tolvane as "App".');
    expect(insert_project).not.toHaveBeenCalled();
    expect(add_button()).toBeEnabled();
  });

  it("a save asked for during the inspection waits for its answers, and a reset forgets it", async () => {
    show();
    fireEvent.change(name_field(), { target: { value: "Typed" } });
    fireEvent.change(folder_field(), { target: { value: "/code/typed" } });
    fireEvent.blur(folder_field());
    await act(async () => fireEvent.click(add_button()));
    expect(insert_project).not.toHaveBeenCalled();
    await answer_detection("/code/typed", { remote: "git@example.com:me/typed.git", type: "hybrid" });
    expect(insert_project).toHaveBeenCalledTimes(1);
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ name: "Typed", type: "hybrid", repo_url: "git@example.com:me/typed.git" }));

    fireEvent.click(screen.getByRole("button", { name: "reopen" }));
    fireEvent.change(name_field(), { target: { value: "Other" } });
    await browse("/code/other");
    await act(async () => fireEvent.click(add_button()));
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    await answer_detection("/code/other", {});
    expect(insert_project).toHaveBeenCalledTimes(1);
  });

  it("inserts once on a double click", async () => {
    const insert = deferred<number>();
    vi.mocked(insert_project).mockReturnValue(insert.promise);
    show();
    fireEvent.change(name_field(), { target: { value: "Beta" } });
    fireEvent.change(folder_field(), { target: { value: "/code/beta" } });
    await act(async () => {
      fireEvent.click(add_button());
      fireEvent.submit(add_button().closest("form")!);
    });
    expect(screen.getByRole("button", { name: "Saving…" })).toHaveAttribute("aria-disabled", "true");
    await act(async () => insert.resolve(3));
    expect(insert_project).toHaveBeenCalledTimes(1);
    expect(created).toBe(1);
  });
});

describe("AddProjectDialog", () => {
  it.each([
    ["both fields empty", "", "", "Name is required."],
    ["a name of spaces", "   ", "/code/x", "Name is required."],
    ["no folder", "X", "  ", "Pick a project folder."],
    ["a relative folder", "X", "code/x", 'Enter the folder\'s full path, starting with "/".'],
  ])("refuses %s", async (_name, name, folder, message) => {
    show();
    fireEvent.change(name_field(), { target: { value: name } });
    fireEvent.change(folder_field(), { target: { value: folder } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(insert_project).not.toHaveBeenCalled();
  });

  it("opens with the focus on the folder, which comes first", () => {
    show();
    expect(folder_field()).toHaveFocus();
  });

  it.each([
    ["the name", "", "/code/x", "Name is required.", () => fireEvent.change(name_field(), { target: { value: "X" } })],
    ["the folder", "X", "", "Pick a project folder.", () => fireEvent.change(folder_field(), { target: { value: "/code/x" } })],
    ["the path", "X", "code/x", 'Enter the folder\'s full path, starting with "/".', () => fireEvent.change(folder_field(), { target: { value: "/code/x" } })],
  ])("takes back the message about %s once it is filled in right", async (_field, name, folder, message, mend) => {
    show();
    fireEvent.change(folder_field(), { target: { value: folder } });
    fireEvent.change(name_field(), { target: { value: name } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    mend();
    expect(screen.queryByText(message)).toBeNull();
  });

  it("keeps a path message while the path is still relative", async () => {
    show();
    fireEvent.change(name_field(), { target: { value: "X" } });
    fireEvent.change(folder_field(), { target: { value: "code/x" } });
    await act(async () => fireEvent.click(add_button()));
    fireEvent.change(folder_field(), { target: { value: "code/xy" } });
    expect(screen.getByRole("alert")).toHaveTextContent('Enter the folder\'s full path, starting with "/".');
  });

  it("takes back the core's refusal of a folder once another folder is typed", async () => {
    vi.mocked(resolve_project_folder).mockRejectedValueOnce("There is no folder at /code/gone.");
    show();
    fireEvent.change(name_field(), { target: { value: "Gone" } });
    fireEvent.change(folder_field(), { target: { value: "/code/gone" } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent("There is no folder at /code/gone.");
    fireEvent.change(folder_field(), { target: { value: "/code/here" } });
    expect(screen.queryByText("There is no folder at /code/gone.")).toBeNull();
  });

  it("names the project after a typed folder as it is typed, so Enter adds it", async () => {
    show();
    const user = userEvent.setup();
    await user.type(folder_field(), "/code/typed{Enter}");
    expect(screen.queryByText("Name is required.")).toBeNull();
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ name: "typed", path: "/code/typed" }));
  });

  it("keeps a name the user typed when the folder changes", async () => {
    show();
    fireEvent.change(folder_field(), { target: { value: "/code/atlas" } });
    expect(name_field()).toHaveValue("atlas");
    fireEvent.change(name_field(), { target: { value: "Atlas maps" } });
    fireEvent.change(folder_field(), { target: { value: "/code/atlas-2" } });
    expect(name_field()).toHaveValue("Atlas maps");
  });

  it("fills the name from the folder, summarises the detections and unticks onboarding for a .projectbase.md", async () => {
    show();
    fireEvent.change(name_field(), { target: { value: "typed" } });
    fireEvent.click(screen.getByLabelText(/Run AI onboarding after adding/));
    await browse("/code/atlas");
    expect(name_field()).toHaveValue("atlas");
    expect(screen.getByText("Inspecting folder…")).toBeInTheDocument();
    await answer_detection("/code/atlas", { type: "content", remote: "https://example.com/me/atlas.git", icon: ICON, projectbase: true });
    const line = screen.getByText(/Auto-detected/);
    expect(line.textContent).toBe("Auto-detected — type: content  ·  icon: found  ·  remote: https://example.com/me/atlas.git");
    expect(line).toHaveAttribute("title", "type: content  ·  icon: found  ·  remote: https://example.com/me/atlas.git");
    expect(screen.getByRole("img", { name: "atlas icon" })).toBeInTheDocument();
    expect(screen.getByText(/already in this folder/)).toHaveTextContent(
      ".projectbase.md already in this folder — we'll sync from it on first open. AI onboarding skipped by default (you can still run it).",
    );
    expect(screen.getByLabelText(/Run AI onboarding after adding/)).not.toBeChecked();

    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.change(screen.getByLabelText("Type"), { target: { value: "physical" } });
    expect(line).toHaveTextContent("type: physical");
  });

  it("keeps the typed name when the root folder is picked, and changes nothing on a cancelled picker", async () => {
    // In the desktop window a cancelled picker was the user's choice: nothing is said.
    window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.reject("not in these tests") } } };
    show();
    fireEvent.change(name_field(), { target: { value: "Mine" } });
    await browse(null);
    expect(detect_project_type).not.toHaveBeenCalled();
    expect(folder_field()).toHaveValue("");
    expect(screen.queryByText(BROWSE_NEEDS_WINDOW)).toBeNull();
    await browse("/");
    expect(name_field()).toHaveValue("Mine");
    await answer_detection("/", {});
  });

  it.each([
    { typed: "", start: undefined },
    { typed: "  /code/atlas/not-yet  ", start: "/code/atlas/not-yet" },
  ])("opens Browse at the folder typed so far ($typed)", async ({ typed, start }) => {
    show();
    if (typed) fireEvent.change(folder_field(), { target: { value: typed } });
    await browse(null);
    expect(open_dialog).toHaveBeenLastCalledWith({
      directory: true,
      multiple: false,
      title: "Select project folder",
      defaultPath: start,
    });
  });

  it("in the browser host says that Browse needs the desktop window, until the folder is typed", async () => {
    show();
    await browse(null);
    expect(screen.getByRole("status")).toHaveTextContent(BROWSE_NEEDS_WINDOW);
    fireEvent.change(folder_field(), { target: { value: "/code/typed" } });
    expect(screen.queryByText(BROWSE_NEEDS_WINDOW)).toBeNull();
  });

  it("keeps a type picked under Advanced when a later detection answers", async () => {
    show();
    fireEvent.change(name_field(), { target: { value: "Shop" } });
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.change(screen.getByLabelText("Type"), { target: { value: "physical" } });
    fireEvent.change(folder_field(), { target: { value: "/code/shop" } });
    fireEvent.blur(folder_field());
    await answer_detection("/code/shop", { type: "content" });
    expect(screen.getByLabelText("Type")).toHaveValue("physical");
    expect(screen.getByText(/Auto-detected/)).toHaveTextContent("type: physical");
    await act(async () => fireEvent.click(add_button()));
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ type: "physical" }));
  });

  it.each([
    ["a folder that does not exist", "There is no folder at /code/gone."],
    ["a file", "The path /code/gone names a file, not a folder."],
  ])("refuses %s with the core's sentence", async (_name, sentence) => {
    vi.mocked(resolve_project_folder).mockRejectedValue(sentence);
    show();
    fireEvent.change(name_field(), { target: { value: "Gone" } });
    fireEvent.change(folder_field(), { target: { value: "/code/gone" } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent(sentence);
    expect(insert_project).not.toHaveBeenCalled();
  });

  it("says on leaving the field that a file is no folder, instead of what was detected", async () => {
    vi.mocked(resolve_project_folder).mockRejectedValue("The path /code/shop/package.json names a file, not a folder.");
    show();
    fireEvent.change(folder_field(), { target: { value: "/code/shop/package.json" } });
    fireEvent.blur(folder_field());
    await answer_detection("/code/shop/package.json", {});
    expect(screen.getByText("The path /code/shop/package.json names a file, not a folder.")).toBeInTheDocument();
    expect(screen.queryByText(/Auto-detected/)).toBeNull();
    // The file's name was only a suggestion, and goes with the detection.
    expect(name_field()).toHaveValue("");
    fireEvent.change(folder_field(), { target: { value: "/code/shop" } });
    expect(screen.queryByText(/names a file/)).toBeNull();
  });

  it("says once, as the refusal, that a file is no folder when adding after leaving the field", async () => {
    const sentence = "The path /code/shop/package.json names a file, not a folder.";
    vi.mocked(resolve_project_folder).mockRejectedValue(sentence);
    show();
    fireEvent.change(folder_field(), { target: { value: "/code/shop/package.json" } });
    fireEvent.blur(folder_field());
    await answer_detection("/code/shop/package.json", {});
    fireEvent.change(name_field(), { target: { value: "Shop" } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent(sentence);
    expect(screen.getAllByText(sentence)).toHaveLength(1);
    expect(insert_project).not.toHaveBeenCalled();
  });

  it("refuses a folder whose real path is that of a project, and keeps the typed path when adding", async () => {
    vi.mocked(list_projects).mockResolvedValue([{ id: 1, name: "App", path: "/home/me/app" } as ProjectRecord]);
    vi.mocked(resolve_project_folder).mockImplementation((path) =>
      Promise.resolve(path === "/home/me/link-to-app" ? "/home/me/app" : path),
    );
    show();
    fireEvent.change(name_field(), { target: { value: "Again" } });
    fireEvent.change(folder_field(), { target: { value: "/home/me/link-to-app" } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent('This folder is already in Tolvane as "App".');
    expect(insert_project).not.toHaveBeenCalled();
    fireEvent.change(folder_field(), { target: { value: "/home/me/other" } });
    await act(async () => fireEvent.click(add_button()));
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ path: "/home/me/other" }));
  });

  it("detects a typed folder when the field loses focus, once", async () => {
    show();
    const user = userEvent.setup();
    await user.click(folder_field());
    await user.type(folder_field(), "/code/typed");
    await user.tab();
    expect(detect_project_type).toHaveBeenCalledTimes(1);
    expect(detect_project_type).toHaveBeenCalledWith("/code/typed");
    expect(name_field()).toHaveValue("typed");
    await answer_detection("/code/typed", { remote: "git@example.com:me/typed.git" });
    await user.click(folder_field());
    await user.tab();
    expect(detect_project_type).toHaveBeenCalledTimes(1);
    await user.type(name_field(), "{Enter}");
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ path: "/code/typed", repo_url: "git@example.com:me/typed.git" }));
  });

  it.each([
    ["onboarding with a key opens the project with autoOnboard and tells nobody", true, true, '/projects/7{"autoOnboard":true}', 0],
    ["onboarding without a key tells the workspace and opens the project plainly", true, false, "/projects/7", 1],
    ["no onboarding only tells the workspace", false, true, "/start", 1],
  ])("%s", async (_name, onboarding, key, where, told) => {
    vi.mocked(has_api_key).mockResolvedValue(key);
    show();
    fireEvent.change(name_field(), { target: { value: "Gamma" } });
    fireEvent.change(folder_field(), { target: { value: "/code/gamma" } });
    fireEvent.change(screen.getByLabelText("One-liner (optional)"), { target: { value: "   " } });
    if (onboarding) fireEvent.click(screen.getByLabelText(/Run AI onboarding after adding/));
    await act(async () => fireEvent.click(add_button()));
    expect(insert_project).toHaveBeenCalledWith(expect.objectContaining({ one_liner: null }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByTestId("where")).toHaveTextContent(where);
    expect(created).toBe(told);
  });

  it("shows the data layer's message and keeps the fields when the insert fails", async () => {
    vi.mocked(insert_project).mockRejectedValue("UNIQUE constraint failed");
    show();
    fireEvent.change(name_field(), { target: { value: "Delta" } });
    fireEvent.change(folder_field(), { target: { value: "/code/delta" } });
    await act(async () => fireEvent.click(add_button()));
    expect(screen.getByRole("alert")).toHaveTextContent("UNIQUE constraint failed");
    expect(name_field()).toHaveValue("Delta");
    expect(add_button()).toBeEnabled();
  });
});
