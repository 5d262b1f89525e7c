// The order queue's board as every staff screen sees it, and the moves
// between its states: an order arrives, is accepted, made ready, picked up,
// cancelled or refunded; a new-order toast or a notice is added. Each move is
// one pure function of (state, event) that answers the next state and the
// effects it asks for (an alert stopped, a chime, a toast count to expire);
// the queue (orderQueue.ts) runs those effects and feeds the events in.
import type { OrderNotification } from '../alerts/orderNotifications';
import { CLOSED_STATUSES, QUEUE_CHANNELS, orderKey, queueStatusOf, type DbStatus, type QueueChannel, type QueueOrder } from './queueOrder';

export const NOTIFICATIONS_MAX = 5;
/** A local order the snapshot does not carry yet stays on the board this long after it was taken. */
export const RECENT_LOCAL_ORDER_MS = 10_000;

export interface OrderQueueState {
  orders: QueueOrder[];
  newOrderNotifications: OrderNotification[];
  overflowNewOrderCount: number;
  managedChannels: QueueChannel[];
  autoAcceptAppOrders: boolean;
  autoAcceptEstimatedMinutes: number;
  operatorReauthRequired: boolean;
}

export const INITIAL_QUEUE_STATE: OrderQueueState = {
  orders: [],
  newOrderNotifications: [],
  overflowNewOrderCount: 0,
  managedChannels: [...QUEUE_CHANNELS],
  autoAcceptAppOrders: false,
  autoAcceptEstimatedMinutes: 10,
  operatorReauthRequired: false,
};

export type QueueEvent =
  /** An order arrives (counter, realtime, LAN): listed unless it is already. */
  | { type: 'arrived'; order: QueueOrder }
  /** The board as the merged snapshot gives it. */
  | { type: 'snapshotTaken'; orders: QueueOrder[] }
  /** Accepted here, shown before the database answers. */
  | { type: 'accepted'; orderId: string; estimatedMinutes: number | undefined; changedAt: number }
  /** The database refused the acceptance: the order as it was, unless something newer moved it. */
  | { type: 'acceptanceUndone'; orderId: string; before: QueueOrder; changedAt: number }
  /** Made ready here and confirmed by the database. */
  | { type: 'ready'; orderId: string; estimatedMinutes: number | undefined; changedAt: number }
  /** A change of the order's row seen by realtime, the order still open. */
  | { type: 'rowChanged'; orderId: string; change: RowChange; now: number }
  /** Some other fields of one listed order (read back, merged with its database copy, customer found). */
  | { type: 'orderUpdated'; orderId: string; update: (order: QueueOrder) => QueueOrder }
  /** Handed over to the customer: off the board. */
  | { type: 'pickedUp'; order: QueueOrder }
  /** Read back closed after a pickup the database seemed to refuse: off the board, with every copy of its row. */
  | { type: 'closedOnReadBack'; orderId: string; dbId: string | undefined }
  /** A pickup the database did not take: back at its place. */
  | { type: 'putBack'; order: QueueOrder; index: number }
  /** Cancelled or refunded: off the board, with the cancellation toast when one is due. */
  | { type: 'closed'; order: QueueOrder; cancellation: OrderNotification | null }
  /** Its row deleted from the database. */
  | { type: 'deleted'; dbId: string; orderNumber: unknown }
  /** A pager number saved for an order, by database or client order id. */
  | { type: 'pagerNumberSaved'; orderId: string; number: number }
  /** The toast of an order new to this POS; more than fit are counted for a while. */
  | { type: 'newOrderToast'; notification: OrderNotification }
  /** The counted overflow has been shown long enough. */
  | { type: 'overflowShown'; count: number }
  /** A notice about an order (a ticket not printed). */
  | { type: 'noticeAdded'; notification: OrderNotification }
  | { type: 'toastDismissed'; id: string }
  | { type: 'channelsSet'; channels: QueueChannel[] }
  | { type: 'autoAcceptSet'; on: boolean; minutes: number }
  | { type: 'operatorReauth'; required: boolean };

/** What a realtime change of an open order's row tells. */
export interface RowChange {
  dbStatus: DbStatus;
  vibrationBellNumber: number | null;
  tableNumber: string | null;
  estimatedMinutes: number | undefined;
  rowUpdatedAt: string | undefined;
  orderLanguage: QueueOrder['orderLanguage'];
}

export type QueueEffect =
  | { kind: 'stopAlert'; orderId: string }
  | { kind: 'chime' }
  /** After the overflow has been shown, `overflowShown` with this count. */
  | { kind: 'expireOverflow'; count: number };

export interface QueueStep {
  state: OrderQueueState;
  effects: QueueEffect[];
}

/** The board as the queue's parts reach it: its current state, and the one way to move it. */
export interface QueueBoard {
  current(): OrderQueueState;
  dispatch(event: QueueEvent): void;
}

/** A listed order by its shown number. */
export const findOrder = (state: OrderQueueState, orderId: string): QueueOrder | undefined => state.orders.find((order) => order.id === orderId);

export const isClosedStatus = (dbStatus: string) => CLOSED_STATUSES.includes(dbStatus);

// A stable sort keeps equal creation times in merge order.
const sorted = (orders: QueueOrder[]) => [...orders].sort((a, b) => b.createdAt - a.createdAt);
const withOrders = (state: OrderQueueState, orders: QueueOrder[]): OrderQueueState => ({ ...state, orders: sorted(orders) });
const mapOrder = (state: OrderQueueState, orderId: string, change: (order: QueueOrder) => QueueOrder) =>
  withOrders(state, state.orders.map((order) => (order.id === orderId ? change(order) : order)));
const only = (state: OrderQueueState, effects: QueueEffect[] = []): QueueStep => ({ state, effects });

/** The next state of the board and the effects the move asks for. */
export function queueTransition(state: OrderQueueState, event: QueueEvent): QueueStep {
  switch (event.type) {
    case 'arrived':
      if (state.orders.some((order) => order.id === event.order.id)) return only(state);
      return only(withOrders(state, [event.order, ...state.orders]));
    case 'snapshotTaken':
      return only(withOrders(state, event.orders));
    case 'accepted':
      return only(
        mapOrder(state, event.orderId, (order) => ({
          ...order,
          status: 'pending',
          dbStatus: 'accepted',
          estimatedMinutes: event.estimatedMinutes,
          statusChangedAt: event.changedAt,
        })),
      );
    case 'acceptanceUndone': {
      const current = state.orders.find((order) => order.id === event.orderId);
      if (!current || current.dbStatus !== 'accepted' || current.statusChangedAt !== event.changedAt) return only(state);
      const { before } = event;
      return only(
        mapOrder(state, event.orderId, () => ({
          ...current,
          status: before.status,
          dbStatus: before.dbStatus,
          estimatedMinutes: before.estimatedMinutes,
          statusChangedAt: before.statusChangedAt,
        })),
      );
    }
    case 'ready': {
      const current = state.orders.find((order) => order.id === event.orderId);
      if (!current || isClosedStatus(current.dbStatus)) return only(state);
      return only(
        mapOrder(state, event.orderId, (order) => ({
          ...order,
          status: 'completed',
          dbStatus: 'ready',
          estimatedMinutes: event.estimatedMinutes,
          statusChangedAt: event.changedAt,
        })),
      );
    }
    case 'rowChanged': {
      const { change } = event;
      const status = queueStatusOf(change.dbStatus);
      return only(
        mapOrder(state, event.orderId, (order) => ({
          ...order,
          status,
          dbStatus: change.dbStatus,
          vibrationBellNumber: change.vibrationBellNumber ?? order.vibrationBellNumber,
          tableNumber: change.tableNumber,
          estimatedMinutes: change.estimatedMinutes ?? order.estimatedMinutes,
          statusChangedAt: status !== order.status ? event.now : order.statusChangedAt,
          rowUpdatedAt: change.rowUpdatedAt ?? order.rowUpdatedAt,
          orderLanguage: change.orderLanguage ?? order.orderLanguage,
        })),
      );
    }
    case 'orderUpdated':
      return only(mapOrder(state, event.orderId, event.update));
    case 'pickedUp':
      return only(withOrders(state, state.orders.filter((order) => order !== event.order)));
    case 'closedOnReadBack':
      return only(withOrders(state, state.orders.filter((order) => order.id !== event.orderId && order.dbId !== event.dbId)));
    case 'putBack': {
      // Back at the place it left, not re-sorted: the staff find it where it was.
      if (state.orders.some((order) => order.id === event.order.id)) return only(state);
      const orders = [...state.orders];
      orders.splice(Math.min(event.index, orders.length), 0, event.order);
      return only({ ...state, orders });
    }
    case 'closed': {
      const orderId = event.order.id;
      const next = withOrders(state, state.orders.filter((order) => order !== event.order));
      const effects: QueueEffect[] = [{ kind: 'stopAlert', orderId }];
      if (!event.cancellation) return only(next, effects);
      const notifications = [event.cancellation, ...next.newOrderNotifications.filter((entry) => entry.orderId !== orderId)];
      return only({ ...next, newOrderNotifications: notifications.slice(0, NOTIFICATIONS_MAX) }, [...effects, { kind: 'chime' }]);
    }
    case 'deleted':
      return only(withOrders(state, state.orders.filter((order) => order.dbId !== event.dbId && order.id !== event.orderNumber)));
    case 'pagerNumberSaved': {
      const holds = (order: QueueOrder) => order.dbId === event.orderId || order.clientOrderId === event.orderId;
      if (!state.orders.some(holds)) return only(state);
      return only(
        withOrders(
          state,
          state.orders.map((order) => (holds(order) ? { ...order, vibrationBellNumber: event.number, tableNumber: String(event.number) } : order)),
        ),
      );
    }
    case 'newOrderToast': {
      const list = [event.notification, ...state.newOrderNotifications];
      const overflow = Math.max(0, list.length - NOTIFICATIONS_MAX);
      const next = { ...state, newOrderNotifications: list.slice(0, NOTIFICATIONS_MAX), overflowNewOrderCount: state.overflowNewOrderCount + overflow };
      return only(next, overflow > 0 ? [{ kind: 'expireOverflow', count: overflow }] : []);
    }
    case 'overflowShown':
      return only({ ...state, overflowNewOrderCount: Math.max(0, state.overflowNewOrderCount - event.count) });
    case 'noticeAdded':
      return only({ ...state, newOrderNotifications: [event.notification, ...state.newOrderNotifications].slice(0, NOTIFICATIONS_MAX) });
    case 'toastDismissed':
      return only({ ...state, newOrderNotifications: state.newOrderNotifications.filter((entry) => entry.id !== event.id) });
    case 'channelsSet':
      return only({ ...state, managedChannels: event.channels });
    case 'autoAcceptSet':
      return only({ ...state, autoAcceptAppOrders: event.on, autoAcceptEstimatedMinutes: event.minutes });
    case 'operatorReauth':
      return only({ ...state, operatorReauthRequired: event.required });
  }
}

/** The channels of a stored list that the queue knows, in the queue's order. */
export const knownChannels = (list: readonly unknown[]): QueueChannel[] => QUEUE_CHANNELS.filter((channel) => list.includes(channel));

// ---------------------------------------------------------------- snapshots

/** Where the database's copy of an order was last seen, so that an older copy cannot undo it. */
export interface Marker {
  expiresAt: number;
  rowUpdatedAt?: string;
  statusChangedAt: number;
}

/** Is `order` newer than the marker: by row time where both have one, else whoever has one, else the change time. */
export function newerThanMarker(order: QueueOrder, marker: Marker): boolean {
  if (order.rowUpdatedAt && marker.rowUpdatedAt) return order.rowUpdatedAt > marker.rowUpdatedAt;
  if (order.rowUpdatedAt || marker.rowUpdatedAt) return Boolean(order.rowUpdatedAt);
  return order.statusChangedAt > marker.statusChangedAt;
}

/** An order picked up or closed here comes back from a snapshot only when it is open and newer than both marks. */
export const survivesMarkers = (order: QueueOrder, pickup: Marker | undefined, closed: Marker | undefined): boolean =>
  !isClosedStatus(order.dbStatus) && (!pickup || newerThanMarker(order, pickup)) && (!closed || newerThanMarker(order, closed));

/** What the snapshot's rows make of orders that this POS took under a number of its own. */
export interface LocalNumbers {
  /** The rows, each under the number this POS already shows for it. */
  incoming: QueueOrder[];
  /** Offline counter orders whose failed ticket is now due, by their shown number. */
  reticket: string[];
  /** Keys of orders to count as announced and ticketed. */
  announced: string[];
  /** Client order ids of offline counter orders no longer waiting for their ticket. */
  ticketed: string[];
  /** Client order ids accepted here that the database now holds. */
  stored: string[];
}

/**
 * Gives each snapshot row the number this POS shows for the same client
 * order (an order taken here offline or from the LAN under another number),
 * and tells which of them are now ticketed, announced or settled.
 */
export function keepLocalNumbers(
  before: readonly QueueOrder[],
  rows: readonly QueueOrder[],
  offlineTicketPending: ReadonlySet<string>,
  acceptedHere: ReadonlySet<string>,
): LocalNumbers {
  const beforeIds = new Set(before.map((order) => order.id));
  const pending = new Set(offlineTicketPending);
  const accepted = new Set(acceptedHere);
  const result: LocalNumbers = { incoming: [], reticket: [], announced: [], ticketed: [], stored: [] };
  for (const row of rows) {
    if (!row.clientOrderId) {
      result.incoming.push(row);
      continue;
    }
    const local = before.find((order) => order.clientOrderId === row.clientOrderId && order.id !== row.id);
    if (local) {
      if (pending.delete(row.clientOrderId)) {
        result.ticketed.push(row.clientOrderId);
        result.reticket.push(local.id);
      } else {
        result.announced.push(orderKey(row));
      }
      result.incoming.push({
        ...row,
        id: local.id,
        payment: row.payment ?? local.payment,
        customerName: row.customerName ?? local.customerName,
        customerPhone: row.customerPhone ?? local.customerPhone,
      });
      continue;
    }
    if (!beforeIds.has(row.id) && accepted.delete(row.clientOrderId)) {
      result.stored.push(row.clientOrderId);
      result.announced.push(orderKey(row));
    }
    result.incoming.push(row);
  }
  return result;
}

/**
 * The board after a snapshot: each row, or the listed copy when that is
 * newer, with the names and phones the row lacks; plus the listed orders the
 * snapshot does not carry that must stay (a newer row seen by realtime, an
 * unconfirmed LAN order, a local order taken in the last 10 s).
 */
export function mergeSnapshot(
  before: readonly QueueOrder[],
  incoming: readonly QueueOrder[],
  staleKeys: ReadonlySet<string>,
  now: number,
): { orders: QueueOrder[]; kept: QueueOrder[] } {
  const next = incoming.map((row) => {
    const existing = before.find((order) => order.id === row.id || (order.dbId && order.dbId === row.dbId));
    if (!existing) return row;
    if (existing.rowUpdatedAt && row.rowUpdatedAt && existing.rowUpdatedAt > row.rowUpdatedAt) return existing;
    return { ...row, customerName: row.customerName ?? existing.customerName, customerPhone: row.customerPhone ?? existing.customerPhone };
  });
  const kept = before.filter(
    (order) =>
      !next.some((row) => row.id === order.id || (order.dbId && row.dbId === order.dbId)) &&
      (staleKeys.has(orderKey(order)) || order.unconfirmed || now - order.createdAt < RECENT_LOCAL_ORDER_MS),
  );
  return { orders: [...next, ...kept], kept };
}
