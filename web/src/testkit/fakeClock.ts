// Fake timers with a settable clock; the test setup restores real timers after each test.
import { vi } from 'vitest';

export interface FakeClock {
  /** Moves time forward, running due timers and the promise work they start. */
  advance(ms: number): Promise<void>;
  now(): number;
}

export function useFakeClock(start: string | number = '2025-03-14T03:00:00.000Z'): FakeClock {
  vi.useFakeTimers({ now: new Date(start), toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  return {
    advance: async (ms) => {
      await vi.advanceTimersByTimeAsync(ms);
    },
    now: () => Date.now(),
  };
}

/** Lets pending promise callbacks run. */
export async function flushPromises(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}
