import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { find_project_icon, read_icon_file, type ProjectIcon } from "../bridge/commands/icon";
import { open_dialog } from "../bridge/commands/dialog";
import { execute_scoped_program } from "../bridge/commands/shell";
import { forget_project_icons, icon_rescan_result, load_project_icon, NOTHING_FOUND, reset_icon_cache_for_tests } from "../data/project_icons";
import { open_in_vscode } from "./open_in_vscode";
import { ICON_FILE_NEEDS_WINDOW, NOT_AN_ICON, ProjectIconPicker, relative_source_path, rescan_note_lines, RESCAN_NOTE_MS } from "./project_icon_picker";
import type { IconRescanResult } from "../data/project_icons";
import { deferred, type Deferred } from "../tests/support/deferred";

vi.mock("../bridge/commands/icon", () => ({ find_project_icon: vi.fn(), read_icon_file: vi.fn() }));
vi.mock("../bridge/commands/dialog", () => ({ open_dialog: vi.fn() }));
vi.mock("../bridge/commands/shell", () => ({ execute_scoped_program: vi.fn() }));

const icon = (source: string): ProjectIcon => ({ data_url: `data:image/png;base64,${btoa(source)}`, source_path: source });

beforeEach(() => reset_icon_cache_for_tests());
afterEach(() => {
  vi.useRealTimers();
  vi.resetAllMocks();
  delete window.webkit;
});

describe("load_project_icon", () => {
  it.each([
    ["no override", null, null, "/p/found.png"],
    ["an override of spaces", "   ", null, "/p/found.png"],
    ["a readable override", "/pick/me.png", icon("/pick/me.png"), "/pick/me.png"],
    ["an override that is gone", "/pick/gone.png", null, "/p/found.png"],
    ["an override that fails to read", "/pick/broken.png", "fail", "/p/found.png"],
  ])("with %s shows the right icon", async (_name, icon_path, override_answer, expected) => {
    vi.mocked(read_icon_file).mockImplementation(() => (override_answer === "fail" ? Promise.reject("EACCES") : Promise.resolve(override_answer as ProjectIcon | null)));
    vi.mocked(find_project_icon).mockResolvedValue(icon("/p/found.png"));
    expect((await load_project_icon({ path: "/p", icon_path }))?.source_path).toBe(expected);
    expect(read_icon_file).toHaveBeenCalledTimes(icon_path?.trim() ? 1 : 0);
  });

  it("keeps icons for the session by folder and override, none included, but not a failed discovery", async () => {
    vi.mocked(find_project_icon).mockResolvedValueOnce(null).mockRejectedValueOnce("bridge down").mockResolvedValue(icon("/b/logo.png"));
    vi.mocked(read_icon_file).mockResolvedValue(icon("/b/mine.png"));
    expect(await load_project_icon({ path: "/a", icon_path: null })).toBeNull();
    expect(await load_project_icon({ path: "/a", icon_path: null })).toBeNull();
    expect(await load_project_icon({ path: "/b", icon_path: null })).toBeNull();
    expect((await load_project_icon({ path: "/b", icon_path: null }))?.source_path).toBe("/b/logo.png");
    expect((await load_project_icon({ path: "/b", icon_path: "/b/mine.png" }))?.source_path).toBe("/b/mine.png");
    await load_project_icon({ path: "/b", icon_path: "/b/mine.png" });
    expect(find_project_icon).toHaveBeenCalledTimes(3);
    expect(read_icon_file).toHaveBeenCalledTimes(1);

    forget_project_icons("/b");
    await load_project_icon({ path: "/b", icon_path: null });
    expect(find_project_icon).toHaveBeenCalledTimes(4);
  });

  it("runs at most two loads at once and shares a load of the same icon", async () => {
    const walks: Deferred<ProjectIcon | null>[] = [];
    vi.mocked(find_project_icon).mockImplementation(() => {
      const walk = deferred<ProjectIcon | null>();
      walks.push(walk);
      return walk.promise;
    });
    const loads = ["/1", "/2", "/3", "/1"].map((path) => load_project_icon({ path, icon_path: null }));
    await Promise.resolve();
    expect(walks).toHaveLength(2);
    walks[0].resolve(icon("/1/a.png"));
    await vi.waitFor(() => expect(walks).toHaveLength(3));
    walks[1].resolve(null);
    walks[2].resolve(icon("/3/a.png"));
    const results = await Promise.all(loads);
    expect(results.map((r) => r?.source_path ?? null)).toEqual(["/1/a.png", null, "/3/a.png", "/1/a.png"]);
    expect(walks).toHaveLength(3);
  });
});

describe("open_in_vscode", () => {
  it("runs the scoped program with the folder", async () => {
    vi.mocked(execute_scoped_program).mockResolvedValue({ code: 0, signal: null, stdout: "", stderr: "" });
    await open_in_vscode("/home/me/app");
    expect(execute_scoped_program).toHaveBeenCalledWith("open-vscode", ["-a", "Visual Studio Code", "/home/me/app"]);
  });

  it.each([
    [{ code: 3, signal: null, stdout: "", stderr: "  boom\n" }, "boom"],
    [{ code: 3, signal: null, stdout: "out", stderr: " \n" }, 'Couldn\'t open VS Code (exit 3). Is the "code" command installed on your PATH?'],
    [{ code: null, signal: 9, stdout: "", stderr: "" }, 'Couldn\'t open VS Code (exit unknown). Is the "code" command installed on your PATH?'],
  ])("fails for %o with %s", async (run, message) => {
    vi.mocked(execute_scoped_program).mockResolvedValue(run);
    await expect(open_in_vscode("/home/me/app")).rejects.toThrow(message);
  });

  it("passes the launcher's refusal on", async () => {
    vi.mocked(execute_scoped_program).mockRejectedValue("The project folder does not exist.");
    await expect(open_in_vscode("/nowhere")).rejects.toBe("The project folder does not exist.");
  });
});

const result = (extra: Partial<IconRescanResult>): IconRescanResult => ({ ...NOTHING_FOUND, ...extra });

describe("the rescan note", () => {
  it.each([
    [result({}), "No logo found.", "No image files or inline HTML favicons found (excluding node_modules, build dirs, etc.)."],
    [result({ imagesConsidered: 12, oversized: 2 }), "No logo found.", "Found 2 icon-named files but they were larger than 2 MB. Resize and rescan, or pick manually."],
    [result({ imagesConsidered: 1, oversized: 1 }), "No logo found.", "Found 1 icon-named file but it was larger than 2 MB. Resize and rescan, or pick manually."],
    [
      result({ imagesConsidered: 1234, inlineHtmlCandidates: 1 }),
      "No logo found.",
      "Searched 1,234 image files + 1 HTML file but nothing matched. Try renaming your logo to logo.png or icon.png, or pick it manually.",
    ],
    [result({ imagesConsidered: 1 }), "No logo found.", "Searched 1 image file but nothing matched. Try renaming your logo to logo.png or icon.png, or pick it manually."],
    [result({ found: true, imagesConsidered: 40, candidates: 3 }), "Logo found in your codebase.", "Searched 40 image files · 3 matched logo/icon naming"],
    [
      result({ found: true, imagesConsidered: 0, inlineHtmlCandidates: 2, fromInlineHtml: true }),
      "Inline favicon found in your HTML.",
      "Searched 0 image files + 2 HTML inline favicons",
    ],
  ])("%o reads %s %s", (note, headline, detail) => {
    expect(rescan_note_lines(note)).toEqual({ headline, detail });
  });

  it.each([
    ["/Users/me/app/public/logo.svg", "/Users/me/app", "public/logo.svg"],
    ["/Users/me/app/public/logo.svg", "/Users/me/app/", "public/logo.svg"],
    ["/Users/me/application/logo.svg", "/Users/me/app", "/Users/me/application/logo.svg"],
    ["/elsewhere/logo.svg", "/Users/me/app", "/elsewhere/logo.svg"],
  ])("shows %s in %s as %s", (source, folder, shown) => {
    expect(relative_source_path(source, folder)).toBe(shown);
  });

  it("tells an inline HTML favicon from an image file", () => {
    const report = { icon: icon("/p/INDEX.HTM"), images_considered: 2, candidates: 0, oversized: 0, inline_html_candidates: 1, considered_extensions: [] };
    expect(icon_rescan_result(report)).toMatchObject({ found: true, sourcePath: "/p/INDEX.HTM", fromInlineHtml: true, inlineHtmlCandidates: 1 });
    expect(icon_rescan_result({ ...report, icon: null })).toMatchObject({ found: false, fromInlineHtml: false });
  });
});

describe("ProjectIconPicker", () => {
  const project = { name: "Atlas", path: "/home/me/atlas" };

  function show(props: Partial<Parameters<typeof ProjectIconPicker>[0]> = {}) {
    const on_set = vi.fn(async () => undefined);
    const on_rescan = vi.fn(async () => result({ found: true, sourcePath: "/home/me/atlas/public/logo.png", imagesConsidered: 3, candidates: 1 }));
    const view = render(<ProjectIconPicker project={project} icon={null} onSetOverride={on_set} onRescan={on_rescan} {...props} />);
    return { on_set, on_rescan, ...view };
  }
  const trigger = () => screen.getByRole("button", { name: "Change project icon" });

  it("chooses an icon file, and a cancelled dialog only closes the menu", async () => {
    // In the desktop window a cancelled dialog was the user's choice.
    window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.reject("not in these tests") } } };
    const { on_set } = show();
    vi.mocked(open_dialog).mockResolvedValueOnce(null).mockResolvedValueOnce("/home/me/atlas/brand.png");
    vi.mocked(read_icon_file).mockResolvedValueOnce(icon("/home/me/atlas/brand.png"));
    fireEvent.click(trigger());
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Choose icon file…" })));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(screen.queryByRole("status")).toBeNull();
    expect(on_set).not.toHaveBeenCalled();
    fireEvent.click(trigger());
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Choose icon file…" })));
    expect(open_dialog).toHaveBeenLastCalledWith({
      directory: false,
      multiple: false,
      title: "Choose a project icon",
      defaultPath: project.path,
      filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg", "webp", "svg", "gif", "ico"] }],
    });
    expect(on_set).toHaveBeenCalledWith("/home/me/atlas/brand.png");
  });

  it.each([
    ["a file the core cannot show as an image", () => vi.mocked(read_icon_file).mockResolvedValueOnce(null), NOT_AN_ICON],
    ["a core that does not answer", () => vi.mocked(read_icon_file).mockRejectedValueOnce("Tolvane is not reachable. Check that the program is still running."), "Tolvane is not reachable. Check that the program is still running."],
  ])("refuses %s in words and stores nothing", async (_name, answer, sentence) => {
    window.webkit = { messageHandlers: { tolvane: { postMessage: () => Promise.reject("not in these tests") } } };
    const { on_set } = show();
    vi.mocked(open_dialog).mockResolvedValueOnce("/home/me/atlas/README.md");
    answer();
    fireEvent.click(trigger());
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Choose icon file…" })));
    expect(read_icon_file).toHaveBeenLastCalledWith("/home/me/atlas/README.md");
    expect(screen.getByRole("status")).toHaveTextContent(sentence);
    expect(on_set).not.toHaveBeenCalled();
  });

  it("in the browser host says that choosing an icon file needs the desktop window", async () => {
    const { on_set } = show();
    vi.mocked(open_dialog).mockResolvedValueOnce(null);
    fireEvent.click(trigger());
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Choose icon file…" })));
    expect(screen.getByRole("status")).toHaveTextContent(ICON_FILE_NEEDS_WINDOW);
    expect(on_set).not.toHaveBeenCalled();
  });

  it("closes the menu on Escape and on a press outside", () => {
    show();
    fireEvent.click(trigger());
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    fireEvent.click(trigger());
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("shows the note of each rescan for 4.5 seconds from its own start, and stops its timer on unmount", async () => {
    vi.useFakeTimers();
    const { on_rescan, unmount } = show();
    const rescan = async () => {
      fireEvent.click(trigger());
      await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: /Auto-detect from project files/ })));
    };
    await rescan();
    expect(screen.getByRole("status")).toHaveTextContent("Logo found in your codebase.public/logo.pngSearched 3 image files · 1 matched logo/icon naming");
    act(() => vi.advanceTimersByTime(3000));
    on_rescan.mockRejectedValueOnce(new Error("scan failed"));
    await rescan();
    expect(screen.getByRole("status")).toHaveTextContent("No image files or inline HTML favicons found");
    act(() => vi.advanceTimersByTime(RESCAN_NOTE_MS - 1));
    expect(screen.getByRole("status")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();

    await rescan();
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("disables the rediscovery while one runs", async () => {
    const scan = deferred<IconRescanResult>();
    show({ onRescan: () => scan.promise });
    fireEvent.click(trigger());
    const entry = screen.getByRole("menuitem", { name: /Auto-detect from project files/ });
    fireEvent.click(entry);
    expect(entry).toBeDisabled();
    await act(async () => scan.resolve(result({})));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("No logo found.");
  });
});
