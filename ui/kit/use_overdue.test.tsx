import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { use_overdue } from "./use_overdue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("use_overdue", () => {
  it("turns true once the wait has lasted its time, and false when the wait ends", () => {
    const view = renderHook(({ waiting }) => use_overdue(waiting, 10_000)[0], { initialProps: { waiting: true } });
    act(() => vi.advanceTimersByTime(9_999));
    expect(view.result.current).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(view.result.current).toBe(true);
    view.rerender({ waiting: false });
    expect(view.result.current).toBe(false);
  });

  it("never turns true for a wait that ends in time", () => {
    const view = renderHook(({ waiting }) => use_overdue(waiting, 10_000)[0], { initialProps: { waiting: true } });
    act(() => vi.advanceTimersByTime(5_000));
    view.rerender({ waiting: false });
    act(() => vi.advanceTimersByTime(60_000));
    expect(view.result.current).toBe(false);
  });

  it("counts again from the start when asked to, while it still waits", () => {
    const view = renderHook(() => use_overdue(true, 10_000));
    act(() => vi.advanceTimersByTime(10_000));
    expect(view.result.current[0]).toBe(true);
    act(() => view.result.current[1]());
    expect(view.result.current[0]).toBe(false);
    act(() => vi.advanceTimersByTime(9_000));
    expect(view.result.current[0]).toBe(false);
    act(() => vi.advanceTimersByTime(1_000));
    expect(view.result.current[0]).toBe(true);
  });
});
