// The order queue of a paired POS: the store's open orders from every
// channel, kept current by a snapshot every 5 s, realtime changes of
// `orders` and "order_created" messages on the LAN bus. Every order new to
// this POS is accepted once: its kitchen ticket goes to the print queue and
// the staff hear it. Orders move through their statuses from here; the
// database stays the authority, and the markers and row times keep a slower
// poll from undoing what this POS already did.
//
// The board and its moves are pure (queueState.ts). Each role beside it is a
// part of its own that keeps its own memory:
// - orderIntake.ts: the snapshot, realtime and LAN roads onto the board, with
//   what has been seen of each order (seenOrders.ts);
// - kitchenTicketing.ts: the acceptance of an order new to this POS and its
//   kitchen ticket;
// - statusChanges.ts: acceptances, readies and pickups in flight;
// - orderMarkers.ts: the pickup and closed marks;
// - queueAlerts.ts: the app order sound, cancellation toasts and ready
//   announcements (readyAnnouncements.ts);
// - queueCalls.ts: the database calls with the context's proofs;
// - boardUpkeep.ts: what follows any change of the board (hidden channels
//   completed, app orders auto-accepted).
// This class composes them: it keeps the board and its listeners, the
// context and the subscriptions that follow it, the store settings, and the
// channel and auto-accept choices.
import type { CustomerDisplayMessage } from '../customerDisplay/feed';
import { pruneNotifiedOrders } from '../alerts/notifiedOrders';
import { playChime } from '../alerts/orderSounds';
import { speakOrderReady } from '../alerts/speech';
import type { LanBusEnvelope } from '../lanBus/envelope';
import type { PrintOutcome } from '../printing/printQueue';
import type { ChangePayload } from '../realtime/RealtimeBroker';
import { isPlainObject } from '../rules/values';
import { BoardUpkeep } from './boardUpkeep';
import { autoAcceptMinutesOf, readAutoAccept, saveAutoAccept, saveAutoAcceptMinutes } from './autoAcceptStorage';
import { KitchenTicketing } from './kitchenTicketing';
import { OrderIntake } from './orderIntake';
import { OrderMarkers } from './orderMarkers';
import { cachedPagerFlag, cachePagerFlag } from './pagerInput';
import { QueueAlerts } from './queueAlerts';
import { errorText, QueueCalls, type QueueContext, type RpcAnswer } from './queueCalls';
import { startQueueFeeds } from './queueFeeds';
import { orderKey, type QueueChannel, type QueueOrder } from './queueOrder';
import { findOrder, INITIAL_QUEUE_STATE, knownChannels, queueTransition, type OrderQueueState, type QueueEffect, type QueueEvent } from './queueState';
import { SeenOrders } from './seenOrders';
import { StatusChanges } from './statusChanges';

export type { OrderQueueState } from './queueState';
export type { QueueContext } from './queueCalls';
export type { StatusOptions } from './statusChanges';

export const OVERFLOW_SHOWN_MS = 5_000;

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

export class OrderQueue {
  private state: OrderQueueState = INITIAL_QUEUE_STATE;
  private readonly listeners = new Set<() => void>();
  private context: QueueContext = { storeId: null, deviceOrderToken: null, operatorToken: null, deviceId: '', staffId: null };
  private readonly board = { current: () => this.state, dispatch: (event: QueueEvent) => this.dispatch(event) };
  private readonly calls: QueueCalls;
  private readonly seen: SeenOrders;
  private readonly markers = new OrderMarkers();
  private readonly alerts: QueueAlerts;
  private readonly ticketing: KitchenTicketing;
  private readonly changes: StatusChanges;
  private readonly intake: OrderIntake;
  private readonly upkeep: BoardUpkeep;
  private stopRunning: (() => void) | null = null;
  private stopLan: (() => void) | null = null;
  private generation = 0;

  constructor(private readonly deps: OrderQueueDeps) {
    const { board, markers } = this;
    const calls = (this.calls = new QueueCalls((name, args) => deps.rpc(name, args), () => this.context));
    const seen = (this.seen = new SeenOrders(() => this.storeId));
    const alerts = (this.alerts = new QueueAlerts({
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
      closedHere: (order) => markers.isClosedHere(orderKey(order)),
    }));
    const ticketing = (this.ticketing = new KitchenTicketing(deps, { board, calls, seen, alerts }));
    this.changes = new StatusChanges({ board, calls, markers, seen, alerts });
    this.intake = new OrderIntake(deps, { board, calls, seen, markers, ticketing, inFlight: this.changes.inFlight, alerts });
    this.upkeep = new BoardUpkeep({ board, calls, alerts, updateStatus: this.changes.updateStatus });
  }

  // ------------------------------------------------------------ state

  getState = (): OrderQueueState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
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
        this.alerts.stopAppOrderSound(effect.orderId);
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

  // ------------------------------------------------------------ life

  /** Takes the store, tokens and staff member; restarts what depends on them. */
  setContext(next: QueueContext): void {
    const previous = this.context;
    this.context = next;
    const storeChanged = previous.storeId !== next.storeId;
    if (previous.operatorToken !== next.operatorToken) this.dispatch({ type: 'operatorReauth', required: false });
    if (storeChanged) {
      this.ticketing.usePager(next.storeId ? cachedPagerFlag(next.storeId) : false);
      this.intake.forNewStore();
      this.markers.clearAll();
      this.upkeep.retryAutoAccepts();
      const autoAccept = readAutoAccept(next.storeId);
      this.dispatch({ type: 'autoAcceptSet', on: autoAccept.on, minutes: autoAccept.minutes });
      this.stopLan?.();
      this.stopLan = null;
    }
    // LAN orders are taken from the holder's start, with or without a store.
    if (!this.stopLan) this.stopLan = this.deps.lanSubscribe('order_created', (message) => void this.intake.onLanOrder(message));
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
    this.ticketing.settingsPending(this.readStoreSettings(storeId));
    pruneNotifiedOrders();
    void this.loadInitialOrders();
    const stopFeeds = startQueueFeeds(this.deps, storeId, () => generation === this.generation, {
      poll: () => void this.loadInitialOrders(),
      housekeeping: () => this.housekeeping(),
      inserted: (change) => void this.intake.onInsert(change),
      updated: (change) => this.intake.onUpdate(change),
      deleted: (change) => this.intake.onDelete(change),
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
      const on = row.kiosk_pager_enabled === true;
      this.ticketing.usePager(on);
      if (this.storeId) cachePagerFlag(this.storeId, on);
    }
    if (Array.isArray(row.pos_queue_channels)) {
      this.dispatch({ type: 'channelsSet', channels: knownChannels(row.pos_queue_channels) });
      this.afterOrdersChanged();
    }
  }

  // ------------------------------------------------------------ what the screens ask

  /** A snapshot load; `suppress` raises no acceptance step for new orders. */
  loadInitialOrders(suppress = false): Promise<void> {
    return this.intake.loadSnapshot(suppress);
  }

  refreshOrders = () => this.loadInitialOrders(true);

  /**
   * Runs a refund or cancellation of an order (display number or database
   * id); refused while a status change or pickup of that order is being sent.
   */
  readonly guardReversal: StatusChanges['guardReversal'] = (orderId, run) => this.changes.guardReversal(orderId, run);

  /** Tells the queue how to know that a refund or cancellation is under way. */
  readonly watchRefunds = (inFlight: () => boolean): void => this.changes.inFlight.watchRefunds(inFlight);

  updateStatus: StatusChanges['updateStatus'] = (orderId, status, estimatedMinutes, options) =>
    this.changes.updateStatus(orderId, status, estimatedMinutes, options);

  pickupOrder: StatusChanges['pickupOrder'] = (orderId) => this.changes.pickupOrder(orderId);

  /**
   * A counter order taken on this POS (built by `queueOrderFromCounterOrder`):
   * listed and accepted at once. An order the database does not know yet
   * (taken offline) is remembered as accepted here under its client order
   * id, so that its later arrival from the database keeps its number and is
   * not ticketed again.
   */
  addCounterOrder = async (order: QueueOrder, clientOrderId?: string, skipKitchenTicket = false): Promise<boolean> => {
    const listed = clientOrderId ? { ...order, clientOrderId } : order;
    if (clientOrderId && !listed.dbId) this.seen.acceptedHere.add(clientOrderId);
    this.dispatch({ type: 'arrived', order: listed });
    if (skipKitchenTicket) {
      // Its ticket was printed before (a resumed held order) or the store turned it off: listed, not ticketed.
      this.seen.markNotified(orderKey(listed));
      return true;
    }
    return this.ticketing.notifyNewOrder(listed, 'pos_create');
  };

  /** A pager number saved for an order: every listed copy of it (by database or client order id) shows it. */
  applyPagerNumber = (orderId: string, number: number): void => {
    this.dispatch({ type: 'pagerNumberSaved', orderId, number });
  };

  getOrdersByStatus = (status: 'pending' | 'completed'): QueueOrder[] =>
    this.state.orders.filter((order) => order.status === status);

  recallOrderReady = (orderId: string): void => {
    const order = findOrder(this.state, orderId);
    if (!order) return;
    this.deps.speak(order.id, order.orderLanguage);
    this.deps.showOnCustomerDisplay({ type: 'ORDER_RECALL', payload: { orderNumber: order.id } });
    this.deps.broadcast('order-recall', { orderNumber: order.id, orderLanguage: order.orderLanguage ?? null });
  };

  dismissNewOrderNotification = (id: string): void => {
    this.dispatch({ type: 'toastDismissed', id });
  };

  // ------------------------------------------------------------ channels and auto-accept

  setQueueChannels = async (channels: QueueChannel[]): Promise<{ success: boolean; error?: string }> => {
    if (!this.storeId) return { success: false, error: '매장 정보가 없습니다' };
    const previous = this.state.managedChannels;
    this.dispatch({ type: 'channelsSet', channels });
    try {
      const { data, error } = await this.calls.setChannels(this.storeId, channels);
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
    if (!on) this.upkeep.retryAutoAccepts();
    this.dispatch({ type: 'autoAcceptSet', on, minutes: this.state.autoAcceptEstimatedMinutes });
    this.afterOrdersChanged();
  };

  setAutoAcceptEstimatedMinutes = (minutes: number): void => {
    const value = autoAcceptMinutesOf(minutes);
    saveAutoAcceptMinutes(this.storeId, value);
    this.upkeep.retryAutoAccepts();
    this.dispatch({ type: 'autoAcceptSet', on: this.state.autoAcceptAppOrders, minutes: value });
    this.afterOrdersChanged();
  };

  /** Whenever the orders or the store's choices change. */
  private afterOrdersChanged(): void {
    this.upkeep.run();
  }

  // ------------------------------------------------------------ housekeeping

  private housekeeping(): void {
    const onBoard = new Set(this.state.orders.map(orderKey));
    const pruned = this.seen.prune(onBoard, (key) => this.markers.isMarked(key));
    if (pruned.length) this.deps.trace({ event: 'notified_pruned', keys: pruned });
    this.alerts.ready.prune();
  }
}

/** The page's defaults for the sounds and the speech. */
export const pageAlerts = {
  chime: () => void playChime(),
  speak: speakOrderReady,
};
