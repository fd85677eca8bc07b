/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useEffect } from "react";
import { useLocation } from "react-router";

/** The root attribute under which a page's sticky header keeps its controls clear of the
 * pill (see the style sheet). */
export const PILL_OVER_HEADER = "data-timer-pill-over-header";

/** The page header (the sticky one of the page shown), or null. */
function page_header(): Element | null {
  return document.querySelector("main header.sticky");
}

/**
 * Marks the root while the floating element covers the top of the page's sticky header:
 * always where the sidebar is at the side, and only once the page is scrolled where the
 * navigation runs across the top and the element sits over it. The header makes room only
 * then, so its controls stay at its right end while nothing covers them. Pass the element
 * from a callback ref.
 */
export function use_headers_clear_of(element: HTMLElement | null): void {
  const { pathname } = useLocation();
  useEffect(() => {
    const root = document.documentElement;
    if (!element) return;
    let frame = 0;
    const check = () => {
      frame = 0;
      const header = page_header();
      const covered = header !== null && header.getBoundingClientRect().top < element.getBoundingClientRect().bottom;
      root.toggleAttribute(PILL_OVER_HEADER, covered);
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(check);
    };
    check();
    window.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    // A page that loads, a header that wraps or a pill that grows moves the edges too.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(document.body);
    observer?.observe(element);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      window.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      observer?.disconnect();
      root.removeAttribute(PILL_OVER_HEADER);
    };
  }, [element, pathname]);
}
