// Orders that other devices of the store announce on the LAN bus
// ("order_created"): the envelope checked, the claim checked against the
// database where it can be, and the answer ("order_created_ack") built.
// Whether and how the order is accepted is the queue's.
import type { LanBusEnvelope } from '../lanBus/envelope';
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';
import { queueOrderFromLan, queueOrderFromRow, type QueueOrder } from './queueOrder';

/** The largest LAN envelope payload the queue reads, in characters of JSON. */
export const LAN_PAYLOAD_MAX_CHARS = 64 * 1024;

/** The payload of an "order_created" message meant for this store, or null for one to ignore. */
export function lanOrderPayload(message: LanBusEnvelope, storeId: string | null): Record<string, unknown> | null {
  if (message.storeId && storeId && message.storeId !== storeId) return null;
  const payload = message.payload;
  if (!isPlainObject(payload) || typeof payload.clientOrderId !== 'string' || !payload.clientOrderId) return null;
  let size = 0;
  try {
    size = JSON.stringify(payload).length;
  } catch {
    return null;
  }
  if (size > LAN_PAYLOAD_MAX_CHARS) return null;
  if (typeof payload.storeId === 'string' && storeId && payload.storeId !== storeId) return null;
  return payload;
}

/** The "order_created_ack" answer to a payload. */
export const lanAck = (payload: Record<string, unknown>, accepted: boolean, detail: string) => ({
  clientOrderId: payload.clientOrderId,
  orderNumber: payload.orderNumber,
  accepted,
  acknowledgedAt: new Date().toISOString(),
  detail,
});

export interface LanCheckDeps {
  isOnline(): boolean;
  storeId: string | null;
  /** The stored order of a client order id, or null; throws when the database cannot be asked. */
  readByClientOrderId(clientOrderId: string): Promise<Record<string, unknown> | null>;
  /** The stored copy's row time, so that an older copy cannot undo it. */
  rowSeen(order: QueueOrder): void;
}

/**
 * The LAN order as the queue takes it, or the refusal. A message is only a
 * claim of another device: while the database can be asked, a stored order
 * must have the same total, and its stored lines are what the kitchen
 * ticket shows; an order not stored yet, or any order while offline, is
 * the message alone.
 */
export async function checkedLanOrder(payload: Record<string, unknown>, deps: LanCheckDeps): Promise<QueueOrder | string> {
  const order = queueOrderFromLan(payload);
  if (!order) return 'INVALID_ORDER_PAYLOAD';
  if (!deps.isOnline() || !deps.storeId || !isUuid(order.clientOrderId)) return order;
  let row: Record<string, unknown> | null;
  try {
    row = await deps.readByClientOrderId(order.clientOrderId!);
  } catch {
    return order;
  }
  // Not stored yet: the kiosk may have lost the internet but not the LAN. A
  // paid order is never refused for that; it is shown marked until the
  // database has it (snapshot or realtime row of the same client order id).
  if (!row) return { ...order, unconfirmed: true };
  const stored = queueOrderFromRow(row);
  if (stored.totalAmount !== order.totalAmount) return 'ORDER_MISMATCH_IN_DATABASE';
  deps.rowSeen(stored);
  return { ...stored, id: order.id, statusChangedAt: order.statusChangedAt };
}
