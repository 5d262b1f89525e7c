// The order queue of a paired POS: the store's open orders from every
// channel, kept current by a snapshot every 5 s, realtime changes of
// `orders` and "order_created" messages on the LAN bus. Every order new to
// this POS is accepted once: its kitchen ticket goes to the print queue and
// the staff hear it. Orders move through their statuses from here; the
// database stays the authority, and the markers and row times below keep a
// slower poll from undoing what this POS already did.
//
// The board and its moves are pure (queueState.ts); the sources feed it from
// queueFeeds.ts and lanIntake.ts; the tickets, sounds and ready
// announcements it asks for are built in kitchenTickets.ts and
// readyAnnouncements.ts; the auto-accept choice is kept by
// autoAcceptStorage.ts. This class keeps what ties them together: which
// orders were announced, printed, accepted here or are being changed.
import type { CustomerDisplayMessage } from '../customerDisplay/feed';
import { addNotifiedOrder, hasNotifiedOrder, pruneNotifiedOrders, removeNotifiedOrder } from '../alerts/notifiedOrders';
import type { OrderNotification } from '../alerts/orderNotifications';
import { createAppOrderAlerts, playChime } from '../alerts/orderSounds';
import { speakOrderReady } from '../alerts/speech';
import type { LanBusEnvelope } from '../lanBus/envelope';
import type { PrintOutcome } from '../printing/printQueue';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { isPlainObject } from '../rules/values';
import { autoAcceptMinutesOf, readAutoAccept, saveAutoAccept, saveAutoAcceptMinutes } from './autoAcceptStorage';
import { cancellationTicket, newOrderTicket } from './kitchenTickets';
import { checkedLanOrder, lanAck, lanOrderPayload } from './lanIntake';
import { cachedPagerFlag, cachePagerFlag } from './pagerInput';
import { waitForPagerNumber } from './pagerRegistry';
import { readInsertedOrder, startQueueFeeds } from './queueFeeds';
import { dbStatusOf, learnRowPagerNumber, maskedOrderPhone, orderKey, queueOrderFromRow, type QueueChannel, type QueueOrder } from './queueOrder';
import {
  INITIAL_QUEUE_STATE,
  isClosedStatus as isClosed,
  keepLocalNumbers,
  knownChannels,
  mergeSnapshot,
  queueTransition,
  survivesMarkers,
  type Marker,
  type OrderQueueState,
  type QueueEffect,
  type QueueEvent,
} from './queueState';
import { ReadyAnnouncements } from './readyAnnouncements';
import { orderDisplayNumber } from './orderNumber';

export type { OrderQueueState } from './queueState';

export const MARKER_MS = 5 * 60_000;
export const AUTO_REPRINT_LIMIT = 2;
export const CANCEL_TICKET_WINDOW_MS = 30 * 60_000;
export const OVERFLOW_SHOWN_MS = 5_000;
export const AUTO_ACCEPT_RETRY_MS = 5_000;
const CANCELLATION_ALERT_MS = 24 * 60 * 60_000;

export const PRINTER_DISABLED_NOTICE = 'ℹ️ 프린터 비활성화 — 주방 티켓이 출력되지 않음';
export const PRINT_FAILED_NOTICE = '⚠️ 주방 티켓 인쇄 실패 — 수동 확인';
export const STATUS_CHANGE_RUNNING_TEXT = '주문 상태 변경이 끝난 뒤 다시 시도해 주세요.';
export const OFFLINE_PRINT_FAILED_NOTICE = '⚠️ 오프라인 주문 주방 티켓 인쇄 실패 — 수동 발권 필요';

type RpcAnswer = { data: unknown; error: { message?: string } | null };

/** What the queue needs of the outside: the database, printing, the buses and sound. */
export interface OrderQueueDeps {
  rpc(name: string, args: Record<string, unknown>): Promise<RpcAnswer>;
  readStoreSettings(storeId: string): Promise<Record<string, unknown> | null>;
  invokeFunction(name: string, body: Record<string, unknown>): Promise<RpcAnswer>;
  enqueueKitchenTicket(data: Record<string, unknown>, options: { allowDuplicate?: boolean; label?: string }): Promise<PrintOutcome>;
  isDesktopShell(): boolean;
  isOnline(): boolean;
  lanSubscribe(type: string, handler: (message: LanBusEnvelope) => void): () => void;
  lanSend(type: string, payload: unknown): void;
  onChange(table: string, event: 'INSERT' | 'UPDATE' | 'DELETE', filter: string, handler: (change: ChangePayload) => void): () => void;
  onReconnect(handler: () => void): () => void;
  broadcast(event: string, payload: unknown): void;
  /** A message for the customer display window, when there is one. */
  showOnCustomerDisplay(message: CustomerDisplayMessage): void;
  trace(record: { event: string } & Record<string, unknown>): void;
  chime(): void;
  speak(orderNumber: string, language?: string | null): void;
  sleep(ms: number): Promise<void>;
}

export interface QueueContext {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
}

export interface StatusOptions {
  silent?: boolean;
}

interface Mutation {
  seq: number;
  kind: 'status' | 'pickup';
  target: string;
  queuedStatus?: { status: 'pending' | 'completed'; estimatedMinutes?: number; options?: StatusOptions };
  queuedPickup?: boolean;
}

const errorText = (error: unknown, fallback: string) =>
  error instanceof Error ? error.message : isPlainObject(error) && typeof error.message === 'string' ? error.message : typeof error === 'string' ? error : fallback;

export class OrderQueue {
  private state: OrderQueueState = INITIAL_QUEUE_STATE;
  private listeners = new Set<() => void>();
  private context: QueueContext = { storeId: null, deviceOrderToken: null, operatorToken: null, deviceId: '', staffId: null };
  private readonly notified = new Set<string>();
  private readonly printing = new Set<string>();
  private readonly printFailures = new Map<string, number>();
  private readonly lanInFlight = new Set<string>();
  private readonly acceptedHere = new Set<string>();
  /** Client order ids of offline counter orders whose kitchen ticket failed: ticketed when the database has them. */
  private readonly offlineTicketPending = new Set<string>();
  private readonly customerLookedUp = new Set<string>();
  private readonly lastRowTime = new Map<string, string>();
  private readonly pickupMarkers = new Map<string, Marker>();
  private readonly closedMarkers = new Map<string, Marker>();
  private readonly mutations = new Map<string, Mutation>();
  private mutationSeq = 0;
  private globalMutations = 0;
  private requestCounter = 0;
  private lastApplied = 0;
  private firstApplied = false;
  private failures = 0;
  private readonly hiddenCompletionTried = new Set<string>();
  private readonly autoAcceptTried = new Set<string>();
  private readonly cancellationAlerts = new Map<string, number>();
  private pagerEnabled = false;
  private settingsRead: Promise<void> = Promise.resolve();
  private readonly alerts;
  private readonly ready: ReadyAnnouncements;
  private stopRunning: (() => void) | null = null;
  private stopLan: (() => void) | null = null;
  private generation = 0;
  private refundInFlight: () => boolean = () => false;

  constructor(private readonly deps: OrderQueueDeps) {
    this.alerts = createAppOrderAlerts();
    this.ready = new ReadyAnnouncements({
      speak: (orderNumber, language) => deps.speak(orderNumber, language),
      invokeFunction: (name, body) => deps.invokeFunction(name, body),
      sleep: (ms) => deps.sleep(ms),
      storeId: () => this.storeId,
      pushFields: () => ({
        store_id: this.storeId,
        device_type: 'pos',
        device_order_token: this.context.deviceOrderToken,
        operator_token: this.context.operatorToken,
        device_id: this.context.deviceId,
        staff_id: this.context.staffId,
      }),
      closedHere: (order) => {
        const closed = this.closedMarkers.get(orderKey(order));
        return Boolean(closed && closed.expiresAt > Date.now());
      },
    });
  }

  // ------------------------------------------------------------ state

  getState = (): OrderQueueState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Runs a refund or cancellation of an order (display number or database
   * id). It may not start while a status change or pickup of that order is
   * being sent; the mutation counter rises before and after it, so a snapshot
   * asked for meanwhile is discarded.
   */
  readonly guardReversal = async <T>(orderId: string, run: () => Promise<T>): Promise<T | { success: false; error: string }> => {
    const order = this.state.orders.find((candidate) => candidate.id === orderId || (candidate.dbId !== undefined && candidate.dbId === orderId));
    if (this.mutations.has(order?.id ?? orderId)) return { success: false, error: STATUS_CHANGE_RUNNING_TEXT };
    this.globalMutations += 1;
    try {
      return await run();
    } finally {
      this.globalMutations += 1;
    }
  };

  /** Tells the queue how to know that a refund or cancellation is under way. */
  readonly watchRefunds = (inFlight: () => boolean): void => {
    this.refundInFlight = inFlight;
  };

  /** Moves the board by one event, tells the screens, and runs the effects the move asks for. */
  private dispatch(event: QueueEvent): void {
    const { state, effects } = queueTransition(this.state, event);
    if (state !== this.state) {
      const ordersChanged = state.orders !== this.state.orders;
      this.state = state;
      if (ordersChanged) this.afterOrdersChanged();
      for (const listener of [...this.listeners]) listener();
    }
    for (const effect of effects) this.runEffect(effect);
  }

  private runEffect(effect: QueueEffect): void {
    switch (effect.kind) {
      case 'stopAlert':
        this.alerts.stop(effect.orderId);
        return;
      case 'chime':
        this.deps.chime();
        return;
      case 'expireOverflow':
        setTimeout(() => this.dispatch({ type: 'overflowShown', count: effect.count }), OVERFLOW_SHOWN_MS);
        return;
    }
  }

  private get storeId(): string | null {
    return this.context.storeId;
  }

  private credentials() {
    return {
      p_device_order_token: this.context.deviceOrderToken,
      p_operator_token: this.context.operatorToken,
      p_device_id: this.context.deviceId,
      p_staff_id: this.context.staffId,
    };
  }

  /** Sends a status of a listed order to the database, by its number and, when it has one, its id. */
  private sendStatus(order: QueueOrder, status: 'accepted' | 'ready' | 'completed', estimatedMinutes: number | null): Promise<RpcAnswer> {
    return this.deps.rpc('pos_update_order_status', {
      p_store_id: this.storeId,
      p_order_number: order.id,
      p_status: status,
      ...this.credentials(),
      p_estimated_time: estimatedMinutes,
      ...(order.dbId ? { p_order_id: order.dbId } : {}),
    });
  }

  private findOrder(orderId: string): QueueOrder | undefined {
    return this.state.orders.find((order) => order.id === orderId);
  }

  private markClosed(key: string, rowUpdatedAt?: string): void {
    const now = Date.now();
    this.closedMarkers.set(key, { expiresAt: now + MARKER_MS, rowUpdatedAt, statusChangedAt: now });
  }

  // ------------------------------------------------------------ life

  /** Takes the store, tokens and staff member; restarts what depends on them. */
  setContext(next: QueueContext): void {
    const previous = this.context;
    this.context = next;
    const storeChanged = previous.storeId !== next.storeId;
    if (previous.operatorToken !== next.operatorToken) this.dispatch({ type: 'operatorReauth', required: false });
    if (storeChanged) {
      this.pagerEnabled = next.storeId ? cachedPagerFlag(next.storeId) : false;
      this.firstApplied = false;
      this.pickupMarkers.clear();
      this.closedMarkers.clear();
      this.lastRowTime.clear();
      this.autoAcceptTried.clear();
      const autoAccept = readAutoAccept(next.storeId);
      this.dispatch({ type: 'autoAcceptSet', on: autoAccept.on, minutes: autoAccept.minutes });
      this.stopLan?.();
      this.stopLan = null;
    }
    // LAN orders are taken from the holder's start, with or without a store.
    if (!this.stopLan) this.stopLan = this.deps.lanSubscribe('order_created', (message) => void this.onLanOrder(message));
    if (
      storeChanged ||
      previous.deviceOrderToken !== next.deviceOrderToken ||
      previous.operatorToken !== next.operatorToken ||
      previous.staffId !== next.staffId
    ) {
      this.stopRunning?.();
      this.stopRunning = next.storeId ? this.startRunning() : null;
    }
  }

  /** Ends every subscription and timer; a later `setContext` starts afresh. */
  stop(): void {
    this.stopRunning?.();
    this.stopRunning = null;
    this.stopLan?.();
    this.stopLan = null;
    this.alerts.stopAll();
    this.context = { storeId: null, deviceOrderToken: null, operatorToken: null, deviceId: this.context.deviceId, staffId: null };
  }

  private startRunning(): () => void {
    const generation = ++this.generation;
    const storeId = this.storeId!;
    this.settingsRead = this.readStoreSettings(storeId);
    pruneNotifiedOrders();
    void this.loadInitialOrders();
    const stopFeeds = startQueueFeeds(this.deps, storeId, () => generation === this.generation, {
      poll: () => void this.loadInitialOrders(),
      housekeeping: () => this.housekeeping(),
      inserted: (change) => void this.onInsert(change),
      updated: (change) => this.onUpdate(change),
      deleted: (change) => this.onDelete(change),
      storeChanged: (row) => this.applyStoreSettings(row),
    });
    return () => {
      this.generation += 1;
      stopFeeds();
    };
  }

  // ------------------------------------------------------------ store settings

  private async readStoreSettings(storeId: string): Promise<void> {
    try {
      const row = await this.deps.readStoreSettings(storeId);
      if (row && storeId === this.storeId) this.applyStoreSettings(row);
    } catch {
      // The cached flag and the channels stay.
    }
  }

  private applyStoreSettings(row: Record<string, unknown>): void {
    if ('kiosk_pager_enabled' in row) {
      this.pagerEnabled = row.kiosk_pager_enabled === true;
      if (this.storeId) cachePagerFlag(this.storeId, this.pagerEnabled);
    }
    if (Array.isArray(row.pos_queue_channels)) {
      this.dispatch({ type: 'channelsSet', channels: knownChannels(row.pos_queue_channels) });
      this.afterOrdersChanged();
    }
  }

  // ------------------------------------------------------------ snapshot

  private markNotified(key: string): void {
    this.notified.add(key);
    if (this.storeId) addNotifiedOrder(this.storeId, key);
  }

  /** A snapshot load; `suppress` raises no acceptance step for new orders. */
  async loadInitialOrders(suppress = false): Promise<void> {
    const { storeId, deviceOrderToken, operatorToken, staffId } = this.context;
    if (!storeId || !deviceOrderToken || !operatorToken || !staffId) return;
    const first = !this.firstApplied;
    const mutationsAtStart = this.globalMutations;
    const request = ++this.requestCounter;
    let rows: unknown;
    try {
      const { data, error } = await this.deps.rpc('pos_order_queue_snapshot', { p_store_id: storeId, ...this.credentials() });
      if (error) throw error;
      rows = data;
    } catch (error) {
      this.failures += 1;
      console.error(`[POS Queue] loadInitialOrders error (연속 ${this.failures}회):`, error);
      if (this.failures >= 3) console.warn(`[POS Queue] ⚠ 폴링 연속 ${this.failures}회 실패 — 네트워크 또는 DB 연결 확인 필요`);
      return;
    }
    this.failures = 0;
    if (storeId !== this.storeId) return;
    if (request < this.lastApplied) {
      console.log('[POS Queue] out-of-order queue snapshot discarded');
      return;
    }
    if (this.globalMutations !== mutationsAtStart || this.mutations.size > 0) {
      console.log('[POS Queue] stale queue snapshot discarded after order mutation');
      return;
    }
    // A refund under way changes the order's row; its snapshot may be half old.
    if (this.refundInFlight()) {
      console.log('[POS Queue] queue snapshot discarded while a refund is in flight');
      return;
    }
    this.lastApplied = request;
    this.firstApplied = true;
    this.dropExpiredMarkers();

    const stale = new Set<string>();
    const mapped: QueueOrder[] = [];
    for (const row of Array.isArray(rows) ? rows : []) {
      if (!isPlainObject(row)) continue;
      const order = queueOrderFromRow(row);
      const key = orderKey(order);
      const known = this.lastRowTime.get(key);
      if (known && order.rowUpdatedAt && order.rowUpdatedAt < known) {
        stale.add(key);
        continue;
      }
      const pickup = this.pickupMarkers.get(key);
      const closed = this.closedMarkers.get(key);
      if (pickup || closed) {
        if (!survivesMarkers(order, pickup, closed)) continue;
        this.pickupMarkers.delete(key);
        this.closedMarkers.delete(key);
      }
      if (order.rowUpdatedAt) this.lastRowTime.set(key, order.rowUpdatedAt);
      mapped.push(order);
    }

    const before = this.state.orders;
    const beforeIds = new Set(before.map((order) => order.id));
    // Orders accepted here under another number keep the local number.
    const local = keepLocalNumbers(before, mapped, this.offlineTicketPending, this.acceptedHere);
    for (const clientOrderId of local.ticketed) this.offlineTicketPending.delete(clientOrderId);
    for (const clientOrderId of local.stored) this.acceptedHere.delete(clientOrderId);
    for (const key of local.announced) this.markNotified(key);
    const { incoming } = local;

    const { orders, kept } = mergeSnapshot(before, incoming, stale, Date.now());
    if (kept.length) console.log(`[POS Queue] 폴링 병합: Realtime 주문 ${kept.length}건 보존`, kept.map((order) => order.id));
    this.dispatch({ type: 'snapshotTaken', orders });

    for (const id of local.reticket) {
      const order = this.findOrder(id);
      if (order) void this.notifyNewOrder(order, 'pos_create');
    }
    const fresh = incoming.filter((row) => !beforeIds.has(row.id)).sort((a, b) => a.createdAt - b.createdAt);
    for (const order of fresh) {
      const key = orderKey(order);
      if (suppress || first) {
        const ticket =
          !suppress &&
          first &&
          (order.channel === 'app' || order.channel === 'kiosk' || order.channel === 'table') &&
          order.dbStatus === 'pending' &&
          !this.notified.has(key) &&
          !(this.storeId && hasNotifiedOrder(this.storeId, key));
        if (ticket) void this.notifyNewOrder(order, 'poll');
        else this.markNotified(key);
      } else {
        void this.notifyNewOrder(order, 'poll');
      }
    }
  }

  refreshOrders = () => this.loadInitialOrders(true);

  private dropExpiredMarkers(now = Date.now()): void {
    for (const markers of [this.pickupMarkers, this.closedMarkers]) {
      for (const [key, marker] of markers) if (marker.expiresAt <= now) markers.delete(key);
    }
  }

  // ------------------------------------------------------------ realtime

  private async readOrder(args: Record<string, unknown>): Promise<Record<string, unknown> | null> {
    const { data, error } = await this.deps.rpc('pos_read_order', { p_store_id: this.storeId, ...args, ...this.credentials() });
    if (error) throw error;
    return isPlainObject(data) ? data : null;
  }

  private async onInsert(change: ChangePayload): Promise<void> {
    const row = change.new;
    if (!this.storeId || row.store_id !== this.storeId || typeof row.id !== 'string') return;
    const answer = await readInsertedOrder(() => this.readOrder({ p_order_id: row.id }), (ms) => this.deps.sleep(ms));
    if (!answer) {
      console.warn('[POS Queue] Realtime INSERT: 주문 fetch 실패 (폴링에서 복구 예정)');
      return;
    }
    const order = queueOrderFromRow(answer);
    const key = orderKey(order);
    if (order.rowUpdatedAt) this.lastRowTime.set(key, order.rowUpdatedAt);
    const local = order.clientOrderId ? this.state.orders.find((existing) => existing.clientOrderId === order.clientOrderId) : undefined;
    if (local && order.clientOrderId && this.offlineTicketPending.delete(order.clientOrderId)) {
      // An offline counter order whose ticket failed: the kitchen gets it now, under the number the guest holds.
      const merged = { ...local, dbId: order.dbId, dbStatus: order.dbStatus, payment: order.payment ?? local.payment, rowUpdatedAt: order.rowUpdatedAt };
      this.dispatch({ type: 'orderUpdated', orderId: local.id, update: () => merged });
      await this.notifyNewOrder(merged, 'pos_create');
      return;
    }
    if (order.clientOrderId && this.acceptedHere.has(order.clientOrderId)) {
      this.markNotified(key);
      this.acceptedHere.delete(order.clientOrderId);
      if (local) {
        this.dispatch({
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
        this.dispatch({ type: 'arrived', order });
      }
      return;
    }
    // An order stored already closed (imported or back-filled) needs neither a place on the board nor a ticket.
    if (isClosed(order.dbStatus)) {
      this.markNotified(key);
      return;
    }
    this.dispatch({ type: 'arrived', order });
    await this.notifyNewOrder(order, 'realtime_insert');
  }

  private onUpdate(change: ChangePayload): void {
    const row = change.new;
    if (!this.storeId || row.store_id !== this.storeId) return;
    learnRowPagerNumber(row);
    const key = typeof row.id === 'string' ? row.id : String(row.order_number ?? '');
    const updatedAt = typeof row.updated_at === 'string' ? row.updated_at : undefined;
    const known = this.lastRowTime.get(key);
    if (known && updatedAt && updatedAt < known) return;
    if (updatedAt) this.lastRowTime.set(key, updatedAt);
    const dbStatus = dbStatusOf(row.status);
    const now = Date.now();
    if (isClosed(dbStatus)) {
      this.markClosed(key, updatedAt);
    } else {
      this.closedMarkers.delete(key);
      this.pickupMarkers.delete(key);
    }
    const order = this.state.orders.find((candidate) => candidate.dbId === row.id || candidate.id === orderDisplayNumber(row));
    if (dbStatus === 'cancelled' || dbStatus === 'refunded') {
      if (!order) return;
      this.dispatch({ type: 'closed', order, cancellation: this.cancellationToast(order) });
      if (this.deps.isDesktopShell() && this.notified.has(orderKey(order)) && now - order.statusChangedAt <= CANCEL_TICKET_WINDOW_MS) {
        void this.deps.enqueueKitchenTicket(cancellationTicket(order), { allowDuplicate: true, label: `cancel:${order.id}:${now}` });
      }
      return;
    }
    if (!order) {
      const oldStatus = isPlainObject(change.old) ? String(change.old.status ?? '') : '';
      if (isClosed(oldStatus) && dbStatus !== 'completed' && typeof row.id === 'string') this.markNotified(row.id);
      void this.loadInitialOrders();
      return;
    }
    if (dbStatus === 'ready') this.ready.readyByChange(order, typeof row.id === 'string' ? row.id : undefined);
    this.dispatch({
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

  private onDelete(change: ChangePayload): void {
    const row = change.old;
    const id = typeof row.id === 'string' ? row.id : null;
    if (!id) return;
    this.pickupMarkers.delete(id);
    this.closedMarkers.delete(id);
    this.lastRowTime.delete(id);
    this.dispatch({ type: 'deleted', dbId: id, orderNumber: orderDisplayNumber(row) });
  }

  /** The toast of a cancelled app order, once a day per order; null when none is due. */
  private cancellationToast(order: QueueOrder): OrderNotification | null {
    if (order.channel !== 'app' || !order.dbId || !this.storeId) return null;
    const alertKey = `${this.storeId}:${order.dbId}`;
    const now = Date.now();
    if ((this.cancellationAlerts.get(alertKey) ?? 0) > now) return null;
    this.cancellationAlerts.set(alertKey, now + CANCELLATION_ALERT_MS);
    return { kind: 'cancellation', id: `cancel:${this.storeId}:${order.dbId}`, orderId: order.id, channel: order.channel, items: order.items, createdAt: now };
  }

  // ------------------------------------------------------------ acceptance

  /** The acceptance step of an order new to this POS; true when it counts as shown and ticketed. */
  async notifyNewOrder(order: QueueOrder, source: string): Promise<boolean> {
    const key = orderKey(order);
    const decide = (decision: string) =>
      this.deps.trace({ event: 'notify', key, orderNumber: order.id, clientOrderId: order.clientOrderId ?? null, channel: order.channel, source, decision });
    if (source !== 'lan' && order.dbId && order.clientOrderId && this.lanInFlight.has(order.clientOrderId)) {
      decide('skipped_lan_in_flight');
      return false;
    }
    if (this.notified.has(key)) {
      decide('skipped_notified');
      return !this.printing.has(key);
    }
    if (this.storeId && hasNotifiedOrder(this.storeId, key)) {
      decide('skipped_persisted');
      this.notified.add(key);
      return true;
    }
    decide('accepted');
    this.notified.add(key);
    // The cashier who just took a counter order needs no toast announcing it.
    if (source !== 'pos_create') {
      this.dispatch({
        type: 'newOrderToast',
        notification: { id: `${order.id}-${Date.now()}`, orderId: order.id, channel: order.channel, items: order.items, createdAt: Date.now() },
      });
    }

    if (this.deps.isDesktopShell()) {
      const counter = source === 'pos_create';
      const offline = counter && !order.dbId;
      this.printing.add(key);
      let status: PrintOutcome['status'];
      let customer: { name?: string; phone?: string } = {};
      try {
        let pager = order.vibrationBellNumber;
        await this.settingsRead;
        if (this.pagerEnabled && (order.channel === 'pos' || order.channel === 'kiosk') && order.pickupType !== 'table') {
          pager = await waitForPagerNumber(order.dbId ?? order.clientOrderId ?? order.id, order.vibrationBellNumber, order.createdAt);
        }
        customer = await this.lookUpCustomer(order);
        status = (await this.deps.enqueueKitchenTicket(newOrderTicket(order, pager, customer, counter), {})).status;
      } catch (error) {
        console.error('[POS Queue] 주방 티켓 큐 예외', error);
        status = 'failed';
      } finally {
        this.printing.delete(key);
      }
      if (status === 'printed') {
        this.printFailures.delete(key);
        if (this.storeId) addNotifiedOrder(this.storeId, key);
      } else if (status === 'printer_disabled') {
        this.printFailures.delete(key);
        this.addNotice(order, 'printer-disabled', PRINTER_DISABLED_NOTICE);
      } else {
        const count = (this.printFailures.get(key) ?? 0) + 1;
        this.printFailures.set(key, count);
        if (this.storeId) removeNotifiedOrder(this.storeId, key);
        if (count < AUTO_REPRINT_LIMIT) this.notified.delete(key);
        else console.warn('[POS Queue] 주방 티켓 자동 재인쇄 상한 도달 — 수동 재발행 필요:', order.id, count);
        if (offline && order.clientOrderId) {
          // Its database copy must be ticketed when it arrives, under this number.
          this.acceptedHere.delete(order.clientOrderId);
          this.offlineTicketPending.add(order.clientOrderId);
          this.addNotice(order, 'print-fail', OFFLINE_PRINT_FAILED_NOTICE);
        } else {
          this.addNotice(order, 'print-fail', PRINT_FAILED_NOTICE);
        }
        return false;
      }
      if (customer.name || customer.phone) {
        this.dispatch({
          type: 'orderUpdated',
          orderId: order.id,
          update: (existing) => ({
            ...existing,
            customerName: existing.customerName ?? customer.name,
            customerPhone: existing.customerPhone ?? customer.phone,
          }),
        });
      }
    } else if (this.storeId) {
      addNotifiedOrder(this.storeId, key);
    }
    if (order.channel === 'app') this.alerts.start(order.id);
    else if (order.channel === 'kiosk' || order.channel === 'table') this.deps.chime();
    return true;
  }

  private addNotice(order: QueueOrder, prefix: string, text: string): void {
    this.dispatch({
      type: 'noticeAdded',
      notification: { id: `${prefix}-${order.id}-${Date.now()}`, orderId: order.id, channel: order.channel, items: [{ name: text, qty: 0, options: '' }], createdAt: Date.now() },
    });
  }

  private async lookUpCustomer(order: QueueOrder): Promise<{ name?: string; phone?: string }> {
    if (order.channel !== 'app' || !order.dbId || order.customerName || order.customerPhone) return {};
    const key = orderKey(order);
    if (this.customerLookedUp.has(key)) return {};
    this.customerLookedUp.add(key);
    try {
      const { data, error } = await this.deps.rpc('pos_secure_lookup_order_customer', {
        p_order_id: order.dbId,
        p_store_id: this.storeId,
        ...this.credentials(),
      });
      if (error) {
        console.warn('[POS Queue] 회원정보 조회 실패 (회원 블록 생략):', error);
        return {};
      }
      if (!isPlainObject(data) || data.found !== true) {
        if (isPlainObject(data) && data.error) console.warn('[POS Queue] 회원정보 조회 거절 (회원 블록 생략):', data.error);
        return {};
      }
      const name = typeof data.name === 'string' && data.name.trim() ? data.name.trim() : undefined;
      return { name, phone: maskedOrderPhone(data.phone) };
    } catch (error) {
      console.warn('[POS Queue] 회원정보 조회 예외 (회원 블록 생략):', error);
      return {};
    }
  }

  dismissNewOrderNotification = (id: string): void => {
    this.dispatch({ type: 'toastDismissed', id });
  };

  // ------------------------------------------------------------ LAN bus

  private ack(payload: Record<string, unknown>, accepted: boolean, detail: string): void {
    try {
      this.deps.lanSend('order_created_ack', lanAck(payload, accepted, detail));
    } catch {
      // Best effort: the sender asks again.
    }
  }

  /** Checks the envelope, then accepts the order once; see `acceptLanOrder`. */
  private async onLanOrder(message: LanBusEnvelope): Promise<void> {
    const payload = lanOrderPayload(message, this.storeId);
    if (payload) await this.acceptLanOrder(payload);
  }

  private async acceptLanOrder(payload: Record<string, unknown>): Promise<void> {
    const clientOrderId = payload.clientOrderId as string;
    if (this.acceptedHere.has(clientOrderId)) return this.ack(payload, true, 'ALREADY_ACCEPTED');
    if (this.lanInFlight.has(clientOrderId)) return;
    const listed = this.state.orders.find((order) => order.clientOrderId === clientOrderId || order.id === payload.orderNumber);
    if (listed) {
      const key = orderKey(listed);
      if (this.printing.has(key)) return;
      if (this.notified.has(key) || (this.storeId && hasNotifiedOrder(this.storeId, key))) {
        this.acceptedHere.add(clientOrderId);
        return this.ack(payload, true, 'ALREADY_DISPLAYED_AND_TICKETED');
      }
    }
    this.lanInFlight.add(clientOrderId);
    try {
      const order = await checkedLanOrder(payload, {
        isOnline: () => this.deps.isOnline(),
        storeId: this.storeId,
        readByClientOrderId: (id) => this.readOrder({ p_client_order_id: id }),
        rowSeen: (stored) => stored.rowUpdatedAt && this.lastRowTime.set(orderKey(stored), stored.rowUpdatedAt),
      });
      if (typeof order === 'string') {
        this.lanInFlight.delete(clientOrderId);
        return this.ack(payload, false, order);
      }
      this.dispatch({ type: 'arrived', order });
      const shown = await this.notifyNewOrder(order, 'lan');
      this.lanInFlight.delete(clientOrderId);
      if (shown) {
        this.acceptedHere.add(clientOrderId);
        console.log('[POS LAN] order_created 접수 및 발권 확인', clientOrderId);
        this.ack(payload, true, 'DISPLAYED_AND_TICKETED');
      } else {
        this.ack(payload, false, 'KITCHEN_TICKET_PRINT_FAILED');
      }
    } catch (error) {
      this.lanInFlight.delete(clientOrderId);
      this.ack(payload, false, errorText(error, '') || 'POS_ORDER_ACCEPT_FAILED');
    }
  }

  // ------------------------------------------------------------ status changes

  updateStatus = async (orderId: string, status: 'pending' | 'completed', estimatedMinutes?: number, options: StatusOptions = {}): Promise<void> => {
    const order = this.findOrder(orderId);
    if (!order) {
      console.warn('[POS Queue] updateStatus skipped: local order not found', orderId);
      return;
    }
    const running = this.mutations.get(orderId);
    if (running) {
      if (running.queuedPickup) {
        running.queuedStatus = undefined;
        return;
      }
      const mayQueue =
        running.kind === 'status' &&
        ((running.target !== 'ready' && running.queuedStatus?.status !== 'completed') || status === 'completed');
      if (mayQueue) {
        running.queuedStatus = { status, estimatedMinutes, options };
        console.log('[POS Queue] updateStatus queued behind order mutation', orderId);
      } else if (running.kind !== 'status') {
        running.queuedStatus = undefined;
      }
      return;
    }
    if (isClosed(order.dbStatus) || order.status === 'completed') return;

    const target = status === 'pending' ? 'accepted' : 'ready';
    this.alerts.stop(orderId);
    const seq = ++this.mutationSeq;
    this.mutations.set(orderId, { seq, kind: 'status', target });
    this.globalMutations += 1;
    if (status === 'completed') this.ready.readyAsked(order, Boolean(options.silent));
    const estimate = estimatedMinutes ?? (status === 'completed' ? 0 : order.estimatedMinutes);
    const changedAt = Math.max(Date.now(), order.statusChangedAt + 1);
    if (status === 'pending') this.dispatch({ type: 'accepted', orderId, estimatedMinutes: estimate, changedAt });

    let ok = false;
    let answerOrderId: string | undefined;
    try {
      const { data, error } = await this.sendStatus(order, target, estimate ?? null);
      const failure = error?.message ?? (isPlainObject(data) && data.success === true ? null : String((isPlainObject(data) && data.error) || 'Unknown error'));
      if (failure) throw new Error(failure);
      ok = true;
      answerOrderId = isPlainObject(data) && typeof data.order_id === 'string' ? data.order_id : undefined;
    } catch (error) {
      const text = errorText(error, 'Unknown error');
      if (/ORDER_MUTATION_PROOF_REQUIRED|POS_OPERATOR_PROOF_REQUIRED|INVALID_OPERATOR_SESSION/.test(text)) {
        this.dispatch({ type: 'operatorReauth', required: true });
      }
      console.error('[POS Queue] updateStatus error:', text);
    }

    if (ok && status === 'completed') {
      const current = this.findOrder(orderId);
      this.dispatch({ type: 'ready', orderId, estimatedMinutes: estimate, changedAt });
      this.ready.announce(current ?? order, answerOrderId ?? order.dbId, Boolean(options.silent));
    } else if (!ok && status === 'completed') {
      await this.readBackAfterReadyFailure(order);
    } else if (!ok && this.mutations.get(orderId)?.seq === seq) {
      this.dispatch({ type: 'acceptanceUndone', orderId, before: order, changedAt });
      if (order.channel === 'app' && order.dbStatus === 'pending') this.alerts.start(orderId);
    }

    this.globalMutations += 1;
    this.ready.statusChangeEnded(orderId, status === 'completed');
    this.finishMutation(orderId, seq);
  };

  private async readBackAfterReadyFailure(order: QueueOrder): Promise<void> {
    try {
      const row = await this.readOrder({ p_order_id: order.dbId ?? null, p_order_number: order.id });
      if (row) {
        const mapped = queueOrderFromRow(row);
        if (mapped.dbStatus === 'ready') {
          this.dispatch({
            type: 'orderUpdated',
            orderId: order.id,
            update: (existing) => ({
              ...mapped,
              id: existing.id,
              customerName: mapped.customerName ?? existing.customerName,
              customerPhone: mapped.customerPhone ?? existing.customerPhone,
            }),
          });
          if (mapped.rowUpdatedAt) this.lastRowTime.set(orderKey(mapped), mapped.rowUpdatedAt);
          this.ready.announce(mapped, mapped.dbId, false);
          return;
        }
        if (isClosed(mapped.dbStatus)) this.markClosed(orderKey(order), mapped.rowUpdatedAt);
      }
    } catch (error) {
      console.error('[POS Queue] ready read-back error:', error);
    }
    if (order.channel === 'app' && order.dbStatus === 'pending') this.alerts.start(order.id);
  }

  private finishMutation(orderId: string, seq: number): void {
    const mutation = this.mutations.get(orderId);
    if (!mutation || mutation.seq !== seq) return;
    this.mutations.delete(orderId);
    if (mutation.queuedPickup) setTimeout(() => void this.pickupOrder(orderId), 0);
    else if (mutation.queuedStatus) {
      const queued = mutation.queuedStatus;
      setTimeout(() => void this.updateStatus(orderId, queued.status, queued.estimatedMinutes, queued.options), 0);
    }
  }

  pickupOrder = async (orderId: string): Promise<void> => {
    const running = this.mutations.get(orderId);
    if (running) {
      if (running.kind === 'status') {
        running.queuedStatus = undefined;
        running.queuedPickup = true;
        console.log('[POS Queue] pickupOrder queued behind status mutation', orderId);
      }
      return;
    }
    const index = this.state.orders.findIndex((order) => order.id === orderId);
    const order = this.state.orders[index];
    if (!order) {
      console.warn('[POS Queue] pickupOrder skipped: local order not found', orderId);
      return;
    }
    const key = orderKey(order);
    const seq = ++this.mutationSeq;
    this.mutations.set(orderId, { seq, kind: 'pickup', target: 'completed' });
    this.globalMutations += 1;
    const now = Date.now();
    this.pickupMarkers.set(key, { expiresAt: now + MARKER_MS, rowUpdatedAt: order.rowUpdatedAt, statusChangedAt: now });
    this.dispatch({ type: 'pickedUp', order });
    try {
      const { data, error } = await this.sendStatus(order, 'completed', 0);
      if (error || !isPlainObject(data) || data.success !== true) {
        throw new Error(error?.message ?? String((isPlainObject(data) && data.error) || 'Unknown error'));
      }
      this.markClosed(key);
    } catch (error) {
      console.error('[POS Queue] pickupOrder error:', error);
      await this.readBackAfterPickupFailure(order, index, seq);
    }
    if (this.mutations.get(orderId)?.seq === seq) this.mutations.delete(orderId);
    this.globalMutations += 1;
  };

  private async readBackAfterPickupFailure(order: QueueOrder, index: number, seq: number): Promise<void> {
    const key = orderKey(order);
    try {
      const row = await this.readOrder({ p_order_id: order.dbId ?? null, p_order_number: order.id });
      if (row) {
        const mapped = queueOrderFromRow(row);
        if (isClosed(mapped.dbStatus)) {
          this.markClosed(key, mapped.rowUpdatedAt);
          if (mapped.rowUpdatedAt) this.lastRowTime.set(key, mapped.rowUpdatedAt);
          this.dispatch({ type: 'closedOnReadBack', orderId: order.id, dbId: mapped.dbId });
          return;
        }
        this.pickupMarkers.delete(key);
        this.closedMarkers.delete(key);
        const back = { ...mapped, id: order.id, customerName: mapped.customerName ?? order.customerName, customerPhone: mapped.customerPhone ?? order.customerPhone };
        this.dispatch({ type: 'putBack', order: back, index });
        return;
      }
    } catch (error) {
      console.error('[POS Queue] pickupOrder read-back error:', error);
    }
    if (this.closedMarkers.has(key)) return;
    // Handed over before the database had it: there is nothing to write, and it leaves the board.
    if (order.unconfirmed) return;
    if (this.mutations.get(order.id)?.seq === seq) {
      this.pickupMarkers.delete(key);
      this.dispatch({ type: 'putBack', order, index });
    }
  }

  /**
   * A counter order taken on this POS (built by `queueOrderFromCounterOrder`):
   * listed and accepted at once. An order the database does not know yet
   * (taken offline) is remembered as accepted here under its client order
   * id, so that its later arrival from the database keeps its number and is
   * not ticketed again.
   */
  addCounterOrder = async (order: QueueOrder, clientOrderId?: string, skipKitchenTicket = false): Promise<boolean> => {
    const listed = clientOrderId ? { ...order, clientOrderId } : order;
    if (clientOrderId && !listed.dbId) this.acceptedHere.add(clientOrderId);
    this.dispatch({ type: 'arrived', order: listed });
    if (skipKitchenTicket) {
      // Its ticket was printed before (a resumed held order) or the store turned it off: listed, not ticketed.
      const key = orderKey(listed);
      this.notified.add(key);
      if (this.storeId) addNotifiedOrder(this.storeId, key);
      return true;
    }
    return this.notifyNewOrder(listed, 'pos_create');
  };

  /** A pager number saved for an order: every listed copy of it (by database or client order id) shows it. */
  applyPagerNumber = (orderId: string, number: number): void => {
    this.dispatch({ type: 'pagerNumberSaved', orderId, number });
  };

  getOrdersByStatus = (status: 'pending' | 'completed'): QueueOrder[] =>
    this.state.orders.filter((order) => order.status === status);

  recallOrderReady = (orderId: string): void => {
    const order = this.findOrder(orderId);
    if (!order) return;
    this.deps.speak(order.id, order.orderLanguage);
    this.deps.showOnCustomerDisplay({ type: 'ORDER_RECALL', payload: { orderNumber: order.id } });
    this.deps.broadcast('order-recall', { orderNumber: order.id, orderLanguage: order.orderLanguage ?? null });
  };

  // ------------------------------------------------------------ channels and auto-accept

  setQueueChannels = async (channels: QueueChannel[]): Promise<{ success: boolean; error?: string }> => {
    if (!this.storeId) return { success: false, error: '매장 정보가 없습니다' };
    const previous = this.state.managedChannels;
    this.dispatch({ type: 'channelsSet', channels });
    try {
      const { data, error } = await this.deps.rpc('pos_set_queue_channels', { p_store_id: this.storeId, p_channels: channels, ...this.credentials() });
      if (error) throw error;
      if (!isPlainObject(data) || data.success !== true) {
        this.dispatch({ type: 'channelsSet', channels: previous });
        return { success: false, error: String((isPlainObject(data) && data.error) || '표시 채널 저장 실패') };
      }
      if (Array.isArray(data.pos_queue_channels)) this.dispatch({ type: 'channelsSet', channels: knownChannels(data.pos_queue_channels) });
      this.afterOrdersChanged();
      return { success: true };
    } catch (error) {
      this.dispatch({ type: 'channelsSet', channels: previous });
      return { success: false, error: errorText(error, '표시 채널 저장 실패') };
    }
  };

  setAutoAcceptAppOrders = (on: boolean): void => {
    saveAutoAccept(this.storeId, on);
    if (!on) this.autoAcceptTried.clear();
    this.dispatch({ type: 'autoAcceptSet', on, minutes: this.state.autoAcceptEstimatedMinutes });
    this.afterOrdersChanged();
  };

  setAutoAcceptEstimatedMinutes = (minutes: number): void => {
    const value = autoAcceptMinutesOf(minutes);
    saveAutoAcceptMinutes(this.storeId, value);
    this.autoAcceptTried.clear();
    this.dispatch({ type: 'autoAcceptSet', on: this.state.autoAcceptAppOrders, minutes: value });
    this.afterOrdersChanged();
  };

  /** Hidden-channel completion, auto-accept, and the end of alerts for orders no longer waiting. */
  private afterOrdersChanged(): void {
    const { orders, managedChannels } = this.state;
    for (const orderId of this.alerts.running()) {
      const order = orders.find((candidate) => candidate.id === orderId);
      if (!order || order.channel !== 'app' || order.dbStatus !== 'pending') this.alerts.stop(orderId);
    }
    if (!this.storeId) return;
    for (const order of orders) {
      if (order.status === 'completed' || managedChannels.includes(order.channel) || this.hiddenCompletionTried.has(order.id)) continue;
      this.hiddenCompletionTried.add(order.id);
      void this.completeHidden(order);
    }
    if (this.state.autoAcceptAppOrders && managedChannels.includes('app')) {
      const keys = new Set(orders.map(orderKey));
      for (const key of this.autoAcceptTried) if (!keys.has(key)) this.autoAcceptTried.delete(key);
      const due = orders.filter((order) => order.channel === 'app' && order.status === 'pending' && order.dbStatus === 'pending' && !this.autoAcceptTried.has(orderKey(order)));
      if (due.length) {
        for (const order of due) {
          this.autoAcceptTried.add(orderKey(order));
          void this.updateStatus(order.id, 'pending', this.state.autoAcceptEstimatedMinutes, { silent: true });
        }
        setTimeout(() => {
          for (const order of due) {
            const current = this.findOrder(order.id);
            if (current && current.dbStatus === 'pending') this.autoAcceptTried.delete(orderKey(current));
          }
          if (this.state.autoAcceptAppOrders) this.afterOrdersChanged();
        }, AUTO_ACCEPT_RETRY_MS);
      }
    }
  }

  private async completeHidden(order: QueueOrder): Promise<void> {
    try {
      const { data, error } = await this.sendStatus(order, 'completed', 0);
      if (error || !isPlainObject(data) || data.success !== true) throw new Error(error?.message ?? 'auto-complete 실패');
    } catch (error) {
      console.warn('[POS Queue] 숨긴 채널 자동완료 실패:', error);
      this.hiddenCompletionTried.delete(order.id);
    }
  }

  // ------------------------------------------------------------ housekeeping

  private housekeeping(): void {
    const keys = new Set(this.state.orders.map(orderKey));
    const pruned = [...this.notified].filter((key) => !keys.has(key));
    for (const key of pruned) this.notified.delete(key);
    if (pruned.length) this.deps.trace({ event: 'notified_pruned', keys: pruned });
    for (const key of [...this.lastRowTime.keys()]) {
      if (!keys.has(key) && !this.pickupMarkers.has(key) && !this.closedMarkers.has(key)) this.lastRowTime.delete(key);
    }
    this.ready.prune();
  }
}

/** The page's defaults for the sounds and the speech. */
export const pageAlerts = {
  chime: () => void playChime(),
  speak: speakOrderReady,
};
