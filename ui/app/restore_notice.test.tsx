import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { RestoreNotice } from "./restore_notice";
import { data_status, type DataStatus } from "../bridge/commands/data";

vi.mock("../bridge/commands/data", () => ({ data_status: vi.fn() }));

afterEach(() => {
  vi.resetAllMocks();
  sessionStorage.clear();
});

const STATUS: DataStatus = {
  backup_directory: "/home/me/.config/dev.tolvane.app/backups",
  pending_restore: false,
  rejected_restore: null,
  applied_restore: {
    source: "/home/me/tolvane-2025-03-04T05-06-07-089Z.sqlite",
    previous_copy: "/home/me/.config/dev.tolvane.app/backups/before-restore-1741064767089000000.sqlite",
  },
  started_at: "2025-03-04T05:06:08.000Z",
};

describe("RestoreNotice", () => {
  it.each([
    [
      "the recorded backup",
      STATUS.applied_restore,
      "Your data was restored from the backup /home/me/tolvane-2025-03-04T05-06-07-089Z.sqlite when Tolvane started.",
    ],
    [
      "a backup staged without its name",
      { ...STATUS.applied_restore!, source: null },
      "Your data was restored from the staged backup when Tolvane started.",
    ],
  ])("names %s and where the previous data is kept", async (_name, applied, opening) => {
    vi.mocked(data_status).mockResolvedValue({ ...STATUS, applied_restore: applied });
    render(<RestoreNotice />);
    expect(await screen.findByRole("status")).toHaveTextContent(
      `${opening} A copy of your data from before the restore is kept in ` +
        "/home/me/.config/dev.tolvane.app/backups/before-restore-1741064767089000000.sqlite.",
    );
  });

  it("goes away when dismissed, also for a later mount in the same window", async () => {
    vi.mocked(data_status).mockResolvedValue(STATUS);
    const first = render(<RestoreNotice />);
    const dismiss = await screen.findByRole("button", { name: "Dismiss" });
    dismiss.focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.queryByRole("region", { name: "Restore applied" })).toBeNull();
    first.unmount();

    render(<RestoreNotice />);
    await vi.waitFor(() => expect(data_status).toHaveBeenCalledTimes(2));
    await new Promise((settle) => setTimeout(settle, 20));
    expect(screen.queryByRole("region", { name: "Restore applied" })).toBeNull();
  });

  it.each([
    ["no restore was applied", () => Promise.resolve({ ...STATUS, applied_restore: null })],
    ["the status cannot be read", () => Promise.reject("The configuration folder could not be found.")],
  ])("shows nothing when %s", async (_name, answer) => {
    vi.mocked(data_status).mockImplementation(answer);
    const { container } = render(<RestoreNotice />);
    await vi.waitFor(() => expect(data_status).toHaveBeenCalled());
    await new Promise((settle) => setTimeout(settle, 20));
    expect(container).toBeEmptyDOMElement();
  });
});
