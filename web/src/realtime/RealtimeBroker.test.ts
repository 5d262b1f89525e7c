import { createFakeDb, type FakeDb } from '../testkit/fakeDb';
import { flushPromises, useFakeClock, type FakeClock } from '../testkit/fakeClock';
import { RealtimeBroker } from './RealtimeBroker';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const CHANNEL = `store:${STORE}:bus`;
const ORDERS = { table: 'orders', event: '*' as const, filter: `store_id=eq.${STORE}` };

let db: FakeDb;
let clock: FakeClock;
let broker: RealtimeBroker;

beforeEach(() => {
  clock = useFakeClock();
  db = createFakeDb();
  broker = new RealtimeBroker({ supabase: db.client });
});
afterEach(() => broker.dispose());

const built = () => db.channels.filter((channel) => channel.name === CHANNEL);

it('builds one channel 250 ms after the last of a burst of registrations', async () => {
  broker.setStoreId(STORE);
  for (let index = 0; index < 10; index += 1) {
    if (index > 0) await clock.advance(10);
    broker.onPostgresChange({ table: `table_${index}` }, () => undefined);
  }
  await clock.advance(249);
  expect(built()).toHaveLength(0);
  await clock.advance(1);
  expect(built()).toHaveLength(1);
  expect(built()[0]!.changeBindings).toHaveLength(10);
  expect(built()[0]!.changeBindings[0]!.filter).toEqual({ event: '*', schema: 'public', table: 'table_0' });
});

it('joins the store\'s topic as a private channel', async () => {
  broker.setStoreId(STORE);
  broker.onBroadcast('order-recall', () => undefined);
  await clock.advance(250);
  expect(built()).toHaveLength(1);
  expect(built()[0]!.options).toMatchObject({ config: { private: true } });
});

it('keeps the channel when a listener is replaced by one of the same key within the debounce', async () => {
  broker.setStoreId(STORE);
  const remove = broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  remove();
  broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  expect(built()).toHaveLength(1);
  expect(built()[0]!.removed).toBe(false);
});

it('gives every matching change once to each listener of the key, and broadcasts by event', async () => {
  broker.setStoreId(STORE);
  const first = vi.fn();
  const second = vi.fn();
  const recalls = vi.fn();
  broker.onPostgresChange(ORDERS, first);
  broker.onPostgresChange(ORDERS, second);
  broker.onBroadcast('order-recall', recalls);
  await clock.advance(250);
  expect(built()[0]!.changeBindings).toHaveLength(1);
  db.emitChange('orders', 'INSERT', { new: { id: 'o1', store_id: STORE } });
  db.emitBroadcast(CHANNEL, 'order-recall', { orderNumber: 'A-12', orderLanguage: 'ko' });
  expect(first).toHaveBeenCalledTimes(1);
  expect(second).toHaveBeenCalledTimes(1);
  expect(first.mock.calls[0]![0]).toMatchObject({ eventType: 'INSERT', new: { id: 'o1' }, table: 'orders' });
  expect(recalls).toHaveBeenCalledWith(expect.objectContaining({ payload: { orderNumber: 'A-12', orderLanguage: 'ko' } }));
});

it('removes the channel when the store goes and builds none without one', async () => {
  broker.setStoreId(STORE);
  broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  broker.setStoreId(null);
  await clock.advance(250);
  expect(built()[0]!.removed).toBe(true);
  expect(db.channels).toHaveLength(1);
});

it('retries a failing channel after 1, 2, 4, 8, 15, 30, 30 s and starts again at 1 s after a success', async () => {
  broker.setStoreId(STORE);
  broker.onPostgresChange(ORDERS, () => undefined);
  db.autoSubscribe = false;
  await clock.advance(250);
  const waits: number[] = [];
  for (let drop = 0; drop < 7; drop += 1) {
    const attempts = db.channels.length;
    db.channels.at(-1)!.setStatus('CHANNEL_ERROR');
    let waited = 0;
    while (db.channels.length === attempts) {
      await clock.advance(500);
      waited += 500;
    }
    waits.push(waited);
  }
  expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 15_000, 30_000, 30_000]);
  db.channels.at(-1)!.setStatus('SUBSCRIBED');
  db.channels.at(-1)!.setStatus('TIMED_OUT');
  const attempts = db.channels.length;
  await clock.advance(999);
  expect(db.channels).toHaveLength(attempts);
  await clock.advance(1);
  expect(db.channels).toHaveLength(attempts + 1);
});

it.each(['CHANNEL_ERROR', 'TIMED_OUT'] as const)(
  'rebuilds on a fresh channel after %s, whose changes and broadcasts reach each listener once',
  async (drop) => {
    broker.setStoreId(STORE);
    const changes = vi.fn();
    const recalls = vi.fn();
    broker.onPostgresChange(ORDERS, changes);
    broker.onBroadcast('order-recall', recalls);
    await clock.advance(250);
    const dropped = built()[0]!;
    dropped.setStatus(drop);
    await clock.advance(1_000);
    await flushPromises();
    expect(built()).toHaveLength(2);
    expect(dropped.removed).toBe(true);
    expect(built()[1]!.changeBindings).toHaveLength(1);
    expect(built()[1]!.broadcastBindings).toHaveLength(1);
    db.emitChange('orders', 'INSERT', { new: { id: 'o1', store_id: STORE } });
    db.emitBroadcast(CHANNEL, 'order-recall', { orderNumber: 'A-12', orderLanguage: 'ko' });
    expect(changes).toHaveBeenCalledTimes(1);
    expect(recalls).toHaveBeenCalledTimes(1);
  },
);

it('tells reconnect listeners after a drop and recovery only, even when one of them fails', async () => {
  broker.setStoreId(STORE);
  const failing = vi.fn(() => {
    throw new Error('catch-up failed');
  });
  const catchUp = vi.fn();
  broker.onReconnect(failing);
  broker.onReconnect(catchUp);
  broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  await flushPromises();
  expect(catchUp).not.toHaveBeenCalled();
  db.channels.at(-1)!.setStatus('CLOSED');
  await clock.advance(1_000);
  await flushPromises();
  expect(failing).toHaveBeenCalledTimes(1);
  expect(catchUp).toHaveBeenCalledTimes(1);
  broker.onBroadcast('pager-input-completed', () => undefined);
  await clock.advance(250);
  await flushPromises();
  expect(catchUp).toHaveBeenCalledTimes(1);
});

it('rebuilds once after a token refresh with the same listeners', async () => {
  broker.setStoreId(STORE);
  broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  db.emitAuth('TOKEN_REFRESHED');
  await clock.advance(249);
  expect(built()).toHaveLength(1);
  await clock.advance(1);
  expect(built()).toHaveLength(2);
  expect(built()[0]!.removed).toBe(true);
});

it('ignores the reports of a replaced channel and ends everything on dispose', async () => {
  broker.setStoreId(STORE);
  broker.onPostgresChange(ORDERS, () => undefined);
  await clock.advance(250);
  const first = built()[0]!;
  broker.onPostgresChange({ table: 'staff_calls' }, () => undefined);
  await clock.advance(250);
  first.setStatus('CHANNEL_ERROR');
  await clock.advance(30_000);
  expect(built()).toHaveLength(2);
  broker.dispose();
  expect(built()[1]!.removed).toBe(true);
  db.emitAuth('SIGNED_IN');
  await clock.advance(30_000);
  expect(built()).toHaveLength(2);
});
