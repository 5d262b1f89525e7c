// How orders reach the board: the snapshot poll, realtime changes of the
// store's `orders` rows and "order_created" messages of other devices on the
// LAN bus. Each road checks what was seen before (an older row, a marked
// pickup, an order announced or accepted here already) so that no road undoes
// another or announces an order twice; an order new to this POS goes on to
// its acceptance (kitchenTicketing.ts).
import type { LanBusEnvelope } from '../lanBus/envelope';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { isPlainObject } from '../rules/values';
import type { KitchenTicketing } from './kitchenTicketing';
import { checkedLanOrder, lanAck, lanOrderPayload } from './lanIntake';
import type { OrderMarkers } from './orderMarkers';
import { orderDisplayNumber } from './orderNumber';
import type { QueueAlerts } from './queueAlerts';
import { errorText, type QueueCalls } from './queueCalls';
import { readInsertedOrder } from './queueFeeds';
import { dbStatusOf, learnRowPagerNumber, orderKey, queueOrderFromRow, type QueueOrder } from './queueOrder';
import { findOrder, isClosedStatus as isClosed, keepLocalNumbers, mergeSnapshot, type QueueBoard } from './queueState';
import { SnapshotTurns, type SeenOrders } from './seenOrders';
import type { StatusMutations } from './statusChanges';

export interface IntakeDeps {
  isOnline(): boolean;
  lanSend(type: string, payload: unknown): void;
  sleep(ms: number): Promise<void>;
}

export interface IntakeParts {
  board: QueueBoard;
  calls: QueueCalls;
  seen: SeenOrders;
  markers: OrderMarkers;
  ticketing: KitchenTicketing;
  inFlight: StatusMutations;
  alerts: QueueAlerts;
}

/** Whether the first snapshot of a store tickets an order it finds: a pending app, kiosk or table order not announced before. */
const ticketedOnStart = (order: QueueOrder, announced: boolean) =>
  (order.channel === 'app' || order.channel === 'kiosk' || order.channel === 'table') && order.dbStatus === 'pending' && !announced;

export class OrderIntake {
  private readonly turns = new SnapshotTurns();

  constructor(
    private readonly deps: IntakeDeps,
    private readonly parts: IntakeParts,
  ) {}

  /** A new store: its first snapshot is its own, and no row time of the last one counts. */
  forNewStore(): void {
    this.turns.restart();
    this.parts.seen.forgetRows();
  }

  // ------------------------------------------------------------ snapshot

  /** A snapshot load; `suppress` raises no acceptance step for new orders. */
  async loadSnapshot(suppress = false): Promise<void> {
    const { board, calls, seen, markers, ticketing, inFlight } = this.parts;
    const { storeId, deviceOrderToken, operatorToken, staffId } = calls.context();
    if (!storeId || !deviceOrderToken || !operatorToken || !staffId) return;
    const { request, first } = this.turns.begin();
    const mark = inFlight.mark();
    let rows: unknown;
    try {
      const { data, error } = await calls.snapshot(storeId);
      if (error) throw error;
      rows = data;
    } catch (error) {
      const failures = this.turns.failed();
      console.error(`[POS Queue] loadInitialOrders error (연속 ${failures}회):`, error);
      if (failures >= 3) console.warn(`[POS Queue] ⚠ 폴링 연속 ${failures}회 실패 — 네트워크 또는 DB 연결 확인 필요`);
      return;
    }
    this.turns.answered();
    if (storeId !== calls.storeId()) return;
    if (this.turns.isOutdated(request)) {
      console.log('[POS Queue] out-of-order queue snapshot discarded');
      return;
    }
    const refusal = inFlight.snapshotRefusal(mark);
    if (refusal) {
      console.log(`[POS Queue] ${refusal}`);
      return;
    }
    this.turns.applied(request);
    markers.dropExpired();

    const stale = new Set<string>();
    const mapped: QueueOrder[] = [];
    for (const row of Array.isArray(rows) ? rows : []) {
      if (!isPlainObject(row)) continue;
      const order = queueOrderFromRow(row);
      const key = orderKey(order);
      if (seen.isOlderRow(key, order.rowUpdatedAt)) {
        stale.add(key);
        continue;
      }
      if (!markers.admits(order, key)) continue;
      seen.sawRow(key, order.rowUpdatedAt);
      mapped.push(order);
    }

    const before = board.current().orders;
    const beforeIds = new Set(before.map((order) => order.id));
    // Orders accepted here under another number keep the local number.
    const local = keepLocalNumbers(before, mapped, ticketing.offlinePending(), seen.acceptedHere);
    for (const clientOrderId of local.ticketed) ticketing.takeOfflinePending(clientOrderId);
    for (const clientOrderId of local.stored) seen.acceptedHere.delete(clientOrderId);
    for (const key of local.announced) seen.markNotified(key);
    const { incoming } = local;

    const { orders, kept } = mergeSnapshot(before, incoming, stale, Date.now());
    if (kept.length) console.log(`[POS Queue] 폴링 병합: Realtime 주문 ${kept.length}건 보존`, kept.map((order) => order.id));
    board.dispatch({ type: 'snapshotTaken', orders });

    for (const id of local.reticket) {
      const order = findOrder(board.current(), id);
      if (order) void ticketing.notifyNewOrder(order, 'pos_create');
    }
    const fresh = incoming.filter((row) => !beforeIds.has(row.id)).sort((a, b) => a.createdAt - b.createdAt);
    for (const order of fresh) {
      const key = orderKey(order);
      if (!suppress && !first) void ticketing.notifyNewOrder(order, 'poll');
      else if (!suppress && ticketedOnStart(order, seen.wasNotified(key))) void ticketing.notifyNewOrder(order, 'poll');
      else seen.markNotified(key);
    }
  }

  // ------------------------------------------------------------ realtime

  async onInsert(change: ChangePayload): Promise<void> {
    const { board, calls, seen, ticketing } = this.parts;
    const row = change.new;
    if (!calls.storeId() || row.store_id !== calls.storeId() || typeof row.id !== 'string') return;
    const answer = await readInsertedOrder(() => calls.readOrder({ p_order_id: row.id }), (ms) => this.deps.sleep(ms));
    if (!answer) {
      console.warn('[POS Queue] Realtime INSERT: 주문 fetch 실패 (폴링에서 복구 예정)');
      return;
    }
    const order = queueOrderFromRow(answer);
    const key = orderKey(order);
    seen.sawRow(key, order.rowUpdatedAt);
    const local = order.clientOrderId ? board.current().orders.find((existing) => existing.clientOrderId === order.clientOrderId) : undefined;
    if (local && order.clientOrderId && ticketing.takeOfflinePending(order.clientOrderId)) {
      // An offline counter order whose ticket failed: the kitchen gets it now, under the number the guest holds.
      const merged = { ...local, dbId: order.dbId, dbStatus: order.dbStatus, payment: order.payment ?? local.payment, rowUpdatedAt: order.rowUpdatedAt };
      board.dispatch({ type: 'orderUpdated', orderId: local.id, update: () => merged });
      await ticketing.notifyNewOrder(merged, 'pos_create');
      return;
    }
    if (order.clientOrderId && seen.acceptedHere.has(order.clientOrderId)) {
      seen.markNotified(key);
      seen.acceptedHere.delete(order.clientOrderId);
      if (local) {
        board.dispatch({
          type: 'orderUpdated',
          orderId: local.id,
          update: (existing) => ({
            ...existing,
            dbId: order.dbId,
            dbStatus: order.dbStatus,
            payment: order.payment ?? existing.payment,
            rowUpdatedAt: order.rowUpdatedAt,
            unconfirmed: false,
          }),
        });
        console.log(`[POS Queue] 오프라인 발권 주문(client_order_id=${order.clientOrderId}) Supabase 동기 완료 — dbId=${order.dbId}, 표시번호 유지`);
      } else {
        board.dispatch({ type: 'arrived', order });
      }
      return;
    }
    // An order stored already closed (imported or back-filled) needs neither a place on the board nor a ticket.
    if (isClosed(order.dbStatus)) {
      seen.markNotified(key);
      return;
    }
    board.dispatch({ type: 'arrived', order });
    await ticketing.notifyNewOrder(order, 'realtime_insert');
  }

  onUpdate(change: ChangePayload): void {
    const { board, calls, seen, markers, ticketing, alerts } = this.parts;
    const row = change.new;
    if (!calls.storeId() || row.store_id !== calls.storeId()) return;
    learnRowPagerNumber(row);
    const key = typeof row.id === 'string' ? row.id : String(row.order_number ?? '');
    const updatedAt = typeof row.updated_at === 'string' ? row.updated_at : undefined;
    if (seen.isOlderRow(key, updatedAt)) return;
    seen.sawRow(key, updatedAt);
    const dbStatus = dbStatusOf(row.status);
    const now = Date.now();
    if (isClosed(dbStatus)) markers.markClosed(key, updatedAt);
    else markers.clear(key);
    const order = board.current().orders.find((candidate) => candidate.dbId === row.id || candidate.id === orderDisplayNumber(row));
    if (dbStatus === 'cancelled' || dbStatus === 'refunded') {
      if (!order) return;
      board.dispatch({ type: 'closed', order, cancellation: alerts.cancellationToast(calls.storeId(), order) });
      ticketing.ticketCancellation(order, now);
      return;
    }
    if (!order) {
      const oldStatus = isPlainObject(change.old) ? String(change.old.status ?? '') : '';
      if (isClosed(oldStatus) && dbStatus !== 'completed' && typeof row.id === 'string') seen.markNotified(row.id);
      void this.loadSnapshot();
      return;
    }
    if (dbStatus === 'ready') alerts.ready.readyByChange(order, typeof row.id === 'string' ? row.id : undefined);
    board.dispatch({
      type: 'rowChanged',
      orderId: order.id,
      now,
      change: {
        dbStatus,
        vibrationBellNumber: learnRowPagerNumber(row),
        tableNumber: typeof row.table_number === 'string' && row.table_number ? row.table_number : null,
        estimatedMinutes: typeof row.estimated_time === 'number' ? row.estimated_time : undefined,
        rowUpdatedAt: updatedAt,
        orderLanguage: queueOrderFromRow(row).orderLanguage,
      },
    });
  }

  onDelete(change: ChangePayload): void {
    const row = change.old;
    const id = typeof row.id === 'string' ? row.id : null;
    if (!id) return;
    this.parts.markers.clear(id);
    this.parts.seen.forgetRow(id);
    this.parts.board.dispatch({ type: 'deleted', dbId: id, orderNumber: orderDisplayNumber(row) });
  }

  // ------------------------------------------------------------ LAN bus

  private ack(payload: Record<string, unknown>, accepted: boolean, detail: string): void {
    try {
      this.deps.lanSend('order_created_ack', lanAck(payload, accepted, detail));
    } catch {
      // Best effort: the sender asks again.
    }
  }

  /** Checks the envelope, then accepts the order once; see `acceptLanOrder`. */
  async onLanOrder(message: LanBusEnvelope): Promise<void> {
    const payload = lanOrderPayload(message, this.parts.calls.storeId());
    if (payload) await this.acceptLanOrder(payload);
  }

  private async acceptLanOrder(payload: Record<string, unknown>): Promise<void> {
    const { board, calls, seen, ticketing } = this.parts;
    const clientOrderId = payload.clientOrderId as string;
    if (seen.acceptedHere.has(clientOrderId)) return this.ack(payload, true, 'ALREADY_ACCEPTED');
    if (seen.lanInFlight.has(clientOrderId)) return;
    const listed = board.current().orders.find((order) => order.clientOrderId === clientOrderId || order.id === payload.orderNumber);
    if (listed) {
      const key = orderKey(listed);
      if (ticketing.isPrinting(key)) return;
      if (seen.wasNotified(key)) {
        seen.acceptedHere.add(clientOrderId);
        return this.ack(payload, true, 'ALREADY_DISPLAYED_AND_TICKETED');
      }
    }
    seen.lanInFlight.add(clientOrderId);
    try {
      const order = await checkedLanOrder(payload, {
        isOnline: () => this.deps.isOnline(),
        storeId: calls.storeId(),
        readByClientOrderId: (id) => calls.readOrder({ p_client_order_id: id }),
        rowSeen: (stored) => seen.sawRow(orderKey(stored), stored.rowUpdatedAt),
      });
      if (typeof order === 'string') {
        seen.lanInFlight.delete(clientOrderId);
        return this.ack(payload, false, order);
      }
      board.dispatch({ type: 'arrived', order });
      const shown = await ticketing.notifyNewOrder(order, 'lan');
      seen.lanInFlight.delete(clientOrderId);
      if (shown) {
        seen.acceptedHere.add(clientOrderId);
        console.log('[POS LAN] order_created 접수 및 발권 확인', clientOrderId);
        this.ack(payload, true, 'DISPLAYED_AND_TICKETED');
      } else {
        this.ack(payload, false, 'KITCHEN_TICKET_PRINT_FAILED');
      }
    } catch (error) {
      seen.lanInFlight.delete(clientOrderId);
      this.ack(payload, false, errorText(error, '') || 'POS_ORDER_ACCEPT_FAILED');
    }
  }
}
