import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DataSettings, default_file_name } from "./data_settings";
import {
  backup_data,
  cancel_restore,
  data_status,
  export_data,
  restart_app,
  stage_restore,
  type DataStatus,
} from "../../bridge/commands/data";
import { message_dialog, open_dialog, save_dialog } from "../../bridge/commands/dialog";
import { open_database } from "../../data/database";
import { host_kind } from "../../bridge/bridge";

vi.mock("../../bridge/bridge", () => ({ host_kind: vi.fn() }));
vi.mock("../../bridge/commands/data", () => ({
  data_status: vi.fn(),
  backup_data: vi.fn(),
  export_data: vi.fn(),
  stage_restore: vi.fn(),
  cancel_restore: vi.fn(),
  restart_app: vi.fn(),
}));
vi.mock("../../bridge/commands/dialog", () => ({ save_dialog: vi.fn(), open_dialog: vi.fn(), message_dialog: vi.fn() }));
vi.mock("../../data/database", () => ({ open_database: vi.fn() }));

const IDLE: DataStatus = { backup_directory: "/home/me/.config/dev.tolvane.app/backups", pending_restore: false, rejected_restore: null, applied_restore: null, started_at: "2025-03-04T05:06:08.000Z" };
const PENDING: DataStatus = { ...IDLE, pending_restore: true };

const section = () => screen.getByRole("region", { name: "Your data" });
const button = (name: string) => screen.getByRole("button", { name });
const status_line = () => within(section()).getByRole("status");

beforeEach(() => {
  vi.mocked(host_kind).mockReturnValue("desktop");
  vi.mocked(data_status).mockResolvedValue(IDLE);
  vi.mocked(open_database).mockResolvedValue({} as Awaited<ReturnType<typeof open_database>>);
  for (const command of [backup_data, export_data, stage_restore, cancel_restore]) vi.mocked(command).mockResolvedValue(null);
});
afterEach(() => vi.resetAllMocks());

async function shown() {
  render(<DataSettings />);
  await screen.findByText("Automatic recovery copies");
}

describe("default_file_name", () => {
  it("writes the UTC time with every colon and dot replaced", () => {
    expect(default_file_name("sqlite", new Date(Date.UTC(2025, 2, 4, 5, 6, 7, 89)))).toBe(
      "tolvane-2025-03-04T05-06-07-089Z.sqlite",
    );
  });
});

describe("DataSettings status", () => {
  it("names the backup folder and says nothing is waiting on a fresh installation", async () => {
    await shown();
    expect(screen.getByText(/^Saved before database upgrades/)).toHaveTextContent(
      "Saved before database upgrades and restores in /home/me/.config/dev.tolvane.app/backups. Keep a separate backup before moving to another computer.",
    );
    expect(screen.queryByText(/A restore is waiting/)).toBeNull();
    expect(status_line()).toHaveTextContent("");
  });

  it("tells where a staged restore that failed its checks at start-up went", async () => {
    vi.mocked(data_status).mockResolvedValue({ ...IDLE, rejected_restore: "/cfg/backups/rejected-restore-17.sqlite" });
    await shown();
    expect(screen.getByText(/^The backup staged for restore/)).toHaveTextContent(
      "The backup staged for restore did not pass its checks at start-up, so your data was left as it was and the backup was moved to /cfg/backups/rejected-restore-17.sqlite.",
    );
  });

  it("shows a status that cannot be read in the status line", async () => {
    vi.mocked(data_status).mockRejectedValue("Permission denied");
    render(<DataSettings />);
    await vi.waitFor(() => expect(status_line()).toHaveTextContent("Permission denied"));
    expect(screen.queryByText("Automatic recovery copies")).toBeNull();
  });
});

describe("DataSettings copies", () => {
  it.each([
    { label: "Create backup", title: "Save restorable backup", extension: "sqlite", command: backup_data },
    { label: "Export JSON", title: "Export readable data", extension: "json", command: export_data },
  ])("$label asks for a new file and writes it there", async ({ label, title, extension, command }) => {
    vi.mocked(save_dialog).mockResolvedValue("/home/me/copy." + extension);
    await shown();
    await userEvent.click(button(label));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent(`Saved to /home/me/copy.${extension}`));
    const options = vi.mocked(save_dialog).mock.calls[0][0];
    expect(options.title).toBe(title);
    expect(options.defaultPath).toMatch(new RegExp(`^tolvane-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d-\\d{3}Z\\.${extension}$`));
    expect(options.filters).toEqual([{ name: "Tolvane data", extensions: [extension] }]);
    expect(open_database).toHaveBeenCalled();
    expect(command).toHaveBeenCalledWith(`/home/me/copy.${extension}`);
    expect(data_status).toHaveBeenCalledTimes(2);
  });

  it("does nothing when the save dialog is cancelled", async () => {
    vi.mocked(save_dialog).mockResolvedValue(null);
    await shown();
    await userEvent.click(button("Create backup"));
    await vi.waitFor(() => expect(button("Create backup")).not.toHaveAttribute("aria-disabled"));
    expect(backup_data).not.toHaveBeenCalled();
    expect(status_line()).toHaveTextContent("");
  });

  it("disables every button while a copy runs and shows its refusal", async () => {
    vi.mocked(save_dialog).mockResolvedValue("/home/me/exists.sqlite");
    let refuse!: (reason: unknown) => void;
    vi.mocked(backup_data).mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    await shown();
    await userEvent.click(button("Create backup"));
    await vi.waitFor(() => expect(backup_data).toHaveBeenCalled());
    for (const name of ["Create backup", "Export JSON", "Restore backup"]) expect(button(name)).toHaveAttribute("aria-disabled", "true");
    refuse("Choose a new filename; existing files are never overwritten.");
    await vi.waitFor(() =>
      expect(status_line()).toHaveTextContent("Choose a new filename; existing files are never overwritten."),
    );
    expect(button("Export JSON")).not.toHaveAttribute("aria-disabled");
  });

  it("reports a database that cannot be opened before any dialog", async () => {
    vi.mocked(open_database).mockRejectedValue("database is locked");
    await shown();
    await userEvent.click(button("Export JSON"));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent("database is locked"));
    expect(save_dialog).not.toHaveBeenCalled();
  });
});

describe("DataSettings restore", () => {
  it.each([
    { name: "a cancelled file dialog", chosen: null, pressed: "Prepare restore", asked: false },
    { name: "several files", chosen: ["/a.sqlite", "/b.sqlite"], pressed: "Prepare restore", asked: false },
    { name: "Cancel in the confirmation", chosen: "/a.sqlite", pressed: "Cancel", asked: true },
  ])("stages nothing after $name", async ({ chosen, pressed, asked }) => {
    vi.mocked(open_dialog).mockResolvedValue(chosen);
    vi.mocked(message_dialog).mockResolvedValue(pressed);
    await shown();
    await userEvent.click(button("Restore backup"));
    await vi.waitFor(() => expect(data_status).toHaveBeenCalledTimes(2));
    expect(message_dialog).toHaveBeenCalledTimes(asked ? 1 : 0);
    expect(stage_restore).not.toHaveBeenCalled();
    expect(status_line()).toHaveTextContent("");
  });

  it("asks with a warning, stages the chosen file and offers restart or cancel", async () => {
    vi.mocked(open_dialog).mockResolvedValue("/home/me/old.sqlite");
    vi.mocked(message_dialog).mockResolvedValue("Prepare restore");
    vi.mocked(data_status).mockResolvedValueOnce(IDLE).mockResolvedValueOnce(PENDING).mockResolvedValue(IDLE);
    await shown();
    await userEvent.click(button("Restore backup"));
    await screen.findByText("A restore is waiting. Changes made now will be replaced on restart.");
    expect(status_line()).toHaveTextContent(
      "Backup validated. Restart to apply it, or cancel the pending restore below.",
    );
    expect(vi.mocked(open_dialog).mock.calls[0][0]).toEqual({
      title: "Choose a Tolvane backup",
      multiple: false,
      directory: false,
      filters: [{ name: "SQLite backup", extensions: ["sqlite", "db"] }],
    });
    expect(message_dialog).toHaveBeenCalledWith(
      "On the next restart, this replaces all Tolvane projects, tasks, decisions and time records with the backup. A recovery copy of your current data is saved first. Project folders, your keyring and privacy settings are not changed. Continue?",
      { title: "Restore backup", kind: "warning", okLabel: "Prepare restore", cancelLabel: "Cancel" },
    );
    expect(stage_restore).toHaveBeenCalledWith("/home/me/old.sqlite");

    await userEvent.click(button("Cancel restore"));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent("Pending restore cancelled."));
    expect(cancel_restore).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/A restore is waiting/)).toBeNull();
  });

  it("shows a refused backup and keeps nothing waiting", async () => {
    vi.mocked(open_dialog).mockResolvedValue("/home/me/other.sqlite");
    vi.mocked(message_dialog).mockResolvedValue("Prepare restore");
    vi.mocked(stage_restore).mockRejectedValue("Backup migration history does not match this app.");
    await shown();
    await userEvent.click(button("Restore backup"));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent("Backup migration history does not match this app."));
    expect(screen.queryByText(/A restore is waiting/)).toBeNull();
  });

  it("restarts from the waiting block and stays busy while the program restarts", async () => {
    vi.mocked(data_status).mockResolvedValue(PENDING);
    vi.mocked(restart_app).mockReturnValue(new Promise<never>(() => undefined));
    await shown();
    await userEvent.click(button("Restart and restore"));
    await vi.waitFor(() => expect(restart_app).toHaveBeenCalled());
    expect(button("Cancel restore")).toHaveAttribute("aria-disabled", "true");
  });
});

describe("DataSettings in the browser host", () => {
  const NEEDS_WINDOW = "File dialogs need the desktop window: open Tolvane there to back up, export or restore.";

  it.each([
    { label: "Create backup", dialog: save_dialog, command: backup_data },
    { label: "Export JSON", dialog: save_dialog, command: export_data },
    { label: "Restore backup", dialog: open_dialog, command: stage_restore },
  ])("$label says that file dialogs need the desktop window when none can be shown", async ({ label, dialog, command }) => {
    vi.mocked(host_kind).mockReturnValue("browser");
    vi.mocked(dialog).mockResolvedValue(null);
    await shown();
    await userEvent.click(button(label));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent(NEEDS_WINDOW));
    expect(button(label)).not.toHaveAttribute("aria-disabled");
    expect(command).not.toHaveBeenCalled();
    expect(message_dialog).not.toHaveBeenCalled();
  });

  it("still writes where a dialog answer names a file", async () => {
    vi.mocked(host_kind).mockReturnValue("browser");
    vi.mocked(save_dialog).mockResolvedValue("/home/me/copy.sqlite");
    await shown();
    await userEvent.click(button("Create backup"));
    await vi.waitFor(() => expect(status_line()).toHaveTextContent("Saved to /home/me/copy.sqlite"));
    expect(backup_data).toHaveBeenCalledWith("/home/me/copy.sqlite");
  });
});
