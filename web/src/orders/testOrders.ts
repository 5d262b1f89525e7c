// Orders and parts for the tests of the queue's parts: a listed order with
// every field set, and a board that moves by the real transition.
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
