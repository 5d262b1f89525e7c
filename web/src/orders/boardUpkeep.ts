// What the queue does by itself whenever the board or the store's choices
// change: the sound of an app order stops once it no longer waits, an order of
// a channel the store hides is completed in the database, and new app orders
// are accepted when the store has auto-accept on (a refusal is retried after
// 5 s).
import { isPlainObject } from '../rules/values';
import type { QueueAlerts } from './queueAlerts';
import type { QueueCalls } from './queueCalls';
import { orderKey, type QueueChannel, type QueueOrder } from './queueOrder';
import { findOrder, type OrderQueueState, type QueueBoard } from './queueState';
import type { StatusOptions } from './statusChanges';

export const AUTO_ACCEPT_RETRY_MS = 5_000;

/** Open orders of channels the store hides, not yet sent to completion. */
export const hiddenToComplete = (orders: readonly QueueOrder[], shown: readonly QueueChannel[], tried: ReadonlySet<string>): QueueOrder[] =>
  orders.filter((order) => order.status !== 'completed' && !shown.includes(order.channel) && !tried.has(order.id));

/** Pending app orders not yet auto-accepted, when the store auto-accepts and shows app orders. */
export function dueForAutoAccept(state: OrderQueueState, tried: ReadonlySet<string>): QueueOrder[] {
  if (!state.autoAcceptAppOrders || !state.managedChannels.includes('app')) return [];
  return state.orders.filter((order) => order.channel === 'app' && order.status === 'pending' && order.dbStatus === 'pending' && !tried.has(orderKey(order)));
}

export interface UpkeepParts {
  board: QueueBoard;
  calls: QueueCalls;
  alerts: QueueAlerts;
  updateStatus(orderId: string, status: 'pending', estimatedMinutes: number, options: StatusOptions): Promise<void>;
}

export class BoardUpkeep {
  /** Orders of hidden channels whose completion was sent, by shown number. */
  private readonly hiddenCompletionTried = new Set<string>();
  /** App orders whose auto-accept was sent and is not due for a retry, by key. */
  private readonly autoAcceptTried = new Set<string>();

  constructor(private readonly parts: UpkeepParts) {}

  /** The auto-accept choice changed (or the store): every pending app order is due again. */
  retryAutoAccepts(): void {
    this.autoAcceptTried.clear();
  }

  /** Runs after every change of the board's orders and of the store's choices. */
  run(): void {
    const { board, calls, alerts } = this.parts;
    const state = board.current();
    alerts.stopSoundsNoLongerDue(state.orders);
    if (!calls.storeId()) return;
    for (const order of hiddenToComplete(state.orders, state.managedChannels, this.hiddenCompletionTried)) {
      this.hiddenCompletionTried.add(order.id);
      void this.completeHidden(order);
    }
    if (!state.autoAcceptAppOrders || !state.managedChannels.includes('app')) return;
    const keys = new Set(state.orders.map(orderKey));
    for (const key of this.autoAcceptTried) if (!keys.has(key)) this.autoAcceptTried.delete(key);
    const due = dueForAutoAccept(state, this.autoAcceptTried);
    if (!due.length) return;
    for (const order of due) {
      this.autoAcceptTried.add(orderKey(order));
      void this.parts.updateStatus(order.id, 'pending', board.current().autoAcceptEstimatedMinutes, { silent: true });
    }
    setTimeout(() => {
      for (const order of due) {
        const current = findOrder(board.current(), order.id);
        if (current && current.dbStatus === 'pending') this.autoAcceptTried.delete(orderKey(current));
      }
      if (board.current().autoAcceptAppOrders) this.run();
    }, AUTO_ACCEPT_RETRY_MS);
  }

  private async completeHidden(order: QueueOrder): Promise<void> {
    try {
      const { data, error } = await this.parts.calls.sendStatus(order, 'completed', 0);
      if (error || !isPlainObject(data) || data.success !== true) throw new Error(error?.message ?? 'auto-complete 실패');
    } catch (error) {
      console.warn('[POS Queue] 숨긴 채널 자동완료 실패:', error);
      this.hiddenCompletionTried.delete(order.id);
    }
  }
}
