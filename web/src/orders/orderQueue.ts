// The order queue of a paired POS: the store's open orders from every
// channel, kept current by a snapshot every 5 s, realtime changes of
// `orders` and "order_created" messages on the LAN bus. Every order new to
// this POS is accepted once: its kitchen ticket goes to the print queue and
// the staff hear it. Orders move through their statuses from here; the
// database stays the authority, and the markers and row times below keep a
// slower poll from undoing what this POS already did.
import type { CustomerDisplayMessage } from '../customerDisplay/feed';
import { addNotifiedOrder, hasNotifiedOrder, pruneNotifiedOrders, removeNotifiedOrder } from '../alerts/notifiedOrders';
import type { OrderNotification } from '../alerts/orderNotifications';
import { createAppOrderAlerts, playChime } from '../alerts/orderSounds';
import { speakOrderReady } from '../alerts/speech';
import type { LanBusEnvelope } from '../lanBus/envelope';
import type { PrintOutcome } from '../printing/printQueue';
import { arrivalEtaText, groupKitchenItems, kitchenChannelTitle } from '../printing/kitchenTicketText';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { isUuid } from '../rules/ids';
import { failureText, isPlainObject } from '../rules/values';
import { cachedPagerFlag, cachePagerFlag } from './pagerInput';
import { waitForPagerNumber } from './pagerRegistry';
import {
  CLOSED_STATUSES,
  QUEUE_CHANNELS,
  counterPlaceText,
  dbStatusOf,
  learnRowPagerNumber,
  maskedOrderPhone,
  orderKey,
  orderTypeText,
  queueOrderFromLan,
  queueOrderFromRow,
  queueStatusOf,
  type QueueChannel,
  type QueueOrder,
} from './queueOrder';

export const POLL_INTERVAL_MS = 5_000;
export const HOUSEKEEPING_MS = 5 * 60_000;
export const MARKER_MS = 5 * 60_000;
export const RECENT_LOCAL_ORDER_MS = 10_000;
export const AUTO_REPRINT_LIMIT = 2;
export const CANCEL_TICKET_WINDOW_MS = 30 * 60_000;
export const READY_WINDOW_MS = 10 * 60_000;
export const SILENT_READY_MS = 5_000;
export const NOTIFICATIONS_MAX = 5;
export const OVERFLOW_SHOWN_MS = 5_000;
export const AUTO_ACCEPT_RETRY_MS = 5_000;
const PUSH_WAITS_MS = [0, 250, 750, 2_000, 5_000];
/** The largest LAN envelope payload the queue reads, in characters of JSON. */
export const LAN_PAYLOAD_MAX_CHARS = 64 * 1024;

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

export interface OrderQueueState {
  orders: QueueOrder[];
  newOrderNotifications: OrderNotification[];
  overflowNewOrderCount: number;
  managedChannels: QueueChannel[];
  autoAcceptAppOrders: boolean;
  autoAcceptEstimatedMinutes: number;
  operatorReauthRequired: boolean;
}

interface Marker {
  expiresAt: number;
  rowUpdatedAt?: string;
  statusChangedAt: number;
}

interface Mutation {
  seq: number;
  kind: 'status' | 'pickup';
  target: string;
  queuedStatus?: { status: 'pending' | 'completed'; estimatedMinutes?: number; options?: StatusOptions };
  queuedPickup?: boolean;
}

interface Announcement {
  voiceEmitted: boolean;
  pushState: 'pending' | 'in_flight' | 'done';
  pushAttempts: number;
  expiresAt: number;
}

const AUTO_ACCEPT_KEY = 'pos.queue.autoAcceptAppOrders';
const AUTO_ACCEPT_MINUTES_KEY = 'pos.queue.autoAcceptAppOrderEstimatedMinutes';
const ESTIMATES = [0, 5, 10, 15];

/** Control characters never reach paper: they would drive the printer. */
const printable = (text: string | null | undefined): string | undefined =>
  text === null || text === undefined ? undefined : text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');

const isClosed = (dbStatus: string) => CLOSED_STATUSES.includes(dbStatus);
const errorText = (error: unknown, fallback: string) =>
  error instanceof Error ? error.message : isPlainObject(error) && typeof error.message === 'string' ? error.message : typeof error === 'string' ? error : fallback;

/** Is `row` newer than the marker: by row time where both have one, else whoever has one, else the change time. */
function newerThanMarker(order: QueueOrder, marker: Marker): boolean {
  if (order.rowUpdatedAt && marker.rowUpdatedAt) return order.rowUpdatedAt > marker.rowUpdatedAt;
  if (order.rowUpdatedAt || marker.rowUpdatedAt) return Boolean(order.rowUpdatedAt);
  return order.statusChangedAt > marker.statusChangedAt;
}

export function readAutoAccept(storeId: string | null): { on: boolean; minutes: number } {
  if (!storeId) return { on: false, minutes: 10 };
  try {
    const on = localStorage.getItem(`${AUTO_ACCEPT_KEY}:${storeId}`) === 'true';
    const stored = localStorage.getItem(`${AUTO_ACCEPT_MINUTES_KEY}:${storeId}`);
    const minutes = stored !== null && stored.trim() !== '' && ESTIMATES.includes(Number(stored)) ? Number(stored) : 10;
    return { on, minutes };
  } catch {
    return { on: false, minutes: 10 };
  }
}

export class OrderQueue {
  private state: OrderQueueState = {
    orders: [],
    newOrderNotifications: [],
    overflowNewOrderCount: 0,
    managedChannels: [...QUEUE_CHANNELS],
    autoAcceptAppOrders: false,
    autoAcceptEstimatedMinutes: 10,
    operatorReauthRequired: false,
  };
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
  private readonly readyWindows = new Map<string, number>();
  private readonly silentReady = new Set<string>();
  private readonly announcements = new Map<string, Announcement>();
  private readonly cancellationAlerts = new Map<string, number>();
  private pagerEnabled = false;
  private settingsRead: Promise<void> = Promise.resolve();
  private readonly alerts;
  private stopRunning: (() => void) | null = null;
  private stopLan: (() => void) | null = null;
  private generation = 0;
  private refundInFlight: () => boolean = () => false;

  constructor(private readonly deps: OrderQueueDeps) {
    this.alerts = createAppOrderAlerts();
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

  private set(patch: Partial<OrderQueueState>): void {
    this.state = { ...this.state, ...patch };
    if (patch.orders) this.afterOrdersChanged();
    for (const listener of [...this.listeners]) listener();
  }

  private setOrders(orders: QueueOrder[]): void {
    // A stable sort keeps equal creation times in merge order.
    this.set({ orders: [...orders].sort((a, b) => b.createdAt - a.createdAt) });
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

  private findOrder(orderId: string): QueueOrder | undefined {
    return this.state.orders.find((order) => order.id === orderId);
  }

  private replaceOrder(orderId: string, change: (order: QueueOrder) => QueueOrder): void {
    this.setOrders(this.state.orders.map((order) => (order.id === orderId ? change(order) : order)));
  }

  // ------------------------------------------------------------ life

  /** Takes the store, tokens and staff member; restarts what depends on them. */
  setContext(next: QueueContext): void {
    const previous = this.context;
    this.context = next;
    const storeChanged = previous.storeId !== next.storeId;
    if (previous.operatorToken !== next.operatorToken) this.set({ operatorReauthRequired: false });
    if (storeChanged) {
      this.pagerEnabled = next.storeId ? cachedPagerFlag(next.storeId) : false;
      this.firstApplied = false;
      this.pickupMarkers.clear();
      this.closedMarkers.clear();
      this.lastRowTime.clear();
      this.autoAcceptTried.clear();
      const autoAccept = readAutoAccept(next.storeId);
      this.set({ autoAcceptAppOrders: autoAccept.on, autoAcceptEstimatedMinutes: autoAccept.minutes });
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
    const live = () => generation === this.generation;
    const stops: Array<() => void> = [];
    this.settingsRead = this.readStoreSettings(storeId);
    pruneNotifiedOrders();
    void this.loadInitialOrders();
    console.log('[POS Queue] starting polling (broker handles realtime reconnect)');
    const poll = setInterval(() => void this.loadInitialOrders(), POLL_INTERVAL_MS);
    const housekeeping = setInterval(() => this.housekeeping(), HOUSEKEEPING_MS);
    stops.push(() => clearInterval(poll), () => clearInterval(housekeeping));
    const filter = `store_id=eq.${storeId}`;
    stops.push(
      this.deps.onChange('orders', 'INSERT', filter, (change) => live() && void this.onInsert(change)),
      this.deps.onChange('orders', 'UPDATE', filter, (change) => live() && this.onUpdate(change)),
      this.deps.onChange('orders', 'DELETE', filter, (change) => live() && this.onDelete(change)),
      this.deps.onChange('stores', 'UPDATE', `id=eq.${storeId}`, (change) => live() && this.applyStoreSettings(change.new)),
      this.deps.onReconnect(() => {
        if (!live()) return;
        console.log('[POS Queue] realtime 재연결 — 유실 주문 보완 위해 전체 refetch');
        this.deps.trace({ event: 'realtime_reconnect' });
        void this.loadInitialOrders();
      }),
    );
    if (typeof window !== 'undefined') {
      const onWindow = (event: Event) => {
        this.deps.trace({ event: `window_${event.type}` });
        void this.loadInitialOrders();
      };
      const onVisible = () => document.visibilityState === 'visible' && void this.loadInitialOrders();
      window.addEventListener('online', onWindow);
      window.addEventListener('focus', onWindow);
      document.addEventListener('visibilitychange', onVisible);
      stops.push(() => {
        window.removeEventListener('online', onWindow);
        window.removeEventListener('focus', onWindow);
        document.removeEventListener('visibilitychange', onVisible);
      });
    }
    return () => {
      this.generation += 1;
      for (const stop of stops) stop();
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
      const channels = QUEUE_CHANNELS.filter((channel) => (row.pos_queue_channels as unknown[]).includes(channel));
      this.set({ managedChannels: channels });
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
        const survives = !isClosed(order.dbStatus) && (!pickup || newerThanMarker(order, pickup)) && (!closed || newerThanMarker(order, closed));
        if (!survives) continue;
        this.pickupMarkers.delete(key);
        this.closedMarkers.delete(key);
      }
      if (order.rowUpdatedAt) this.lastRowTime.set(key, order.rowUpdatedAt);
      mapped.push(order);
    }

    const before = this.state.orders;
    const beforeIds = new Set(before.map((order) => order.id));
    const reticket: string[] = [];
    // Orders accepted here under another number keep the local number.
    const incoming = mapped.map((row) => {
      if (!row.clientOrderId) return row;
      const local = before.find((order) => order.clientOrderId === row.clientOrderId && order.id !== row.id);
      if (local) {
        if (this.offlineTicketPending.delete(row.clientOrderId)) reticket.push(local.id);
        else this.markNotified(orderKey(row));
        return {
          ...row,
          id: local.id,
          payment: row.payment ?? local.payment,
          customerName: row.customerName ?? local.customerName,
          customerPhone: row.customerPhone ?? local.customerPhone,
        };
      }
      if (!beforeIds.has(row.id) && this.acceptedHere.has(row.clientOrderId)) {
        this.acceptedHere.delete(row.clientOrderId);
        this.markNotified(orderKey(row));
      }
      return row;
    });

    const now = Date.now();
    const next: QueueOrder[] = incoming.map((row) => {
      const existing = before.find((order) => order.id === row.id || (order.dbId && order.dbId === row.dbId));
      if (!existing) return row;
      if (existing.rowUpdatedAt && row.rowUpdatedAt && existing.rowUpdatedAt > row.rowUpdatedAt) return existing;
      return { ...row, customerName: row.customerName ?? existing.customerName, customerPhone: row.customerPhone ?? existing.customerPhone };
    });
    const kept = before.filter(
      (order) =>
        !next.some((row) => row.id === order.id || (order.dbId && row.dbId === order.dbId)) &&
        (stale.has(orderKey(order)) || order.unconfirmed || now - order.createdAt < RECENT_LOCAL_ORDER_MS),
    );
    if (kept.length) console.log(`[POS Queue] 폴링 병합: Realtime 주문 ${kept.length}건 보존`, kept.map((order) => order.id));
    this.setOrders([...next, ...kept]);

    for (const id of reticket) {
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
    let answer: Record<string, unknown> | null = null;
    for (let attempt = 1; attempt <= 5; attempt += 1) {
      if (attempt > 1) await this.deps.sleep(500);
      try {
        const read = await this.readOrder({ p_order_id: row.id });
        if (read) answer = read;
        if (read && ((Array.isArray(read.payments) && read.payments.length > 0) || attempt >= 4)) break;
      } catch {
        // The next read, or the next poll, brings it.
      }
    }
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
      this.replaceOrder(local.id, () => merged);
      await this.notifyNewOrder(merged, 'pos_create');
      return;
    }
    if (order.clientOrderId && this.acceptedHere.has(order.clientOrderId)) {
      this.markNotified(key);
      this.acceptedHere.delete(order.clientOrderId);
      if (local) {
        this.replaceOrder(local.id, (existing) => ({
          ...existing,
          dbId: order.dbId,
          dbStatus: order.dbStatus,
          payment: order.payment ?? existing.payment,
          rowUpdatedAt: order.rowUpdatedAt,
          unconfirmed: false,
        }));
        console.log(`[POS Queue] 오프라인 발권 주문(client_order_id=${order.clientOrderId}) Supabase 동기 완료 — dbId=${order.dbId}, 표시번호 유지`);
      } else if (!this.findOrder(order.id)) {
        this.setOrders([order, ...this.state.orders]);
      }
      return;
    }
    // An order stored already closed (imported or back-filled) needs neither a place on the board nor a ticket.
    if (isClosed(order.dbStatus)) {
      this.markNotified(key);
      return;
    }
    if (!this.findOrder(order.id)) this.setOrders([order, ...this.state.orders]);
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
      this.closedMarkers.set(key, { expiresAt: now + MARKER_MS, rowUpdatedAt: updatedAt, statusChangedAt: now });
    } else {
      this.closedMarkers.delete(key);
      this.pickupMarkers.delete(key);
    }
    const order = this.state.orders.find((candidate) => candidate.dbId === row.id || candidate.id === row.order_number);
    if (dbStatus === 'cancelled' || dbStatus === 'refunded') {
      if (!order) return;
      this.setOrders(this.state.orders.filter((candidate) => candidate !== order));
      this.raiseCancellation(order);
      if (this.deps.isDesktopShell() && this.notified.has(orderKey(order)) && now - order.statusChangedAt <= CANCEL_TICKET_WINDOW_MS) {
        void this.deps.enqueueKitchenTicket(
          {
            order_number: order.id,
            order_id: order.dbId,
            ticket_title: `[취소] ${kitchenChannelTitle(order.channel)}`,
            order_type: `[폐기 요망] [${this.placeText(order, order.vibrationBellNumber)}]`,
            items: this.kitchenLines(order),
          },
          { allowDuplicate: true, label: `cancel:${order.id}:${now}` },
        );
      }
      return;
    }
    if (!order) {
      const oldStatus = isPlainObject(change.old) ? String(change.old.status ?? '') : '';
      if (isClosed(oldStatus) && dbStatus !== 'completed' && typeof row.id === 'string') this.markNotified(row.id);
      void this.loadInitialOrders();
      return;
    }
    const status = queueStatusOf(dbStatus);
    if (dbStatus === 'ready') this.readyByChange(order, typeof row.id === 'string' ? row.id : undefined);
    this.replaceOrder(order.id, (existing) => ({
      ...existing,
      status,
      dbStatus,
      vibrationBellNumber: learnRowPagerNumber(row) ?? existing.vibrationBellNumber,
      tableNumber: typeof row.table_number === 'string' && row.table_number ? row.table_number : null,
      estimatedMinutes: typeof row.estimated_time === 'number' ? row.estimated_time : existing.estimatedMinutes,
      statusChangedAt: status !== existing.status ? now : existing.statusChangedAt,
      rowUpdatedAt: updatedAt ?? existing.rowUpdatedAt,
      orderLanguage: queueOrderFromRow(row).orderLanguage ?? existing.orderLanguage,
    }));
  }

  private onDelete(change: ChangePayload): void {
    const row = change.old;
    const id = typeof row.id === 'string' ? row.id : null;
    if (!id) return;
    this.pickupMarkers.delete(id);
    this.closedMarkers.delete(id);
    this.lastRowTime.delete(id);
    this.setOrders(this.state.orders.filter((order) => order.dbId !== id && order.id !== row.order_number));
  }

  // ------------------------------------------------------------ acceptance

  private placeText(order: QueueOrder, pager: number | null): string {
    const tableOrPager = pager !== null ? String(pager) : order.pickupType === 'table' ? order.tableNumber : null;
    return orderTypeText(order.pickupType, tableOrPager, order.channel);
  }

  private kitchenLines(order: QueueOrder) {
    return groupKitchenItems(
      order.items.map((item) => ({ name: printable(item.name) ?? '', qty: item.qty, options: printable(item.options) })),
    );
  }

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
      this.pushNotification({ id: `${order.id}-${Date.now()}`, orderId: order.id, channel: order.channel, items: order.items, createdAt: Date.now() });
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
        const ticket: Record<string, unknown> = {
          order_number: order.id,
          order_id: order.dbId,
          ticket_title: kitchenChannelTitle(order.channel),
          // A counter order without a database id was kept in the offline queue: the kitchen sees it.
          order_type: `[${counter ? counterPlaceText(order.pickupType, pager, offline) : this.placeText(order, pager)}]`,
          items: this.kitchenLines(order),
          customer_name: printable(customer.name ?? order.customerName),
          customer_phone: printable(customer.phone ?? order.customerPhone),
          pickup_eta: arrivalEtaText(order.requestedPickupMinutes),
          customer_request: printable(order.customerRequest?.trim()) || undefined,
        };
        status = (await this.deps.enqueueKitchenTicket(ticket, {})).status;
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
        this.pushNotice(order, 'printer-disabled', PRINTER_DISABLED_NOTICE);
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
          this.pushNotice(order, 'print-fail', OFFLINE_PRINT_FAILED_NOTICE);
        } else {
          this.pushNotice(order, 'print-fail', PRINT_FAILED_NOTICE);
        }
        return false;
      }
      if (customer.name || customer.phone) {
        this.replaceOrder(order.id, (existing) => ({
          ...existing,
          customerName: existing.customerName ?? customer.name,
          customerPhone: existing.customerPhone ?? customer.phone,
        }));
      }
    } else if (this.storeId) {
      addNotifiedOrder(this.storeId, key);
    }
    if (order.channel === 'app') this.alerts.start(order.id);
    else if (order.channel === 'kiosk' || order.channel === 'table') this.deps.chime();
    return true;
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

  // ------------------------------------------------------------ notifications

  private pushNotification(entry: OrderNotification): void {
    const list = [entry, ...this.state.newOrderNotifications];
    const overflow = Math.max(0, list.length - NOTIFICATIONS_MAX);
    this.set({ newOrderNotifications: list.slice(0, NOTIFICATIONS_MAX), overflowNewOrderCount: this.state.overflowNewOrderCount + overflow });
    if (overflow > 0) {
      setTimeout(() => this.set({ overflowNewOrderCount: Math.max(0, this.state.overflowNewOrderCount - overflow) }), OVERFLOW_SHOWN_MS);
    }
  }

  private pushNotice(order: QueueOrder, prefix: string, text: string): void {
    const entry: OrderNotification = {
      id: `${prefix}-${order.id}-${Date.now()}`,
      orderId: order.id,
      channel: order.channel,
      items: [{ name: text, qty: 0, options: '' }],
      createdAt: Date.now(),
    };
    this.set({ newOrderNotifications: [entry, ...this.state.newOrderNotifications].slice(0, NOTIFICATIONS_MAX) });
  }

  dismissNewOrderNotification = (id: string): void => {
    this.set({ newOrderNotifications: this.state.newOrderNotifications.filter((entry) => entry.id !== id) });
  };

  private raiseCancellation(order: QueueOrder): void {
    this.alerts.stop(order.id);
    if (order.channel !== 'app' || !order.dbId || !this.storeId) return;
    const alertKey = `${this.storeId}:${order.dbId}`;
    const now = Date.now();
    if ((this.cancellationAlerts.get(alertKey) ?? 0) > now) return;
    this.cancellationAlerts.set(alertKey, now + 24 * 60 * 60_000);
    const entry: OrderNotification = {
      kind: 'cancellation',
      id: `cancel:${this.storeId}:${order.dbId}`,
      orderId: order.id,
      channel: order.channel,
      items: order.items,
      createdAt: now,
    };
    this.set({
      newOrderNotifications: [entry, ...this.state.newOrderNotifications.filter((existing) => existing.orderId !== order.id)].slice(0, NOTIFICATIONS_MAX),
    });
    this.deps.chime();
  }

  // ------------------------------------------------------------ LAN bus

  private ack(payload: Record<string, unknown>, accepted: boolean, detail: string): void {
    try {
      this.deps.lanSend('order_created_ack', {
        clientOrderId: payload.clientOrderId,
        orderNumber: payload.orderNumber,
        accepted,
        acknowledgedAt: new Date().toISOString(),
        detail,
      });
    } catch {
      // Best effort: the sender asks again.
    }
  }

  /** Checks the envelope, then accepts the order once; see `acceptLanOrder`. */
  private async onLanOrder(message: LanBusEnvelope): Promise<void> {
    if (message.storeId && this.storeId && message.storeId !== this.storeId) return;
    const payload = message.payload;
    if (!isPlainObject(payload) || typeof payload.clientOrderId !== 'string' || !payload.clientOrderId) return;
    let size = 0;
    try {
      size = JSON.stringify(payload).length;
    } catch {
      return;
    }
    if (size > LAN_PAYLOAD_MAX_CHARS) return;
    if (isPlainObject(payload) && typeof payload.storeId === 'string' && this.storeId && payload.storeId !== this.storeId) return;
    await this.acceptLanOrder(payload);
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
      const order = await this.checkedLanOrder(payload);
      if (typeof order === 'string') {
        this.lanInFlight.delete(clientOrderId);
        return this.ack(payload, false, order);
      }
      if (!this.findOrder(order.id)) this.setOrders([order, ...this.state.orders]);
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

  /**
   * The LAN order as the queue takes it, or the refusal. A message is only a
   * claim of another device: while the database can be asked, a stored order
   * must have the same total, and its stored lines are what the kitchen
   * ticket shows; an order not stored yet, or any order while offline, is
   * the message alone.
   */
  private async checkedLanOrder(payload: Record<string, unknown>): Promise<QueueOrder | string> {
    const order = queueOrderFromLan(payload);
    if (!order) return 'INVALID_ORDER_PAYLOAD';
    if (!this.deps.isOnline() || !this.storeId || !isUuid(order.clientOrderId)) return order;
    let row: Record<string, unknown> | null;
    try {
      row = await this.readOrder({ p_client_order_id: order.clientOrderId });
    } catch {
      return order;
    }
    // Not stored yet: the kiosk may have lost the internet but not the LAN. A
    // paid order is never refused for that; it is shown marked until the
    // database has it (snapshot or realtime row of the same client order id).
    if (!row) return { ...order, unconfirmed: true };
    const stored = queueOrderFromRow(row);
    if (stored.totalAmount !== order.totalAmount) return 'ORDER_MISMATCH_IN_DATABASE';
    if (stored.rowUpdatedAt) this.lastRowTime.set(orderKey(stored), stored.rowUpdatedAt);
    return { ...stored, id: order.id, statusChangedAt: order.statusChangedAt };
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
    if (status === 'completed') {
      if (options.silent) this.silentReady.add(orderId);
      else this.readyWindows.set(orderKey(order), Date.now() + READY_WINDOW_MS);
    }
    const estimate = estimatedMinutes ?? (status === 'completed' ? 0 : order.estimatedMinutes);
    const changedAt = Math.max(Date.now(), order.statusChangedAt + 1);
    const written = { status: 'pending' as const, dbStatus: 'accepted' as const, estimatedMinutes: estimate, statusChangedAt: changedAt };
    if (status === 'pending') this.replaceOrder(orderId, (existing) => ({ ...existing, ...written }));

    let ok = false;
    let answerOrderId: string | undefined;
    try {
      const { data, error } = await this.deps.rpc('pos_update_order_status', {
        p_store_id: this.storeId,
        p_order_number: orderId,
        p_status: target,
        ...this.credentials(),
        p_estimated_time: estimate ?? null,
        ...(order.dbId ? { p_order_id: order.dbId } : {}),
      });
      const failure = error?.message ?? (isPlainObject(data) && data.success === true ? null : String((isPlainObject(data) && data.error) || 'Unknown error'));
      if (failure) throw new Error(failure);
      ok = true;
      answerOrderId = isPlainObject(data) && typeof data.order_id === 'string' ? data.order_id : undefined;
    } catch (error) {
      const text = errorText(error, 'Unknown error');
      if (/ORDER_MUTATION_PROOF_REQUIRED|POS_OPERATOR_PROOF_REQUIRED|INVALID_OPERATOR_SESSION/.test(text)) {
        this.set({ operatorReauthRequired: true });
      }
      console.error('[POS Queue] updateStatus error:', text);
    }

    if (ok && status === 'completed') {
      const current = this.findOrder(orderId);
      if (current && !isClosed(current.dbStatus)) {
        this.replaceOrder(orderId, (existing) => ({ ...existing, status: 'completed', dbStatus: 'ready', estimatedMinutes: estimate, statusChangedAt: changedAt }));
      }
      this.announceReady(current ?? order, answerOrderId ?? order.dbId, Boolean(options.silent));
    } else if (!ok && status === 'completed') {
      await this.readBackAfterReadyFailure(order);
    } else if (!ok && this.mutations.get(orderId)?.seq === seq) {
      const current = this.findOrder(orderId);
      if (current && current.dbStatus === 'accepted' && current.statusChangedAt === changedAt) {
        this.replaceOrder(orderId, () => ({ ...current, status: order.status, dbStatus: order.dbStatus, estimatedMinutes: order.estimatedMinutes, statusChangedAt: order.statusChangedAt }));
      }
      if (order.channel === 'app' && order.dbStatus === 'pending') this.alerts.start(orderId);
    }

    this.globalMutations += 1;
    if (status === 'completed') setTimeout(() => this.silentReady.delete(orderId), SILENT_READY_MS);
    else this.silentReady.delete(orderId);
    this.finishMutation(orderId, seq);
  };

  private async readBackAfterReadyFailure(order: QueueOrder): Promise<void> {
    try {
      const row = await this.readOrder({ p_order_id: order.dbId ?? null, p_order_number: order.id });
      if (row) {
        const mapped = queueOrderFromRow(row);
        if (mapped.dbStatus === 'ready') {
          this.replaceOrder(order.id, (existing) => ({
            ...mapped,
            id: existing.id,
            customerName: mapped.customerName ?? existing.customerName,
            customerPhone: mapped.customerPhone ?? existing.customerPhone,
          }));
          if (mapped.rowUpdatedAt) this.lastRowTime.set(orderKey(mapped), mapped.rowUpdatedAt);
          this.announceReady(mapped, mapped.dbId, false);
          return;
        }
        if (isClosed(mapped.dbStatus)) {
          this.closedMarkers.set(orderKey(order), { expiresAt: Date.now() + MARKER_MS, rowUpdatedAt: mapped.rowUpdatedAt, statusChangedAt: Date.now() });
        }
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
    this.setOrders(this.state.orders.filter((candidate) => candidate !== order));
    try {
      const { data, error } = await this.deps.rpc('pos_update_order_status', {
        p_store_id: this.storeId,
        p_order_number: orderId,
        p_status: 'completed',
        p_estimated_time: 0,
        ...this.credentials(),
        ...(order.dbId ? { p_order_id: order.dbId } : {}),
      });
      if (error || !isPlainObject(data) || data.success !== true) {
        throw new Error(error?.message ?? String((isPlainObject(data) && data.error) || 'Unknown error'));
      }
      this.closedMarkers.set(key, { expiresAt: Date.now() + MARKER_MS, statusChangedAt: Date.now() });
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
          this.closedMarkers.set(key, { expiresAt: Date.now() + MARKER_MS, rowUpdatedAt: mapped.rowUpdatedAt, statusChangedAt: Date.now() });
          if (mapped.rowUpdatedAt) this.lastRowTime.set(key, mapped.rowUpdatedAt);
          this.setOrders(this.state.orders.filter((candidate) => candidate.id !== order.id && candidate.dbId !== mapped.dbId));
          return;
        }
        this.pickupMarkers.delete(key);
        this.closedMarkers.delete(key);
        const back = { ...mapped, id: order.id, customerName: mapped.customerName ?? order.customerName, customerPhone: mapped.customerPhone ?? order.customerPhone };
        this.putBack(back, index);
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
      this.putBack(order, index);
    }
  }

  private putBack(order: QueueOrder, index: number): void {
    if (this.findOrder(order.id)) return;
    const orders = [...this.state.orders];
    orders.splice(Math.min(index, orders.length), 0, order);
    this.state = { ...this.state, orders };
    this.set({ orders });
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
    if (!this.findOrder(listed.id)) this.setOrders([listed, ...this.state.orders]);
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
    if (!this.state.orders.some((order) => order.dbId === orderId || order.clientOrderId === orderId)) return;
    this.setOrders(
      this.state.orders.map((order) =>
        order.dbId === orderId || order.clientOrderId === orderId ? { ...order, vibrationBellNumber: number, tableNumber: String(number) } : order,
      ),
    );
  };

  getOrdersByStatus = (status: 'pending' | 'completed'): QueueOrder[] =>
    this.state.orders.filter((order) => order.status === status);

  // ------------------------------------------------------------ ready announcements

  private announcementKey(order: QueueOrder, target: string | undefined): string {
    return target ?? order.dbId ?? `${this.storeId}:${order.createdAt}:${order.id}`;
  }

  private announceReady(order: QueueOrder, target: string | undefined, silent: boolean, language?: string | null): void {
    if (silent) return;
    const now = Date.now();
    for (const [key, state] of this.announcements) if (state.expiresAt <= now) this.announcements.delete(key);
    const key = this.announcementKey(order, target);
    const state = this.announcements.get(key) ?? { voiceEmitted: false, pushState: 'pending', pushAttempts: 0, expiresAt: order.createdAt + 24 * 60 * 60_000 };
    this.announcements.set(key, state);
    const speakNow = !state.voiceEmitted;
    state.voiceEmitted = true;
    const pushNow = state.pushState === 'pending' && state.pushAttempts < PUSH_WAITS_MS.length;
    const closed = this.closedMarkers.get(orderKey(order));
    if (closed && closed.expiresAt > now) {
      state.pushState = 'done';
      this.readyWindows.delete(orderKey(order));
      return;
    }
    if (speakNow) this.deps.speak(order.id, language ?? order.orderLanguage);
    if (pushNow && target && this.storeId) void this.pushReady(order, target, state);
  }

  private async pushReady(order: QueueOrder, target: string, state: Announcement): Promise<void> {
    state.pushState = 'in_flight';
    while (state.pushAttempts < PUSH_WAITS_MS.length) {
      await this.deps.sleep(PUSH_WAITS_MS[state.pushAttempts]!);
      state.pushAttempts += 1;
      try {
        const { data, error } = await this.deps.invokeFunction('notify-order-ready', {
          order_id: target,
          store_id: this.storeId,
          device_type: 'pos',
          device_order_token: this.context.deviceOrderToken,
          operator_token: this.context.operatorToken,
          device_id: this.context.deviceId,
          staff_id: this.context.staffId,
        });
        if (!error && isPlainObject(data) && (data.ok === true || data.reason === 'ALREADY_PROCESSED')) {
          state.pushState = 'done';
          this.readyWindows.delete(orderKey(order));
          return;
        }
        console.warn('[POS Queue] notify-order-ready retryable failure:', failureText(error, data, 'reason', 'UNKNOWN_RESPONSE'));
      } catch (error) {
        console.warn('[POS Queue] notify-order-ready retryable error:', error);
      }
    }
    state.pushState = 'pending';
  }

  /** A change shows an order ready: the POS that marked it pushes, every other one only speaks. */
  private readyByChange(order: QueueOrder, rowId: string | undefined): void {
    const window = this.readyWindows.get(orderKey(order));
    if (window && window > Date.now()) {
      this.announceReady(order, rowId, false);
      return;
    }
    if (order.dbStatus === 'ready' || order.dbStatus === 'completed' || this.silentReady.has(order.id)) return;
    const state = this.announcements.get(this.announcementKey(order, rowId));
    if (state?.voiceEmitted) return;
    this.announcements.set(this.announcementKey(order, rowId), {
      voiceEmitted: true,
      pushState: state?.pushState ?? 'pending',
      pushAttempts: state?.pushAttempts ?? 0,
      expiresAt: order.createdAt + 24 * 60 * 60_000,
    });
    this.deps.speak(order.id, order.orderLanguage);
  }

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
    this.set({ managedChannels: channels });
    try {
      const { data, error } = await this.deps.rpc('pos_set_queue_channels', { p_store_id: this.storeId, p_channels: channels, ...this.credentials() });
      if (error) throw error;
      if (!isPlainObject(data) || data.success !== true) {
        this.set({ managedChannels: previous });
        return { success: false, error: String((isPlainObject(data) && data.error) || '표시 채널 저장 실패') };
      }
      if (Array.isArray(data.pos_queue_channels)) {
        const list = data.pos_queue_channels as unknown[];
        this.set({ managedChannels: QUEUE_CHANNELS.filter((channel) => list.includes(channel)) });
      }
      this.afterOrdersChanged();
      return { success: true };
    } catch (error) {
      this.set({ managedChannels: previous });
      return { success: false, error: errorText(error, '표시 채널 저장 실패') };
    }
  };

  setAutoAcceptAppOrders = (on: boolean): void => {
    if (this.storeId) {
      try {
        localStorage.setItem(`${AUTO_ACCEPT_KEY}:${this.storeId}`, on ? 'true' : 'false');
      } catch {
        // Kept for this session only.
      }
    }
    if (!on) this.autoAcceptTried.clear();
    this.set({ autoAcceptAppOrders: on });
    this.afterOrdersChanged();
  };

  setAutoAcceptEstimatedMinutes = (minutes: number): void => {
    const value = ESTIMATES.includes(minutes) ? minutes : 10;
    if (this.storeId) {
      try {
        localStorage.setItem(`${AUTO_ACCEPT_MINUTES_KEY}:${this.storeId}`, String(value));
      } catch {
        // Kept for this session only.
      }
    }
    this.autoAcceptTried.clear();
    this.set({ autoAcceptEstimatedMinutes: value });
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
      const { data, error } = await this.deps.rpc('pos_update_order_status', {
        p_store_id: this.storeId,
        p_order_number: order.id,
        p_status: 'completed',
        p_estimated_time: 0,
        ...this.credentials(),
        ...(order.dbId ? { p_order_id: order.dbId } : {}),
      });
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
    const now = Date.now();
    for (const [key, deadline] of this.readyWindows) if (deadline <= now) this.readyWindows.delete(key);
    for (const [key, state] of this.announcements) if (state.expiresAt <= now) this.announcements.delete(key);
  }
}

/** The page's defaults for the sounds and the speech. */
export const pageAlerts = {
  chime: () => void playChime(),
  speak: speakOrderReady,
};
