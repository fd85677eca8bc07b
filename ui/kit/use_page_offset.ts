/* The program names its hooks in snake_case (use_…); they are hooks all the same. */
/* eslint-disable react-hooks/rules-of-hooks */
import { useEffect, useState } from "react";

/** Where an element starts in the scrolled page, kept up to date as what is above it
 * changes size: the scroll margin a window-virtualised list needs. Pass the element from
 * a callback ref, so an element that appears later is measured too. */
export function use_page_offset(element: HTMLElement | null): number {
  const [offset, set_offset] = useState(0);
  useEffect(() => {
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => set_offset(element.getBoundingClientRect().top + window.scrollY);
    const observer = new ResizeObserver(measure);
    observer.observe(document.body);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return offset;
}
