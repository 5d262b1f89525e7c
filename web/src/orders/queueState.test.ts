import type { OrderNotification } from '../alerts/orderNotifications';
import type { QueueOrder } from './queueOrder';
import {
  INITIAL_QUEUE_STATE,
  keepLocalNumbers,
  mergeSnapshot,
  queueTransition,
  survivesMarkers,
  type OrderQueueState,
  type QueueEffect,
  type QueueEvent,
} from './queueState';

const order = (id: string, fields: Partial<QueueOrder> = {}): QueueOrder => ({
  id,
  dbId: `db-${id}`,
  dbStatus: 'pending',
  channel: 'kiosk',
  pickupType: 'takeout',
  tableNumber: null,
  vibrationBellNumber: null,
  requestedPickupMinutes: 0,
  status: 'pending',
  items: [{ name: '라떼', qty: 1, options: '' }],
  totalAmount: 4500,
  payment: null,
  receiptSnapshot: null,
  postpayStampClaim: null,
  createdAt: 1_000,
  statusChangedAt: 1_000,
  ...fields,
});

const toast = (id: string, orderId = id): OrderNotification => ({ id, orderId, channel: 'app', items: [], createdAt: 0 });

/** Runs the events from `start`; answers the last state and every effect asked for on the way. */
function run(start: Partial<OrderQueueState>, events: QueueEvent[]) {
  let state: OrderQueueState = { ...INITIAL_QUEUE_STATE, ...start };
  const effects: QueueEffect[] = [];
  for (const event of events) {
    const step = queueTransition(state, event);
    state = step.state;
    effects.push(...step.effects);
  }
  return { state, effects };
}

const board = (state: OrderQueueState) => state.orders.map((entry) => `${entry.id}:${entry.dbStatus}:${entry.status}`);

describe('the board of the queue', () => {
  const a = order('A-1', { createdAt: 1_000 });
  const b = order('B-2', { createdAt: 2_000 });
  const readyB = order('B-2', { createdAt: 2_000, dbStatus: 'ready', status: 'completed' });

  it.each<{ name: string; start: QueueOrder[]; events: QueueEvent[]; shown: string[]; effects?: QueueEffect[] }>([
    { name: 'an order arrives: listed newest first', start: [a], events: [{ type: 'arrived', order: b }], shown: ['B-2:pending:pending', 'A-1:pending:pending'] },
    { name: 'an order that arrives twice is listed once', start: [a], events: [{ type: 'arrived', order: { ...a, totalAmount: 1 } }], shown: ['A-1:pending:pending'] },
    {
      name: 'accepted, then made ready',
      start: [a],
      events: [
        { type: 'accepted', orderId: 'A-1', estimatedMinutes: 10, changedAt: 5_000 },
        { type: 'ready', orderId: 'A-1', estimatedMinutes: 0, changedAt: 6_000 },
      ],
      shown: ['A-1:ready:completed'],
    },
    {
      name: 'an acceptance the database refused is undone',
      start: [a],
      events: [
        { type: 'accepted', orderId: 'A-1', estimatedMinutes: 10, changedAt: 5_000 },
        { type: 'acceptanceUndone', orderId: 'A-1', before: a, changedAt: 5_000 },
      ],
      shown: ['A-1:pending:pending'],
    },
    {
      name: 'an undo comes too late once something newer moved the order',
      start: [a],
      events: [
        { type: 'accepted', orderId: 'A-1', estimatedMinutes: 10, changedAt: 5_000 },
        { type: 'rowChanged', orderId: 'A-1', now: 7_000, change: { dbStatus: 'preparing', vibrationBellNumber: null, tableNumber: null, estimatedMinutes: undefined, rowUpdatedAt: 't2', orderLanguage: undefined } },
        { type: 'acceptanceUndone', orderId: 'A-1', before: a, changedAt: 5_000 },
      ],
      shown: ['A-1:preparing:pending'],
    },
    {
      name: 'a ready answer for an order closed meanwhile changes nothing',
      start: [order('A-1', { dbStatus: 'refunded', status: 'completed' })],
      events: [{ type: 'ready', orderId: 'A-1', estimatedMinutes: 0, changedAt: 6_000 }],
      shown: ['A-1:refunded:completed'],
    },
    { name: 'picked up: off the board', start: [a, readyB], events: [{ type: 'pickedUp', order: readyB }], shown: ['A-1:pending:pending'] },
    {
      name: 'a pickup put back returns to its place, not re-sorted',
      start: [a, readyB],
      events: [
        { type: 'pickedUp', order: readyB },
        { type: 'putBack', order: readyB, index: 1 },
      ],
      shown: ['A-1:pending:pending', 'B-2:ready:completed'],
    },
    {
      name: 'refunded: off the board, its alert stopped, no toast for a kiosk order',
      start: [a, b],
      events: [{ type: 'closed', order: b, cancellation: null }],
      shown: ['A-1:pending:pending'],
      effects: [{ kind: 'stopAlert', orderId: 'B-2' }],
    },
    { name: 'a deleted row leaves by database id or number', start: [a, b], events: [{ type: 'deleted', dbId: 'db-A-1', orderNumber: 'B-2' }], shown: [] },
    {
      name: 'read back closed after a pickup: every copy of the row leaves',
      start: [a, order('B-2', { dbId: 'db-A-1', createdAt: 2_000 })],
      events: [{ type: 'closedOnReadBack', orderId: 'Z-9', dbId: 'db-A-1' }],
      shown: [],
    },
  ])('$name', ({ start, events, shown, effects = [] }) => {
    const result = run({ orders: start }, events);
    expect(board(result.state)).toEqual(shown);
    expect(result.effects).toEqual(effects);
  });

  it('keeps the time of the last status change unless the status moves', () => {
    const change = { vibrationBellNumber: 7, tableNumber: '7', estimatedMinutes: undefined, rowUpdatedAt: 't2', orderLanguage: 'en' as const };
    const same = run({ orders: [a] }, [{ type: 'rowChanged', orderId: 'A-1', now: 9_000, change: { ...change, dbStatus: 'preparing' } }]).state.orders[0]!;
    const moved = run({ orders: [a] }, [{ type: 'rowChanged', orderId: 'A-1', now: 9_000, change: { ...change, dbStatus: 'ready' } }]).state.orders[0]!;
    expect(same).toMatchObject({ statusChangedAt: 1_000, vibrationBellNumber: 7, tableNumber: '7', rowUpdatedAt: 't2', orderLanguage: 'en' });
    expect(moved).toMatchObject({ status: 'completed', statusChangedAt: 9_000 });
  });

  it('shows a saved pager number on every copy of the order, by database or client order id', () => {
    const copies = [order('P-1', { dbId: undefined, clientOrderId: 'c-1' }), order('K-1', { dbId: 'c-1', createdAt: 500 }), b];
    const { state } = run({ orders: copies }, [{ type: 'pagerNumberSaved', orderId: 'c-1', number: 12 }]);
    expect(state.orders.map((entry) => [entry.id, entry.vibrationBellNumber])).toEqual([['B-2', null], ['P-1', 12], ['K-1', 12]]);
    const unknown = { ...INITIAL_QUEUE_STATE, orders: copies };
    expect(queueTransition(unknown, { type: 'pagerNumberSaved', orderId: 'nobody', number: 3 }).state).toBe(unknown);
  });
});

describe('toasts and notices', () => {
  const five = ['t5', 't4', 't3', 't2', 't1'].map((id) => toast(id));

  it.each<{ name: string; start: Partial<OrderQueueState>; events: QueueEvent[]; shown: string[]; overflow: number; effects: QueueEffect[] }>([
    { name: 'a new-order toast goes on top', start: {}, events: [{ type: 'newOrderToast', notification: toast('t1') }], shown: ['t1'], overflow: 0, effects: [] },
    {
      name: 'past five, the oldest drop out and are counted until shown long enough',
      start: { newOrderNotifications: five },
      events: [{ type: 'newOrderToast', notification: toast('t6') }],
      shown: ['t6', 't5', 't4', 't3', 't2'],
      overflow: 1,
      effects: [{ kind: 'expireOverflow', count: 1 }],
    },
    {
      name: 'the counted overflow goes once shown',
      start: { newOrderNotifications: five, overflowNewOrderCount: 2 },
      events: [{ type: 'overflowShown', count: 1 }, { type: 'overflowShown', count: 5 }],
      shown: ['t5', 't4', 't3', 't2', 't1'],
      overflow: 0,
      effects: [],
    },
    {
      name: 'a print notice goes on top without counting what falls off',
      start: { newOrderNotifications: five },
      events: [{ type: 'noticeAdded', notification: toast('print-fail') }],
      shown: ['print-fail', 't5', 't4', 't3', 't2'],
      overflow: 0,
      effects: [],
    },
    { name: 'a dismissed toast goes', start: { newOrderNotifications: five }, events: [{ type: 'toastDismissed', id: 't3' }], shown: ['t5', 't4', 't2', 't1'], overflow: 0, effects: [] },
  ])('$name', ({ start, events, shown, overflow, effects }) => {
    const result = run(start, events);
    expect(result.state.newOrderNotifications.map((entry) => entry.id)).toEqual(shown);
    expect(result.state.overflowNewOrderCount).toBe(overflow);
    expect(result.effects).toEqual(effects);
  });

  it('replaces the toasts of a cancelled app order by its cancellation toast, with a chime', () => {
    const app = order('A-7', { channel: 'app' });
    const cancellation: OrderNotification = { ...toast('cancel:s:db-A-7', 'A-7'), kind: 'cancellation' };
    const { state, effects } = run({ orders: [app], newOrderNotifications: [toast('A-7-1', 'A-7'), toast('K-1')] }, [{ type: 'closed', order: app, cancellation }]);
    expect(state.orders).toEqual([]);
    expect(state.newOrderNotifications.map((entry) => entry.id)).toEqual(['cancel:s:db-A-7', 'K-1']);
    expect(effects).toEqual([{ kind: 'stopAlert', orderId: 'A-7' }, { kind: 'chime' }]);
  });
});

describe('snapshots', () => {
  it.each([
    { name: 'no marks', pickup: undefined, closed: undefined, row: {}, survives: true },
    { name: 'closed in the database', pickup: undefined, closed: undefined, row: { dbStatus: 'completed' as const }, survives: false },
    { name: 'picked up here, row older', pickup: { expiresAt: 9, rowUpdatedAt: 't2', statusChangedAt: 0 }, closed: undefined, row: { rowUpdatedAt: 't1' }, survives: false },
    { name: 'picked up here, row newer', pickup: { expiresAt: 9, rowUpdatedAt: 't2', statusChangedAt: 0 }, closed: undefined, row: { rowUpdatedAt: 't3' }, survives: true },
    { name: 'closed here without a row time, row with one', pickup: undefined, closed: { expiresAt: 9, statusChangedAt: 5 }, row: { rowUpdatedAt: 't1' }, survives: true },
    { name: 'closed here, neither with a row time, changed before', pickup: undefined, closed: { expiresAt: 9, statusChangedAt: 5 }, row: { statusChangedAt: 4 }, survives: false },
  ])('a row comes back past the marks of this POS: $name', ({ pickup, closed, row, survives }) => {
    expect(survivesMarkers(order('K-1', row), pickup, closed)).toBe(survives);
  });

  it('keeps the number this POS shows for an order it took under its own, and tells what is settled', () => {
    const offline = order('OFF-1', { dbId: undefined, clientOrderId: 'c-off' });
    const lan = order('P-7', { dbId: undefined, clientOrderId: 'c-lan' });
    const rows = [
      order('K-10', { dbId: 'd10', clientOrderId: 'c-off', customerName: undefined }),
      order('K-11', { dbId: 'd11', clientOrderId: 'c-lan' }),
      order('K-12', { dbId: 'd12', clientOrderId: 'c-here' }),
      order('K-13', { dbId: 'd13' }),
    ];
    const local = keepLocalNumbers([{ ...offline, customerName: '김' }, lan], rows, new Set(['c-off']), new Set(['c-here', 'c-lan']));
    expect(local.incoming.map((entry) => [entry.id, entry.dbId, entry.customerName ?? null])).toEqual([
      ['OFF-1', 'd10', '김'],
      ['P-7', 'd11', null],
      ['K-12', 'd12', null],
      ['K-13', 'd13', null],
    ]);
    expect(local).toMatchObject({ reticket: ['OFF-1'], ticketed: ['c-off'], stored: ['c-here'], announced: ['d11', 'd12'] });
  });

  it('merges: the newer copy wins, names stay, and only recent, unconfirmed or newer local orders are kept', () => {
    const before = [
      order('K-1', { rowUpdatedAt: 't5', dbStatus: 'ready', customerName: '박' }),
      order('K-2', { rowUpdatedAt: 't1', customerPhone: '010-****-1234' }),
      order('P-3', { dbId: undefined, createdAt: 95_000 }),
      order('P-4', { dbId: undefined, createdAt: 80_000 }),
      order('L-5', { dbId: undefined, createdAt: 0, unconfirmed: true }),
      order('K-6', { createdAt: 0 }),
      order('K-7', { createdAt: 0 }),
    ];
    const incoming = [order('K-1', { rowUpdatedAt: 't2' }), order('K-2', { rowUpdatedAt: 't3' })];
    const { orders, kept } = mergeSnapshot(before, incoming, new Set(['db-K-6']), 100_000);
    expect(orders.map((entry) => [entry.id, entry.dbStatus, entry.rowUpdatedAt ?? null, entry.customerName ?? entry.customerPhone ?? null])).toEqual([
      ['K-1', 'ready', 't5', '박'],
      ['K-2', 'pending', 't3', '010-****-1234'],
      ['P-3', 'pending', null, null],
      ['L-5', 'pending', null, null],
      ['K-6', 'pending', null, null],
    ]);
    expect(kept.map((entry) => entry.id)).toEqual(['P-3', 'L-5', 'K-6']);
  });
});
