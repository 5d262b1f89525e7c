import { createTerminalActivityTracker } from './terminalActivity';

describe('terminal activity tracker', () => {
  it('is not idle while a tracked call runs, however long ago the last change', async () => {
    let now = 1_000;
    const tracker = createTerminalActivityTracker(() => now);
    let finish!: () => void;
    const call = tracker.trackTerminalCall(() => new Promise<void>((resolve) => (finish = resolve)));
    now = 100_000;
    expect(tracker.isTerminalIdle(5_000)).toBe(false);
    finish();
    await call;
    expect(tracker.isTerminalIdle(5_000)).toBe(false);
    expect(tracker.isTerminalIdle(5_000, now + 5_000)).toBe(true);
  });

  it('counts a failed call out and passes its failure on', async () => {
    const tracker = createTerminalActivityTracker(() => 0);
    await expect(tracker.trackTerminalCall(() => Promise.reject('EASYCARD_BUSY'))).rejects.toBe('EASYCARD_BUSY');
    expect(tracker.isTerminalIdle(0)).toBe(true);
  });

  it('lowers the holds once however often a hold is released', () => {
    const tracker = createTerminalActivityTracker(() => 0);
    const first = tracker.holdTerminalActivity();
    const second = tracker.holdTerminalActivity();
    first();
    first();
    expect(tracker.isTerminalIdle(0)).toBe(false);
    second();
    expect(tracker.isTerminalIdle(0)).toBe(true);
  });
});
