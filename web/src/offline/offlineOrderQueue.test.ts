import { describe, expect, it, vi } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { normaliseOfflineEntry, OFFLINE_REVIEW_CODE, type OfflineOrderEntry } from './offlineEntries';
import {
  createOfflineOrderQueue,
  OFFLINE_QUEUE_CAPACITY_BYTES,
  OFFLINE_QUEUE_KEY,
  OFFLINE_REVIEW_NOTICE,
  offlineSetAsideNotice,
  type ReplayAnswer,
} from './offlineOrderQueue';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const USER = '7a1e2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const TXN = '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e';
let serial = 0;
const uuid = () => `00000000-0000-4000-8000-${String(++serial).padStart(12, '0')}`;

const entry = (params: Record<string, unknown> = {}, extra: Partial<OfflineOrderEntry> = {}): OfflineOrderEntry => ({
  id: uuid(),
  createdAt: `2026-12-17T06:00:${String(serial % 60).padStart(2, '0')}.000Z`,
  params: { storeId: STORE, staffId: 'staff', total: 4500, paymentMethod: 'cash', items: [], ...params },
  syncAttempts: 0,
  ...extra,
});
const review = (extra: Partial<OfflineOrderEntry> = {}) =>
  entry({}, { syncState: 'manual_review', lastError: OFFLINE_REVIEW_CODE, blockedReason: 'REPLAY_DEADLINE_EXCEEDED', ...extra });
const prepaidEntry = (amount = 4500) =>
  entry({ paymentMethod: 'store_prepaid', userId: USER, cardInfo: { store_prepaid_transaction_id: TXN, store_prepaid_amount: amount } });

function newQueue() {
  const keepEvidence = vi.fn();
  return { queue: createOfflineOrderQueue({ keepEvidence, random: () => 0.5 }), keepEvidence };
}
const mirror = () => JSON.parse(localStorage.getItem(OFFLINE_QUEUE_KEY) ?? 'null') as OfflineOrderEntry[];

describe('an entry as it is kept', () => {
  it('loses the device token, raw terminal answers and receipt identifiers', () => {
    const kept = normaliseOfflineEntry({
      id: 'o1',
      createdAt: 't',
      params: {
        paymentMethod: 'card',
        deviceOrderToken: 'secret',
        cardInfo: {
          raw_response: 'x',
          kicc_terminal: { approval_no: '1', RAW: 'y', kiccRawResponse: 'z', card_no: '5361****' },
          cash_receipt: { identifier: '01012345678', identifier_masked: '010****', amount: 1000, nested: [{ RQ04: '010' }] },
        },
      },
    });
    expect(kept.params).toEqual({
      paymentMethod: 'card',
      cardInfo: { kicc_terminal: { approval_no: '1', card_no: '5361****' }, cash_receipt: { amount: 1000, nested: [{}] } },
    });
    expect(kept.syncAttempts).toBe(0);
    expect(kept.syncState).toBeUndefined();
  });

  it.each([
    ['store prepaid off by one', true, prepaidEntry(4501)],
    ['store prepaid that holds', false, prepaidEntry(4500)],
    ['card carrying prepaid evidence', true, entry({ paymentMethod: 'card', cardInfo: { store_prepaid_amount: 100 } })],
    ['card with an empty prepaid key', false, entry({ paymentMethod: 'card', cardInfo: { store_prepaid_amount: null } })],
    [
      'mixed that adds up',
      false,
      entry({
        paymentMethod: 'mixed',
        userId: USER,
        cardInfo: {
          split_total: 4500,
          split_paid_total: 4500,
          split_payments: [
            { method: 'card', amount: 3000 },
            { method: 'store_prepaid', amount: 1500, store_prepaid_transaction_id: TXN },
          ],
        },
      }),
    ],
    [
      'mixed with the same debit twice',
      true,
      entry({
        paymentMethod: 'mixed',
        userId: USER,
        cardInfo: {
          split_total: 4500,
          split_paid_total: 4500,
          split_payments: [
            { method: 'store_prepaid', amount: 3000, store_prepaid_transaction_id: TXN },
            { method: 'store_prepaid', amount: 1500, store_prepaid_transaction_id: TXN.toUpperCase() },
          ],
        },
      }),
    ],
    ['a cash order', false, entry()],
  ])('%s → review: %s', (_, setAside, value) => {
    const kept = normaliseOfflineEntry(value);
    expect(kept.syncState === 'manual_review').toBe(setAside);
    if (setAside) expect(kept.lastError).toBe(OFFLINE_REVIEW_CODE);
  });

  it.each([[42], ['text'], [{ id: 7, createdAt: 't', params: {} }], [{ id: 'x', createdAt: 't' }]])(
    'keeps %j for review under a stable id',
    (value) => {
      const kept = normaliseOfflineEntry(value);
      expect(kept).toMatchObject({ syncState: 'manual_review', lastError: OFFLINE_REVIEW_CODE, unreadable: value });
      expect(kept.id).toMatch(/^unreadable:fnv1a32:/);
      expect(normaliseOfflineEntry(kept)).toEqual(kept);
    },
  );
});

describe('the queue outside the shell', () => {
  it('adds once, changes the pager number and removes', async () => {
    const { queue } = newQueue();
    const order = entry({ pagerRequired: true, deviceOrderToken: 'secret' });
    const changed = vi.fn();
    window.addEventListener('pos:offline-order-queue-changed', changed);
    await queue.addOfflineOrder(order);
    await queue.addOfflineOrder({ ...order, params: { ...order.params, total: 1 } });
    expect(mirror()).toHaveLength(1);
    expect(mirror()[0]!.params).not.toHaveProperty('deviceOrderToken');
    await expect(queue.setOfflinePagerNumber(STORE, order.id, 10_000)).rejects.toThrow('INVALID_PAGER_NUMBER');
    await expect(queue.setOfflinePagerNumber('other', order.id, 5)).rejects.toThrow('OFFLINE_PAGER_ORDER_NOT_FOUND');
    await queue.setOfflinePagerNumber(STORE, order.id, 5);
    expect(mirror()[0]!.params).toMatchObject({ pagerRequired: true, pagerNumber: 5 });
    await queue.setOfflinePagerNumber(STORE, order.id, null);
    expect(mirror()[0]!.params.pagerRequired).toBe(false);
    expect(mirror()[0]!.params).not.toHaveProperty('pagerNumber');
    await queue.removeOfflineOrder(order.id);
    expect(mirror()).toEqual([]);
    expect(changed).toHaveBeenCalledTimes(5);
  });

  it('counts review entries, and at least one when the mirror cannot be read', async () => {
    const { queue } = newQueue();
    await queue.addOfflineOrder(entry());
    await queue.addOfflineOrder(prepaidEntry(1));
    await queue.addOfflineOrder(review());
    expect(queue.readOfflineQueueCounts()).toEqual({ pending: 1, review: 1 });
    localStorage.setItem(OFFLINE_QUEUE_KEY, '{"broken"');
    expect(queue.offlineReviewStatus()).toEqual({ blocked: true, count: 1, storageReadable: false });
    await expect(queue.addOfflineOrder(entry())).rejects.toThrow(OFFLINE_REVIEW_CODE);
    expect(localStorage.getItem(OFFLINE_QUEUE_KEY)).toBe('{"broken"');
  });
});

describe('the queue inside the shell', () => {
  it('refuses a damaged queue document and saves an empty queue without touching an absent one', async () => {
    const journal = installFakeTerminalJournal();
    const { queue } = newQueue();
    await queue.reconcileOfflineQueue();
    expect(journal.bridge.callsOf('terminal_wal_write')).toEqual([]);
    expect(mirror()).toEqual([]);
    journal.put('offline-order-queue', { version: 1, operationId: 'pos-offline-order-queue-v1', orders: 'x' });
    await expect(queue.addOfflineOrder(entry())).rejects.toThrow('OFFLINE_ORDER_QUEUE_WAL_CORRUPT');
  });

  it('merges the mirror into the journal and clears the journal when the queue empties', async () => {
    const journal = installFakeTerminalJournal();
    const { queue } = newQueue();
    const mirrored = entry();
    localStorage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify([mirrored]));
    const added = entry();
    await queue.addOfflineOrder(added);
    expect((journal.read('offline-order-queue') as { orders: OfflineOrderEntry[] }).orders.map((o) => o.id)).toEqual([
      mirrored.id,
      added.id,
    ]);
    await queue.removeOfflineOrder(mirrored.id);
    await queue.removeOfflineOrder(added.id);
    expect(journal.read('offline-order-queue')).toBeNull();
  });

  /** Review entries plus one order, padded so that the queue document is exactly `bytes` long. */
  async function queueOfSize(bytes: number, reviewEntries: OfflineOrderEntry[]) {
    const padded = entry({ note: '' });
    const document = (orders: OfflineOrderEntry[]) =>
      new TextEncoder().encode(
        JSON.stringify({ version: 1, operationId: 'pos-offline-order-queue-v1', updatedAt: new Date().toISOString(), orders }),
      ).length;
    padded.params.note = 'x'.repeat(bytes - document([...reviewEntries, padded]));
    return [...reviewEntries, padded];
  }

  it('spills the oldest review entry when the queue would be one byte over', async () => {
    const journal = installFakeTerminalJournal();
    const { queue } = newQueue();
    const older = review({ blockedAt: '2026-12-17T01:00:00.000Z' });
    const newer = review({ blockedAt: '2026-12-17T02:00:00.000Z' });
    const entries = await queueOfSize(OFFLINE_QUEUE_CAPACITY_BYTES + 1, [newer, older]);
    localStorage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify(entries));
    await queue.reconcileOfflineQueue();
    const archived = journal.read('offline-order-archive') as { operationId: string; orders: OfflineOrderEntry[] };
    expect(archived.operationId).toBe('pos-offline-order-archive-v1');
    expect(archived.orders.map((o) => o.id)).toEqual([older.id]);
    expect((journal.read('offline-order-queue') as { orders: OfflineOrderEntry[] }).orders.map((o) => o.id)).not.toContain(older.id);
  });

  it('refuses a queue that cannot fit without review entries, and writes nothing', async () => {
    const journal = installFakeTerminalJournal();
    const { queue } = newQueue();
    localStorage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify(await queueOfSize(OFFLINE_QUEUE_CAPACITY_BYTES + 1, [])));
    await expect(queue.reconcileOfflineQueue()).rejects.toThrow('OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED');
    expect(journal.bridge.callsOf('terminal_wal_write')).toEqual([]);
  });

  it('keeps review entries that the full archive drops as evidence first', async () => {
    const journal = installFakeTerminalJournal();
    const { queue, keepEvidence } = newQueue();
    const archivedOld = review({ blockedAt: '2026-12-16T00:00:00.000Z', params: { storeId: STORE, note: 'y'.repeat(OFFLINE_QUEUE_CAPACITY_BYTES - 500) } });
    journal.put('offline-order-archive', { version: 1, operationId: 'pos-offline-order-archive-v1', updatedAt: 't', orders: [archivedOld] });
    const spilled = review({ blockedAt: '2026-12-17T01:00:00.000Z' });
    localStorage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify(await queueOfSize(OFFLINE_QUEUE_CAPACITY_BYTES + 1, [spilled])));
    await queue.reconcileOfflineQueue();
    expect((journal.read('offline-order-archive') as { orders: OfflineOrderEntry[] }).orders.map((o) => o.id)).toEqual([spilled.id]);
    expect(keepEvidence).toHaveBeenCalledWith('offline_review_archive_dropped', expect.objectContaining({ id: archivedOld.id }));
  });
});

describe('sync', () => {
  const replayBy = (answers: Record<string, ReplayAnswer | Error>) =>
    vi.fn(async (queued: OfflineOrderEntry) => {
      const answer = answers[queued.id];
      if (answer instanceof Error) throw answer;
      return answer ?? { success: true, orderNumber: `A-${queued.id.slice(-3)}` };
    });

  it('replays what it may, stores attempts and back-off, and leaves review entries', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-12-17T06:10:00.000Z'), toFake: ['Date'] });
    const { queue } = newQueue();
    const stored = entry();
    const pager = entry();
    const rejected = entry();
    const waiting = entry({}, { nextSyncAt: '2026-12-17T07:00:00.000Z' });
    const held = review();
    for (const order of [stored, pager, rejected, waiting, held]) await queue.addOfflineOrder(order);
    const onSynced = vi.fn();
    const replay = replayBy({
      [pager.id]: { success: false, error: 'PAGER_ASSIGNMENT_PENDING' },
      [rejected.id]: { success: false, error: '', failure: { code: '08006' } },
    });
    expect(await queue.syncOfflineOrders(replay, onSynced)).toEqual({ synced: 1, failed: 4 });
    expect(onSynced).toHaveBeenCalledWith(expect.objectContaining({ id: stored.id }), `A-${stored.id.slice(-3)}`);
    const byId = new Map(mirror().map((order) => [order.id, order]));
    expect(byId.has(stored.id)).toBe(false);
    expect(byId.get(pager.id)!.syncAttempts).toBe(0);
    expect(byId.get(rejected.id)).toMatchObject({ syncAttempts: 1, lastError: 'ORDER_SYNC_REJECTED', nextSyncAt: '2026-12-17T06:10:30.000Z' });
    expect(replay.mock.calls.map(([queued]) => queued.id)).toEqual([stored.id, pager.id, rejected.id]);

    replay.mockClear();
    await queue.syncOfflineOrders(replay, onSynced, { force: true });
    expect(replay.mock.calls.map(([queued]) => queued.id)).toEqual([pager.id, rejected.id, waiting.id]);
  });

  it('blocks an order the server refuses for good', async () => {
    const { queue } = newQueue();
    const order = entry();
    await queue.addOfflineOrder(order);
    await queue.syncOfflineOrders(replayBy({ [order.id]: { success: false, error: 'MENU_SOLD_OUT' } }), vi.fn());
    expect(mirror()[0]).toMatchObject({ syncState: 'manual_review', blockedReason: 'PERMANENT_BUSINESS_REJECTION', syncAttempts: 1 });
    expect(mirror()[0]!.blockedDetail).toContain('MENU_SOLD_OUT');
  });

  it('drops both prepaid orders of a customer whose account is gone, keeping them as evidence', async () => {
    const { queue, keepEvidence } = newQueue();
    const first = prepaidEntry();
    const second = prepaidEntry();
    const other = entry();
    for (const order of [first, second, other]) await queue.addOfflineOrder(order);
    const invalidated = vi.fn();
    window.addEventListener('pos:prepaid-account-invalidated', (event) => invalidated((event as CustomEvent).detail));
    const replay = replayBy({ [first.id]: { success: false, error: 'rpc failed', failure: { details: 'store_prepaid_customer_not_found' } } });
    expect(await queue.syncOfflineOrders(replay, vi.fn())).toEqual({ synced: 1, failed: 2 });
    expect(replay.mock.calls.map(([queued]) => queued.id)).toEqual([first.id, other.id]);
    expect(mirror()).toEqual([]);
    expect(keepEvidence.mock.calls.map(([state, queued]) => [state, queued.id])).toEqual([
      ['offline_prepaid_order_dropped', first.id],
      ['offline_prepaid_order_dropped', second.id],
    ]);
    expect(invalidated).toHaveBeenCalledWith({ userId: USER });
  });

  it('sends nothing while forced offline, and runs one sync at a time', async () => {
    const { queue } = newQueue();
    await queue.addOfflineOrder(entry());
    localStorage.setItem('pos_force_offline', '1');
    const replay = replayBy({});
    expect(await queue.syncOfflineOrders(replay, vi.fn())).toEqual({ synced: 0, failed: 1 });
    localStorage.removeItem('pos_force_offline');
    const [a, b] = [queue.syncOfflineOrders(replay, vi.fn()), queue.syncOfflineOrders(replay, vi.fn())];
    expect(a).toBe(b);
    expect(await a).toEqual({ synced: 1, failed: 0 });
    expect(replay).toHaveBeenCalledTimes(1);
  });

  it('syncs on "online" with force, and on the timer only what is due', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-12-17T06:10:00.000Z') });
    const { queue } = newQueue();
    const due = entry({}, { nextSyncAt: '2026-12-17T06:20:00.000Z' });
    await queue.addOfflineOrder(due);
    const replay = replayBy({ [due.id]: { success: false, error: 'PAGER_ASSIGNMENT_RETRY' } });
    queue.startOfflineSync(replay, vi.fn());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(replay).not.toHaveBeenCalled();
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(replay).toHaveBeenCalledTimes(1);
    queue.stopOfflineSync();
    expect(await queue.triggerOfflineSync()).toEqual({ synced: 0, failed: 0 });
  });
});

describe('the set-aside notice of a finished sale', () => {
  it.each([
    [{ success: true, offline: true }, 1, OFFLINE_REVIEW_NOTICE],
    [{ success: true, offline: true }, 0, null],
    [{ success: true, orderId: 'o-1' }, 3, null],
  ])('%j with %i set aside shows %j', (result, review, notice) => {
    expect(offlineSetAsideNotice(result, review)).toBe(notice);
  });
});
