// Where the keyboard focus goes when what holds it goes away: a dialog closes, a list item
// is removed or hidden, a page replaces another. One request at a time, for the whole page.

/** An element, or a function that finds it when asked (it may not exist yet). */
export type FocusTarget = HTMLElement | null | undefined | (() => HTMLElement | null | undefined);

// An element has a layout box unless it or an ancestor is not displayed.
export function is_rendered(element: HTMLElement): boolean {
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (node.hidden) return false;
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return false;
  }
  return true;
}

/** True when `element` is in the document, shown, not turned off or inert, and takes the
 * focus when asked (a control, a link, a summary, or anything with a tab index). */
export function can_take_focus(element: Element | null | undefined): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if (element === document.body || element === document.documentElement) return false;
  if (element.matches(":disabled") || element.closest("[inert]")) return false;
  const focusable =
    element.hasAttribute("tabindex") ||
    element.matches("button, input, select, textarea, a[href], summary") ||
    element.isContentEditable;
  return focusable && is_rendered(element);
}

/** The current page's heading, which route changes and closing dialogs fall back to. */
export function page_heading(): HTMLElement | null {
  return document.querySelector<HTMLElement>("main h1");
}

function resolve(target: FocusTarget): HTMLElement | null {
  const element = typeof target === "function" ? target() : target;
  return element ?? null;
}

interface Request {
  serial: number;
  /** Made by a closing dialog to give the focus back. */
  dialog_return: boolean;
  stop: () => void;
}

let serial = 0;
let pending: Request | null = null;

/** The number of requests made so far; see `focus_chosen_since`. */
export function focus_requests(): number {
  return serial;
}

/** True while a request made after `mark` (a value of `focus_requests`) is in progress,
 * other than a dialog's giving the focus back: an action chose where the focus goes. */
export function focus_chosen_since(mark: number): boolean {
  return pending !== null && pending.serial > mark && !pending.dialog_return;
}

/**
 * Puts the focus on the first of `targets` that can take it. When none can yet (a page
 * still loading, an item not rendered yet), or when the element that got it later leaves
 * (removed, hidden or turned off) while the focus is still there, the targets are asked
 * again each time the document changes. This ends when the user presses the pointer,
 * moves the focus elsewhere, or another request is made.
 */
export function move_focus(...targets: FocusTarget[]): void {
  request(false, targets);
}

/** As `move_focus`, for a dialog that closes and gives the focus back. */
export function return_focus(...targets: FocusTarget[]): void {
  request(true, targets);
}

function request(dialog_return: boolean, targets: FocusTarget[]): void {
  pending?.stop();
  let held: HTMLElement | null = null;

  const settle = () => {
    if (held && can_take_focus(held)) {
      // Still where it was put, or fallen to the body while its element was re-rendered.
      const active = document.activeElement;
      if (active !== held && (active === null || active === document.body)) held.focus({ preventScroll: false });
      return;
    }
    held = null;
    for (const target of targets) {
      const element = resolve(target);
      if (!can_take_focus(element)) continue;
      held = element;
      if (document.activeElement !== element) element.focus({ preventScroll: false });
      return;
    }
  };

  const observer = new MutationObserver(settle);
  const on_focus_in = (event: FocusEvent) => {
    if (event.target !== held) stop();
  };
  const stop = () => {
    observer.disconnect();
    document.removeEventListener("focusin", on_focus_in, true);
    document.removeEventListener("pointerdown", stop, true);
    if (pending === current) pending = null;
  };
  const current: Request = { serial: ++serial, dialog_return, stop };
  pending = current;

  settle();
  observer.observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["disabled", "hidden", "inert", "class", "style", "tabindex"],
  });
  document.addEventListener("focusin", on_focus_in, true);
  document.addEventListener("pointerdown", stop, true);
}

/** Drops the request in progress, if any. */
export function cancel_focus_move(): void {
  pending?.stop();
}

/** Keeps the focus where it is; once that element leaves while it holds the focus, the
 * focus goes to the first of `targets` that can take it. */
export function focus_after_leaving(...targets: FocusTarget[]): void {
  const active = document.activeElement;
  move_focus(active instanceof HTMLElement ? active : null, ...targets);
}

/** The classes of a page's heading, which takes the focus by script only: a ring while the
 * keyboard brought it there, none after a click. */
export const PAGE_HEADING_CLASSES = "rounded-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

let after_navigation: { path: string; target: FocusTarget } | null = null;

/** Names where the focus goes once the next navigation has shown the page at `path`, in
 * place of that page's heading. */
export function focus_after_navigation(path: string, target: FocusTarget): void {
  after_navigation = { path, target };
}

/** Called once a navigation has shown the page at `path`: the focus goes to the target
 * named for it, else, when the path changed, to the new page's heading (waiting for either
 * to be rendered). */
export function focus_new_location(path: string, path_changed: boolean): void {
  const named = after_navigation;
  after_navigation = null;
  if (named && named.path === path) move_focus(named.target);
  else if (path_changed) move_focus(page_heading);
}

/** For an action that removes `item` from its list: the focus stays until the item goes,
 * then moves to the first of `controls` (a selector) that can take it in the item that
 * took its place, else in the one before it, else to `fallback`. */
export function focus_after_item_leaves(item: Element | null, controls: string, fallback: FocusTarget): void {
  const list = item?.parentElement;
  if (!item || !list) return focus_after_leaving(fallback);
  const index = [...list.children].indexOf(item);
  const control_in = (neighbour: Element | undefined) =>
    neighbour && neighbour !== item ? ([...neighbour.querySelectorAll(controls)].find(can_take_focus) ?? null) : null;
  focus_after_leaving(
    () => control_in(list.children[index]),
    () => control_in(list.children[index - 1]),
    fallback,
  );
}
