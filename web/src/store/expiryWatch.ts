// A wait until a wall-clock time that may lie months ahead. Timers cannot wait
// longer than about 24.8 days, so long waits are re-armed in capped steps
// until the time is really reached.

export const MAX_TIMER_WAIT_MS = 2_147_000_000;

/** Calls `onReached` once `at` (milliseconds since the epoch) has come; answers the cancel. */
export function waitUntil(at: number, onReached: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const arm = () => {
    const remaining = at - Date.now();
    if (remaining <= 0) {
      timer = null;
      onReached();
      return;
    }
    timer = setTimeout(arm, Math.min(remaining, MAX_TIMER_WAIT_MS));
  };
  arm();
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
