// The minimum loading time: measured from the flag's last turn to true.
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useMinimumLoading } from "./useMinimumLoading";

describe("useMinimumLoading", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("holds the result for the minimum after each turn of the flag to true", () => {
    const { result, rerender } = renderHook(({ flag }) => useMinimumLoading(flag, 2000), {
      initialProps: { flag: true },
    });
    act(() => vi.advanceTimersByTime(500));
    rerender({ flag: false });
    act(() => vi.advanceTimersByTime(1499));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);

    act(() => vi.advanceTimersByTime(500));
    rerender({ flag: true });
    act(() => vi.advanceTimersByTime(100));
    rerender({ flag: false });
    act(() => vi.advanceTimersByTime(1899));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
  });

  it("turns false at once when the minimum has already passed, and starts equal to the flag", () => {
    const { result, rerender } = renderHook(({ flag }) => useMinimumLoading(flag), { initialProps: { flag: true } });
    act(() => vi.advanceTimersByTime(1000));
    rerender({ flag: false });
    expect(result.current).toBe(false);
    expect(renderHook(() => useMinimumLoading(false, 2000)).result.current).toBe(false);
  });

  it("cancels its timer when the screen goes", () => {
    const { rerender, unmount } = renderHook(({ flag }) => useMinimumLoading(flag, 2000), { initialProps: { flag: true } });
    rerender({ flag: false });
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
