// The page-wide budget for work that reads project folders in the core.

/** Folder reads (snapshots, the home page's Git status checks, icon searches) that may run at once
 * across the page; the rest wait their turn. Each one keeps the core's Git processes busy
 * and, in a browser, one of its few connections to the host, so a flood of them would
 * make every other request (the page's SQL among them) wait behind it, and make the Git
 * calls queued in the core run into their time limit. */
export const FOLDER_READ_LIMIT = 4;

let reads_running = 0;
const reads_waiting: (() => void)[] = [];

function next_read(): void {
  reads_running -= 1;
  while (reads_waiting.length > 0 && reads_running < FOLDER_READ_LIMIT) reads_waiting.shift()!();
}

/** The rejection of a read given up before it started. */
export const READ_ABANDONED = "The file check was abandoned.";

/** Runs `work` when one of the page's folder-read places is free. Work whose signal aborts
 * while it waits never starts. */
export function with_folder_read<T>(work: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      signal?.removeEventListener("abort", give_up);
      if (signal?.aborted) {
        reject(READ_ABANDONED);
        return;
      }
      reads_running += 1;
      let call: Promise<T>;
      try {
        call = work();
      } catch (reason) {
        call = Promise.reject(reason);
      }
      call.then(resolve, reject).finally(next_read);
    };
    const give_up = () => {
      const index = reads_waiting.indexOf(start);
      if (index >= 0) reads_waiting.splice(index, 1);
      reject(READ_ABANDONED);
    };
    if (reads_running < FOLDER_READ_LIMIT) {
      start();
      return;
    }
    if (signal?.aborted) {
      reject(READ_ABANDONED);
      return;
    }
    signal?.addEventListener("abort", give_up, { once: true });
    reads_waiting.push(start);
  });
}

/** How many folder reads run and wait right now (for tests). */
export function folder_reads_in_use(): { running: number; waiting: number } {
  return { running: reads_running, waiting: reads_waiting.length };
}
