// Status changes of listed orders: an acceptance, a ready or a pickup is sent
// to the database one at a time per order, shown at once (a pickup takes the
// order off the board) and undone or read back when the database refuses it.
// What is asked of an order meanwhile waits behind the running change (one
// status, or the pickup) and runs when it ends. Every change, and every refund
// or cancellation run through `guard`, is counted, so that a snapshot that
// left before it ended is not applied over it.
import { isPlainObject } from '../rules/values';
import type { OrderMarkers } from './orderMarkers';
import type { QueueAlerts } from './queueAlerts';
import { errorText, type QueueCalls } from './queueCalls';
import { orderKey, queueOrderFromRow, type QueueOrder } from './queueOrder';
import { findOrder, isClosedStatus as isClosed, type QueueBoard } from './queueState';
import type { SeenOrders } from './seenOrders';

export const STATUS_CHANGE_RUNNING_TEXT = '주문 상태 변경이 끝난 뒤 다시 시도해 주세요.';

export interface StatusOptions {
  silent?: boolean;
}

/** What is asked of an order: a status from the board (accepted as 'pending', ready as 'completed'), or its pickup. */
export type StatusRequest =
  | { kind: 'status'; status: 'pending' | 'completed'; estimatedMinutes?: number; options?: StatusOptions }
  | { kind: 'pickup' };

/** A change being sent, and what waits behind it. */
export interface Mutation {
  seq: number;
  kind: 'status' | 'pickup';
  target: 'accepted' | 'ready' | 'completed';
  queuedStatus?: { status: 'pending' | 'completed'; estimatedMinutes?: number; options?: StatusOptions };
  queuedPickup?: boolean;
}

/**
 * The running change with `request` waiting behind it, as far as it may wait
 * there: a pickup replaces whatever status waits; nothing waits behind a
 * pickup; a status waits behind an acceptance, but behind a ready (or a ready
 * already waiting) only another ready does.
 */
export function queueBehind(running: Mutation, request: StatusRequest): Mutation {
  if (request.kind === 'pickup') return running.kind === 'status' ? { ...running, queuedStatus: undefined, queuedPickup: true } : running;
  if (running.queuedPickup) return { ...running, queuedStatus: undefined };
  const mayWait =
    running.kind === 'status' && ((running.target !== 'ready' && running.queuedStatus?.status !== 'completed') || request.status === 'completed');
  if (!mayWait) return running;
  return { ...running, queuedStatus: { status: request.status, estimatedMinutes: request.estimatedMinutes, options: request.options } };
}

/** What runs after a change ended: the pickup or the status that waited behind it. */
export function followUp(mutation: Mutation): StatusRequest | null {
  if (mutation.queuedPickup) return { kind: 'pickup' };
  if (mutation.queuedStatus) return { kind: 'status', ...mutation.queuedStatus };
  return null;
}

/** The changes in flight, by shown order number, and the count that tells a snapshot it is outdated. */
export class StatusMutations {
  private readonly running = new Map<string, Mutation>();
  private lastSeq = 0;
  /** Rises when a change or a guarded reversal starts and when it ends. */
  private changes = 0;
  private refundInFlight: () => boolean = () => false;

  isRunning(orderId: string): boolean {
    return this.running.has(orderId);
  }

  isCurrent(orderId: string, seq: number): boolean {
    return this.running.get(orderId)?.seq === seq;
  }

  /** Lets `request` wait behind the change of the order: 'idle' when none runs, else whether it now waits. */
  queue(orderId: string, request: StatusRequest): 'idle' | 'waits' | 'dropped' {
    const running = this.running.get(orderId);
    if (!running) return 'idle';
    const next = queueBehind(running, request);
    this.running.set(orderId, next);
    const waits = next !== running && (request.kind === 'pickup' ? next.queuedPickup : next.queuedStatus !== undefined);
    return waits ? 'waits' : 'dropped';
  }

  /** A change of the order starts; its sequence number ends it. */
  begin(orderId: string, kind: Mutation['kind'], target: Mutation['target']): number {
    const seq = ++this.lastSeq;
    this.running.set(orderId, { seq, kind, target });
    this.changes += 1;
    return seq;
  }

  /** The change ended; answers what waited behind it, unless a later change replaced it. */
  end(orderId: string, seq: number): StatusRequest | null {
    this.changes += 1;
    const mutation = this.running.get(orderId);
    if (!mutation || mutation.seq !== seq) return null;
    this.running.delete(orderId);
    return followUp(mutation);
  }

  /** Runs a refund or cancellation of the order unless a change of it is being sent; counted like a change. */
  async guard<T>(orderId: string, run: () => Promise<T>): Promise<T | { success: false; error: string }> {
    if (this.running.has(orderId)) return { success: false, error: STATUS_CHANGE_RUNNING_TEXT };
    this.changes += 1;
    try {
      return await run();
    } finally {
      this.changes += 1;
    }
  }

  /** Tells how to know that a refund or cancellation is under way. */
  watchRefunds(inFlight: () => boolean): void {
    this.refundInFlight = inFlight;
  }

  /** The count a snapshot request takes along when it leaves. */
  mark(): number {
    return this.changes;
  }

  /** Why a snapshot that left at `mark` may not be applied now, or null when it may. */
  snapshotRefusal(mark: number): string | null {
    if (this.changes !== mark || this.running.size > 0) return 'stale queue snapshot discarded after order mutation';
    // A refund under way changes the order's row; its snapshot may be half old.
    if (this.refundInFlight()) return 'queue snapshot discarded while a refund is in flight';
    return null;
  }
}

export interface StatusChangeParts {
  board: QueueBoard;
  calls: QueueCalls;
  markers: OrderMarkers;
  seen: SeenOrders;
  alerts: QueueAlerts;
}

export class StatusChanges {
  readonly inFlight = new StatusMutations();

  constructor(private readonly parts: StatusChangeParts) {}

  /**
   * Runs a refund or cancellation of an order (display number or database
   * id). It may not start while a status change or pickup of that order is
   * being sent; the change count rises before and after it, so a snapshot
   * asked for meanwhile is discarded.
   */
  readonly guardReversal = <T>(orderId: string, run: () => Promise<T>): Promise<T | { success: false; error: string }> => {
    const order = this.parts.board.current().orders.find((candidate) => candidate.id === orderId || (candidate.dbId !== undefined && candidate.dbId === orderId));
    return this.inFlight.guard(order?.id ?? orderId, run);
  };

  updateStatus = async (orderId: string, status: 'pending' | 'completed', estimatedMinutes?: number, options: StatusOptions = {}): Promise<void> => {
    const { board, calls, alerts } = this.parts;
    const order = findOrder(board.current(), orderId);
    if (!order) {
      console.warn('[POS Queue] updateStatus skipped: local order not found', orderId);
      return;
    }
    const queued = this.inFlight.queue(orderId, { kind: 'status', status, estimatedMinutes, options });
    if (queued === 'waits') console.log('[POS Queue] updateStatus queued behind order mutation', orderId);
    if (queued !== 'idle') return;
    if (isClosed(order.dbStatus) || order.status === 'completed') return;

    const target = status === 'pending' ? 'accepted' : 'ready';
    alerts.stopAppOrderSound(orderId);
    const seq = this.inFlight.begin(orderId, 'status', target);
    if (status === 'completed') alerts.ready.readyAsked(order, Boolean(options.silent));
    const estimate = estimatedMinutes ?? (status === 'completed' ? 0 : order.estimatedMinutes);
    const changedAt = Math.max(Date.now(), order.statusChangedAt + 1);
    if (status === 'pending') board.dispatch({ type: 'accepted', orderId, estimatedMinutes: estimate, changedAt });

    let ok = false;
    let answerOrderId: string | undefined;
    try {
      const { data, error } = await calls.sendStatus(order, target, estimate ?? null);
      const failure = error?.message ?? (isPlainObject(data) && data.success === true ? null : String((isPlainObject(data) && data.error) || 'Unknown error'));
      if (failure) throw new Error(failure);
      ok = true;
      answerOrderId = isPlainObject(data) && typeof data.order_id === 'string' ? data.order_id : undefined;
    } catch (error) {
      const text = errorText(error, 'Unknown error');
      if (/ORDER_MUTATION_PROOF_REQUIRED|POS_OPERATOR_PROOF_REQUIRED|INVALID_OPERATOR_SESSION/.test(text)) {
        board.dispatch({ type: 'operatorReauth', required: true });
      }
      console.error('[POS Queue] updateStatus error:', text);
    }

    if (ok && status === 'completed') {
      const current = findOrder(board.current(), orderId);
      board.dispatch({ type: 'ready', orderId, estimatedMinutes: estimate, changedAt });
      alerts.ready.announce(current ?? order, answerOrderId ?? order.dbId, Boolean(options.silent));
    } else if (!ok && status === 'completed') {
      await this.readBackAfterReadyFailure(order);
    } else if (!ok && this.inFlight.isCurrent(orderId, seq)) {
      board.dispatch({ type: 'acceptanceUndone', orderId, before: order, changedAt });
      if (order.channel === 'app' && order.dbStatus === 'pending') alerts.startAppOrderSound(orderId);
    }

    alerts.ready.statusChangeEnded(orderId, status === 'completed');
    this.runAfter(orderId, this.inFlight.end(orderId, seq));
  };

  /** Runs what waited behind a change, once the change's own work is done. */
  private runAfter(orderId: string, next: StatusRequest | null): void {
    if (next?.kind === 'pickup') setTimeout(() => void this.pickupOrder(orderId), 0);
    else if (next?.kind === 'status') setTimeout(() => void this.updateStatus(orderId, next.status, next.estimatedMinutes, next.options), 0);
  }

  private async readBackAfterReadyFailure(order: QueueOrder): Promise<void> {
    const { board, calls, markers, seen, alerts } = this.parts;
    try {
      const row = await calls.readOrder({ p_order_id: order.dbId ?? null, p_order_number: order.id });
      if (row) {
        const mapped = queueOrderFromRow(row);
        if (mapped.dbStatus === 'ready') {
          board.dispatch({
            type: 'orderUpdated',
            orderId: order.id,
            update: (existing) => ({
              ...mapped,
              id: existing.id,
              customerName: mapped.customerName ?? existing.customerName,
              customerPhone: mapped.customerPhone ?? existing.customerPhone,
            }),
          });
          seen.sawRow(orderKey(mapped), mapped.rowUpdatedAt);
          alerts.ready.announce(mapped, mapped.dbId, false);
          return;
        }
        if (isClosed(mapped.dbStatus)) markers.markClosed(orderKey(order), mapped.rowUpdatedAt);
      }
    } catch (error) {
      console.error('[POS Queue] ready read-back error:', error);
    }
    if (order.channel === 'app' && order.dbStatus === 'pending') alerts.startAppOrderSound(order.id);
  }

  pickupOrder = async (orderId: string): Promise<void> => {
    const { board, calls, markers } = this.parts;
    const queued = this.inFlight.queue(orderId, { kind: 'pickup' });
    if (queued === 'waits') console.log('[POS Queue] pickupOrder queued behind status mutation', orderId);
    if (queued !== 'idle') return;
    const index = board.current().orders.findIndex((order) => order.id === orderId);
    const order = board.current().orders[index];
    if (!order) {
      console.warn('[POS Queue] pickupOrder skipped: local order not found', orderId);
      return;
    }
    const key = orderKey(order);
    const seq = this.inFlight.begin(orderId, 'pickup', 'completed');
    markers.markPickedUp(key, order.rowUpdatedAt);
    board.dispatch({ type: 'pickedUp', order });
    try {
      const { data, error } = await calls.sendStatus(order, 'completed', 0);
      if (error || !isPlainObject(data) || data.success !== true) {
        throw new Error(error?.message ?? String((isPlainObject(data) && data.error) || 'Unknown error'));
      }
      markers.markClosed(key);
    } catch (error) {
      console.error('[POS Queue] pickupOrder error:', error);
      await this.readBackAfterPickupFailure(order, index, seq);
    }
    this.runAfter(orderId, this.inFlight.end(orderId, seq));
  };

  private async readBackAfterPickupFailure(order: QueueOrder, index: number, seq: number): Promise<void> {
    const { board, calls, markers, seen } = this.parts;
    const key = orderKey(order);
    try {
      const row = await calls.readOrder({ p_order_id: order.dbId ?? null, p_order_number: order.id });
      if (row) {
        const mapped = queueOrderFromRow(row);
        if (isClosed(mapped.dbStatus)) {
          markers.markClosed(key, mapped.rowUpdatedAt);
          seen.sawRow(key, mapped.rowUpdatedAt);
          board.dispatch({ type: 'closedOnReadBack', orderId: order.id, dbId: mapped.dbId });
          return;
        }
        markers.clear(key);
        const back = { ...mapped, id: order.id, customerName: mapped.customerName ?? order.customerName, customerPhone: mapped.customerPhone ?? order.customerPhone };
        board.dispatch({ type: 'putBack', order: back, index });
        return;
      }
    } catch (error) {
      console.error('[POS Queue] pickupOrder read-back error:', error);
    }
    if (markers.isMarkedClosed(key)) return;
    // Handed over before the database had it: there is nothing to write, and it leaves the board.
    if (order.unconfirmed) return;
    if (this.inFlight.isCurrent(order.id, seq)) {
      markers.clearPickup(key);
      board.dispatch({ type: 'putBack', order, index });
    }
  }
}
