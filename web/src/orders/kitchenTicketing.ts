// The acceptance of an order new to this POS: announced once, and on the
// desktop program its kitchen ticket printed once (with its pager number and
// the app member's name where it has them). A failed ticket is tried again on
// the order's next arrival, once; a counter order kept offline whose ticket
// failed is ticketed when its database copy arrives. The waste ticket of a
// ticketed order cancelled soon after is printed here too.
import type { PrintOutcome } from '../printing/printQueue';
import { isPlainObject } from '../rules/values';
import { cancellationTicket, newOrderTicket } from './kitchenTickets';
import { waitForPagerNumber } from './pagerRegistry';
import type { QueueAlerts } from './queueAlerts';
import type { QueueCalls } from './queueCalls';
import { maskedOrderPhone, orderKey, type QueueOrder } from './queueOrder';
import type { QueueBoard } from './queueState';
import type { SeenOrders } from './seenOrders';

export const AUTO_REPRINT_LIMIT = 2;
export const CANCEL_TICKET_WINDOW_MS = 30 * 60_000;
export const PRINTER_DISABLED_NOTICE = 'ℹ️ 프린터 비활성화 — 주방 티켓이 출력되지 않음';
export const PRINT_FAILED_NOTICE = '⚠️ 주방 티켓 인쇄 실패 — 수동 확인';
export const OFFLINE_PRINT_FAILED_NOTICE = '⚠️ 오프라인 주문 주방 티켓 인쇄 실패 — 수동 발권 필요';

/** What a print outcome makes of the order's acceptance. */
export type PrintVerdict =
  | { kind: 'printed' }
  | { kind: 'printerOff' }
  /** `retry`: the next arrival tickets it again; `offlinePending`: ticketed when its database copy arrives. */
  | { kind: 'failed'; failures: number; retry: boolean; offlinePending: boolean };

/** The verdict on a ticket that came out as `status` after `failuresBefore` failures; `offline`: a counter order kept offline. */
export function printVerdict(status: PrintOutcome['status'], failuresBefore: number, offline: boolean): PrintVerdict {
  if (status === 'printed') return { kind: 'printed' };
  if (status === 'printer_disabled') return { kind: 'printerOff' };
  const failures = failuresBefore + 1;
  return { kind: 'failed', failures, retry: failures < AUTO_REPRINT_LIMIT, offlinePending: offline };
}

export interface TicketingDeps {
  enqueueKitchenTicket(data: Record<string, unknown>, options: { allowDuplicate?: boolean; label?: string }): Promise<PrintOutcome>;
  isDesktopShell(): boolean;
  trace(record: { event: string } & Record<string, unknown>): void;
  chime(): void;
}

export interface TicketingParts {
  board: QueueBoard;
  calls: QueueCalls;
  seen: SeenOrders;
  alerts: QueueAlerts;
}

export class KitchenTicketing {
  /** Keys of orders whose ticket is being printed. */
  private readonly printing = new Set<string>();
  private readonly printFailures = new Map<string, number>();
  /** Client order ids of offline counter orders whose kitchen ticket failed: ticketed when the database has them. */
  private readonly offlineTicketPending = new Set<string>();
  private readonly customerLookedUp = new Set<string>();
  private pagerEnabled = false;
  private settingsRead: Promise<void> = Promise.resolve();

  constructor(
    private readonly deps: TicketingDeps,
    private readonly parts: TicketingParts,
  ) {}

  /** Whether counter and kiosk tickets wait for their pager number. */
  usePager(on: boolean): void {
    this.pagerEnabled = on;
  }

  /** The store settings being read: a ticket waits for them to know whether the store uses pagers. */
  settingsPending(read: Promise<void>): void {
    this.settingsRead = read;
  }

  isPrinting(key: string): boolean {
    return this.printing.has(key);
  }

  /** The client order ids of offline counter orders waiting for their ticket. */
  offlinePending(): ReadonlySet<string> {
    return this.offlineTicketPending;
  }

  /** The offline counter order's ticket is due now (its database copy arrived): true when it was waiting. */
  takeOfflinePending(clientOrderId: string): boolean {
    return this.offlineTicketPending.delete(clientOrderId);
  }

  /** The acceptance step of an order new to this POS; true when it counts as shown and ticketed. */
  async notifyNewOrder(order: QueueOrder, source: string): Promise<boolean> {
    const { board, seen, alerts } = this.parts;
    const key = orderKey(order);
    const decide = (decision: string) =>
      this.deps.trace({ event: 'notify', key, orderNumber: order.id, clientOrderId: order.clientOrderId ?? null, channel: order.channel, source, decision });
    if (source !== 'lan' && order.dbId && order.clientOrderId && seen.lanInFlight.has(order.clientOrderId)) {
      decide('skipped_lan_in_flight');
      return false;
    }
    if (seen.isNotified(key)) {
      decide('skipped_notified');
      return !this.printing.has(key);
    }
    if (seen.isStored(key)) {
      decide('skipped_persisted');
      seen.remember(key);
      return true;
    }
    decide('accepted');
    seen.remember(key);
    // The cashier who just took a counter order needs no toast announcing it.
    if (source !== 'pos_create') {
      board.dispatch({
        type: 'newOrderToast',
        notification: { id: `${order.id}-${Date.now()}`, orderId: order.id, channel: order.channel, items: order.items, createdAt: Date.now() },
      });
    }

    if (this.deps.isDesktopShell()) {
      const shown = await this.printTicket(order, source === 'pos_create');
      if (!shown) return false;
    } else {
      seen.store(key);
    }
    if (order.channel === 'app') alerts.startAppOrderSound(order.id);
    else if (order.channel === 'kiosk' || order.channel === 'table') this.deps.chime();
    return true;
  }

  /** Prints the order's kitchen ticket and records the verdict; true when it counts as shown. */
  private async printTicket(order: QueueOrder, counter: boolean): Promise<boolean> {
    const { board, seen } = this.parts;
    const key = orderKey(order);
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
    const verdict = printVerdict(status, this.printFailures.get(key) ?? 0, offline && Boolean(order.clientOrderId));
    switch (verdict.kind) {
      case 'printed':
        this.printFailures.delete(key);
        seen.store(key);
        break;
      case 'printerOff':
        this.printFailures.delete(key);
        this.addNotice(order, 'printer-disabled', PRINTER_DISABLED_NOTICE);
        break;
      case 'failed':
        this.printFailures.set(key, verdict.failures);
        seen.unstore(key);
        if (verdict.retry) seen.forget(key);
        else console.warn('[POS Queue] 주방 티켓 자동 재인쇄 상한 도달 — 수동 재발행 필요:', order.id, verdict.failures);
        if (verdict.offlinePending) {
          // Its database copy must be ticketed when it arrives, under this number.
          seen.acceptedHere.delete(order.clientOrderId!);
          this.offlineTicketPending.add(order.clientOrderId!);
          this.addNotice(order, 'print-fail', OFFLINE_PRINT_FAILED_NOTICE);
        } else {
          this.addNotice(order, 'print-fail', PRINT_FAILED_NOTICE);
        }
        return false;
    }
    if (customer.name || customer.phone) {
      board.dispatch({
        type: 'orderUpdated',
        orderId: order.id,
        update: (existing) => ({
          ...existing,
          customerName: existing.customerName ?? customer.name,
          customerPhone: existing.customerPhone ?? customer.phone,
        }),
      });
    }
    return true;
  }

  /** The waste ticket of a ticketed order cancelled or refunded within 30 minutes of its last status change. */
  ticketCancellation(order: QueueOrder, now: number): void {
    if (!this.deps.isDesktopShell() || !this.parts.seen.isNotified(orderKey(order)) || now - order.statusChangedAt > CANCEL_TICKET_WINDOW_MS) return;
    void this.deps.enqueueKitchenTicket(cancellationTicket(order), { allowDuplicate: true, label: `cancel:${order.id}:${now}` });
  }

  private addNotice(order: QueueOrder, prefix: string, text: string): void {
    this.parts.board.dispatch({
      type: 'noticeAdded',
      notification: { id: `${prefix}-${order.id}-${Date.now()}`, orderId: order.id, channel: order.channel, items: [{ name: text, qty: 0, options: '' }], createdAt: Date.now() },
    });
  }

  /** The member's name and masked phone for an app order's ticket, asked once per order; empty when there is none. */
  private async lookUpCustomer(order: QueueOrder): Promise<{ name?: string; phone?: string }> {
    if (order.channel !== 'app' || !order.dbId || order.customerName || order.customerPhone) return {};
    const key = orderKey(order);
    if (this.customerLookedUp.has(key)) return {};
    this.customerLookedUp.add(key);
    try {
      const { data, error } = await this.parts.calls.lookUpCustomer(order.dbId);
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
}
