// Orders and parts for the tests of the queue's parts: a listed order with
// every field set, a board that moves by the real transition, calls to a
// fake database and alerts that only record the sounds.
import { QueueAlerts } from './queueAlerts';
import { QueueCalls, type Rpc } from './queueCalls';
import { INITIAL_QUEUE_STATE, queueTransition, type OrderQueueState, type QueueBoard, type QueueEvent } from './queueState';
import type { QueueOrder } from './queueOrder';

export const TEST_STORE = '5b1c0de0-0000-4000-8000-000000000001';

export const testOrder = (id: string, fields: Partial<QueueOrder> = {}): QueueOrder => ({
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

/** A board on the real transition, with every event it was sent. */
export function testBoard(start: Partial<OrderQueueState> = {}): QueueBoard & { events: QueueEvent[]; shown(): string[] } {
  let state: OrderQueueState = { ...INITIAL_QUEUE_STATE, ...start };
  const events: QueueEvent[] = [];
  return {
    events,
    current: () => state,
    dispatch: (event) => {
      events.push(event);
      state = queueTransition(state, event).state;
    },
    shown: () => state.orders.map((order) => `${order.id}:${order.dbStatus}`),
  };
}

export const testCalls = (rpc: Rpc) =>
  new QueueCalls(rpc, () => ({ storeId: TEST_STORE, deviceOrderToken: 'dot', operatorToken: 'op', deviceId: 'dev', staffId: 'staff' }));

/** Alerts whose app order sounds are the set `playing`; spoken and pushed announcements go nowhere. */
export function testAlerts() {
  const playing = new Set<string>();
  const sounds = {
    start: (orderId: string) => void playing.add(orderId),
    stop: (orderId: string) => void playing.delete(orderId),
    running: () => [...playing],
    stopAll: () => playing.clear(),
  };
  const announcements = {
    speak: () => undefined,
    invokeFunction: async () => ({ data: { ok: true }, error: null }),
    sleep: async () => undefined,
    storeId: () => TEST_STORE,
    pushFields: () => ({}),
    closedHere: () => false,
  };
  return { alerts: new QueueAlerts(announcements, sounds), playing };
}
