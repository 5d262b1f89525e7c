import { SeenOrders, SnapshotTurns } from './seenOrders';
import { TEST_STORE } from './queueTestkit';

beforeEach(() => localStorage.clear());

describe('what the queue has seen', () => {
  it('keeps a printed announcement across a restart, but not one whose ticket is still running or failed', () => {
    const seen = new SeenOrders(() => TEST_STORE);
    seen.markNotified('printed');
    seen.remember('running');
    seen.remember('failed');
    seen.unstore('failed');
    const restarted = new SeenOrders(() => TEST_STORE);
    expect(['printed', 'running', 'failed'].map((key) => restarted.wasNotified(key))).toEqual([true, false, false]);
    expect(restarted.isNotified('printed')).toBe(false);
    // Another store's memory is its own; without a store there is only the memory of this run.
    expect(new SeenOrders(() => 'ffffffff-0000-4000-8000-000000000001').wasNotified('printed')).toBe(false);
    const storeless = new SeenOrders(() => null);
    storeless.markNotified('counter');
    expect([storeless.wasNotified('counter'), storeless.isStored('counter')]).toEqual([true, false]);
  });

  it.each([
    { seen: '2025-03-14T03:01:00Z', row: '2025-03-14T03:00:00Z', older: true },
    { seen: '2025-03-14T03:01:00Z', row: '2025-03-14T03:01:00Z', older: false },
    { seen: '2025-03-14T03:01:00Z', row: '2025-03-14T03:02:00Z', older: false },
    { seen: '2025-03-14T03:01:00Z', row: undefined, older: false },
    { seen: undefined, row: '2025-03-14T03:00:00Z', older: false },
  ])('counts a row of $row as older than one of $seen: $older', ({ seen: at, row, older }) => {
    const seen = new SeenOrders(() => TEST_STORE);
    seen.sawRow('d1', at);
    expect(seen.isOlderRow('d1', row)).toBe(older);
  });

  it('forgets orders off the board, but keeps the row time of one still marked', () => {
    const seen = new SeenOrders(() => TEST_STORE);
    for (const key of ['listed', 'gone', 'marked']) {
      seen.remember(key);
      seen.sawRow(key, '2025-03-14T03:01:00Z');
    }
    expect(seen.prune(new Set(['listed']), (key) => key === 'marked')).toEqual(['gone', 'marked']);
    expect(['listed', 'gone', 'marked'].map((key) => [seen.isNotified(key), seen.isOlderRow(key, '2025-03-14T03:00:00Z')])).toEqual([
      [true, true],
      [false, false],
      [false, true],
    ]);
  });
});

describe('the turns of the snapshot poll', () => {
  it('discards an answer that comes after a later one was applied, and tells the first snapshot of each store', () => {
    const turns = new SnapshotTurns();
    const slow = turns.begin();
    const quick = turns.begin();
    expect([slow.first, quick.first]).toEqual([true, true]);
    expect(turns.isOutdated(quick.request)).toBe(false);
    turns.applied(quick.request);
    expect(turns.isOutdated(slow.request)).toBe(true);
    expect(turns.begin().first).toBe(false);
    turns.restart();
    expect(turns.begin().first).toBe(true);
  });

  it('counts failures in a row until an answer comes', () => {
    const turns = new SnapshotTurns();
    expect([turns.failed(), turns.failed(), turns.failed()]).toEqual([1, 2, 3]);
    turns.answered();
    expect(turns.failed()).toBe(1);
  });
});
