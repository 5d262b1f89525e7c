// Counts what keeps the card terminal busy, so that background work (the
// reversal of stranded approvals) can wait for a quiet terminal.

export interface TerminalActivityTracker {
  trackTerminalCall<T>(call: () => Promise<T>): Promise<T>;
  holdTerminalActivity(): () => void;
  isTerminalIdle(quietMs: number, now?: number): boolean;
}

export function createTerminalActivityTracker(
  clock: () => number = Date.now,
): TerminalActivityTracker {
  let callsInFlight = 0;
  let holds = 0;
  let lastChangeAt = 0;

  return {
    async trackTerminalCall(call) {
      callsInFlight += 1;
      lastChangeAt = clock();
      try {
        return await call();
      } finally {
        callsInFlight = Math.max(0, callsInFlight - 1);
        lastChangeAt = clock();
      }
    },
    holdTerminalActivity() {
      holds += 1;
      lastChangeAt = clock();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds = Math.max(0, holds - 1);
        lastChangeAt = clock();
      };
    },
    isTerminalIdle(quietMs, now = clock()) {
      return callsInFlight === 0 && holds === 0 && now - lastChangeAt >= quietMs;
    },
  };
}

/** The page's one tracker. */
const pageTracker = createTerminalActivityTracker();
export const trackTerminalCall = pageTracker.trackTerminalCall;
export const holdTerminalActivity = pageTracker.holdTerminalActivity;
export const isTerminalIdle = pageTracker.isTerminalIdle;
