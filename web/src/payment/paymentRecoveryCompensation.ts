// What the recovery machine gives back of a sale it defers to headquarters.
// At the counter: every approval seen and every card or simple-pay line of a
// held split sale is cancelled (two tries each), its prepaid lines put back,
// the issued cash receipts cancelled and the voucher given back. For records
// an earlier page left, found when the dialog opened: only an approval the
// server and the offline queue prove orderless and idle for a minute. An
// approval whose cancellation fails, or is still under way when the deferral
// cannot wait any longer, is kept as a stranded approval headquarters is told of.
import { approvalKey, approvalsToCompensate, cardApprovalEvidence, hasCashToReturn, isSafeToAutoCancel, type CardApprovalEvidence } from '../rules/approvals';
import { retryUntilTrue } from '../rules/waiting';
import { commitPayloadHasSideEffects, matchOfflineOrder, type PurchaseRecord } from '../journals/purchaseJournal';
import { matchOfflineSplitOrder, type SplitLine, type SplitRecord } from '../journals/splitJournal';
import type { PaymentResult } from '../native/types';
import type { RecoveryApprovals } from './paymentRecoveryApprovals';
import type { SaleFacts } from './paymentRecoveryRecords';
import type { CashReceiptRecord } from './saleOrder';

/** A purchase record whose approval the recovery cancelled: it is not an approval that may stand. */
export const CANCEL_CONFIRMED = 'RECOVERY_TERMINAL_CANCELLATION_CONFIRMED';
/** A request sent to the terminal whose answer never came: it may have been approved. */
export const DISPATCH_UNANSWERED = 'STARTUP_DISPATCH_REQUIRES_MANUAL_RECONCILIATION';

export type ServerOrderCheck = 'found' | 'none' | 'unchecked';

export interface CompensationDeps {
  purchase: { load(): Promise<PurchaseRecord | null>; update(record: PurchaseRecord, changes: Partial<PurchaseRecord>): Promise<PurchaseRecord> };
  split: { load(): Promise<SplitRecord | null>; update(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord> };
  /** One cancellation at the terminal; true when the terminal confirmed it. */
  cancelApproval(target: CardApprovalEvidence): Promise<boolean>;
  /** One cancellation of an issued cash receipt; true when confirmed. */
  cancelCashReceipt(receipt: CashReceiptRecord): Promise<boolean>;
  /** Undoes a redeemed gift voucher; true when there was none or it was undone. */
  undoGift?(): Promise<boolean>;
  /** Puts a prepaid line of this sale's split record back on the customer's balance; true when confirmed. */
  restoreSplitPrepaid?(line: SplitLine): Promise<boolean>;
  /** True while the sale holds a voucher deduction (a compensation event is only recorded then). */
  giftKept?(): boolean;
  readServerOrder(clientOrderId: string): Promise<ServerOrderCheck>;
  offlineOrders(): readonly unknown[];
  storeId(): string | null;
  operatorSessionValid(): boolean;
  sale(): SaleFacts;
  forgetCashReceipt(receipt: CashReceiptRecord): void;
  recordEvent(state: string, fields: { amount: number; method: string; result?: PaymentResult | null; clientOrderId?: string | null; orderId?: string | null }): void;
  recordStranded(target: CardApprovalEvidence, detail: string, clientOrderId?: string | null): Promise<void>;
  forgetStranded(target: CardApprovalEvidence): Promise<unknown>;
  openCashDrawer(): Promise<unknown>;
  now(): number;
  sleep(ms: number): Promise<void>;
}

/** The approval a purchase record holds, as its cancellation targets it. */
export const purchaseTarget = (record: PurchaseRecord): CardApprovalEvidence | null =>
  record.approval
    ? cardApprovalEvidence({
        approvalNo: record.approval.approval_no,
        transactionId: record.approval.transaction_id,
        transactionDate: record.approval.transaction_date,
        amount: record.amount,
        paymentMethod: record.method === 'easy' ? 'easy' : 'credit',
      })
    : null;

/** The split lines with those given back (approvals cancelled, prepaid lines restored) marked so. */
export function compensatedSplitLines(lines: readonly SplitLine[], cancelledKeys: ReadonlySet<string>, restoredIds: ReadonlySet<string>): SplitLine[] {
  return lines.map((line) => {
    const [target] = approvalsToCompensate([line]);
    const given = restoredIds.has(line.id) || (target !== undefined && cancelledKeys.has(approvalKey(target)));
    return given ? { ...line, compensationCompleted: true } : line;
  });
}

/**
 * True when a live purchase record holds an approval, or a request whose
 * answer never came, that was neither cancelled nor found in an order on the server.
 */
export const purchaseApprovalMayStand = (purchase: PurchaseRecord | null, ordersOnServer: ReadonlySet<string>): boolean =>
  purchase !== null &&
  purchase.reason !== CANCEL_CONFIRMED &&
  !ordersOnServer.has(purchase.clientOrderId) &&
  (purchaseTarget(purchase) !== null || purchase.reason === DISPATCH_UNANSWERED);

/** True when a live split record holds an approval not given back whose sale has no order on the server. */
export const splitApprovalMayStand = (split: SplitRecord | null, ordersOnServer: ReadonlySet<string>): boolean =>
  split !== null && !ordersOnServer.has(split.clientOrderId) && approvalsToCompensate(split.lines).length > 0;

export class RecoveryCompensation {
  /**
   * Approvals whose automatic cancellation is still under way, with the sale
   * they belong to: a deferral that cannot wait for them any longer keeps them
   * as stranded approvals before it lets go of their records.
   */
  private readonly cancelling = new Map<string, { target: CardApprovalEvidence; clientOrderId: string | null }>();
  /** Client order ids the server answered it has an order of, read by the startup compensation. */
  private readonly ordersOnServer = new Set<string>();

  constructor(
    private readonly deps: CompensationDeps,
    private readonly approvals: RecoveryApprovals,
  ) {}

  private cancelTwice(target: CardApprovalEvidence, label: string): Promise<boolean> {
    return retryUntilTrue(() => this.deps.cancelApproval(target), {
      sleep: this.deps.sleep,
      onError: (error, attempt) => console.warn(label.startsWith('[POS]') ? label : `[POS] ${label} ${attempt} failed`, error),
    });
  }

  /** Cancels the issued cash receipts (two tries each); true when none is left. */
  async cancelCashReceipts(withEvidence: boolean): Promise<boolean> {
    const { deps } = this;
    const seen = new Set<string>();
    let left = 0;
    for (const receipt of deps.sale().cashReceipts) {
      const key = `${receipt.approval_no}:${receipt.transaction_date}:${receipt.amount}:${receipt.scope}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const cancelled = await retryUntilTrue(() => deps.cancelCashReceipt(receipt), {
        sleep: deps.sleep,
        onError: (error) => console.warn('[POS] cash-receipt auto-cancel exception', error),
      });
      if (withEvidence) {
        deps.recordEvent(cancelled ? 'auto_compensation_cash_receipt_cancelled' : 'auto_compensation_cash_receipt_cancel_failed', {
          amount: receipt.amount,
          method: 'cash',
          clientOrderId: deps.sale().clientOrderId,
        });
      }
      if (cancelled) deps.forgetCashReceipt(receipt);
      else {
        console.warn('[POS] cash-receipt auto-cancel failed', receipt.approval_no);
        left += 1;
      }
    }
    return left === 0;
  }

  /** Cancels the approvals seen that never became an order (two tries each); true when none is left. */
  async cancelPendingApprovals(): Promise<boolean> {
    for (const [key, target] of this.approvals.pending()) {
      if (await this.cancelTwice(target, '[POS] pending terminal approval cancel exception')) this.approvals.drop(key);
    }
    return this.approvals.pending().length === 0;
  }

  /**
   * Gives back a sale that could not be settled at the counter: the approvals
   * seen and the held split record's lines, its cash receipts and its voucher.
   * Answers whether cash must be handed back.
   */
  async atCheckout(): Promise<boolean> {
    const { deps } = this;
    const sale = deps.sale();
    const split = await deps.split.load().catch(() => null);
    const lines = split?.lines ?? sale.splitLines;
    const clientOrderId = split?.clientOrderId ?? sale.clientOrderId;
    const targets = new Map(this.approvals.pending());
    for (const target of approvalsToCompensate(lines)) targets.set(approvalKey(target), target);
    const cancelledKeys = new Set<string>();
    for (const [key, target] of targets) {
      if (await this.cancelAndRecord(target, clientOrderId)) {
        cancelledKeys.add(key);
        this.approvals.drop(key);
      }
    }
    const restoredIds = new Set<string>();
    for (const line of split?.lines ?? []) {
      if (line.method !== 'store_prepaid' || line.compensationCompleted || !deps.restoreSplitPrepaid) continue;
      if (await deps.restoreSplitPrepaid(line)) restoredIds.add(line.id);
    }
    if (split) await this.markSplitLines(split, cancelledKeys, restoredIds);
    await this.cancelCashReceipts(true);
    if (deps.undoGift && (deps.giftKept?.() ?? true)) {
      const undone = await retryUntilTrue(() => deps.undoGift!(), { sleep: deps.sleep });
      deps.recordEvent(undone ? 'auto_compensation_gift_cancelled' : 'auto_compensation_gift_cancel_failed', {
        amount: sale.total,
        method: deps.sale().method ?? 'unknown',
        clientOrderId: sale.clientOrderId,
      });
    }
    const cashBack = hasCashToReturn(lines);
    if (cashBack) await deps.openCashDrawer().catch((failure) => console.warn('[POS] auto-recovery cash drawer open failed', failure));
    return cashBack;
  }

  /**
   * Gives back what records found when the dialog opened prove orderless
   * everywhere and idle long enough (`lastActivity`). Answers whether an
   * approval may still stand, which the cashier must be told of.
   */
  async atStartup(lastActivity: () => string | null): Promise<boolean> {
    if (this.deps.operatorSessionValid()) {
      try {
        await this.compensateStartupPurchase(lastActivity);
        await this.compensateStartupSplit(lastActivity);
      } catch (failure) {
        console.warn('[POS] automatic compensation stage failed', failure);
      }
    }
    if (purchaseApprovalMayStand(await this.deps.purchase.load().catch(() => null), this.ordersOnServer)) return true;
    return splitApprovalMayStand(await this.deps.split.load().catch(() => null), this.ordersOnServer);
  }

  /**
   * An approval whose cancellation outlived the compensation's limit is kept
   * as stranded before its record is archived, so headquarters learns of it
   * whatever the terminal answers later (a late success forgets it again).
   */
  async strandUnsettled(): Promise<void> {
    for (const { target, clientOrderId } of [...this.cancelling.values()]) {
      try {
        await this.deps.recordStranded(target, 'AUTO_COMPENSATION', clientOrderId);
      } catch (failure) {
        console.warn('[POS] stranded approval evidence not stored', failure);
      }
    }
  }

  private async cancelAndRecord(target: CardApprovalEvidence, clientOrderId: string | null): Promise<boolean> {
    const { deps } = this;
    this.cancelling.set(approvalKey(target), { target, clientOrderId });
    const cancelled = await this.cancelTwice(target, 'automatic D4 attempt').finally(() => this.cancelling.delete(approvalKey(target)));
    deps.recordEvent(cancelled ? 'auto_compensation_terminal_cancelled' : 'auto_compensation_terminal_cancel_failed', {
      amount: target.amount,
      method: target.paymentMethod === 'easy' ? 'easy' : 'card',
      clientOrderId,
    });
    try {
      if (cancelled) await deps.forgetStranded(target);
      else await deps.recordStranded(target, 'AUTO_COMPENSATION', clientOrderId);
    } catch (failure) {
      console.warn('[POS] stranded approval evidence not stored', failure);
    }
    return cancelled;
  }

  /** Marks the split lines of the cancelled approvals (and the restored prepaid lines) as compensated. */
  private async markSplitLines(record: SplitRecord, cancelledKeys: ReadonlySet<string>, restoredIds: ReadonlySet<string> = new Set()): Promise<void> {
    if (cancelledKeys.size === 0 && restoredIds.size === 0) return;
    const reason = `${record.reason ?? 'AUTO_RECOVERY'}:AUTO_TERMINAL_CANCEL`;
    try {
      await this.deps.split.update(record, { lines: compensatedSplitLines(record.lines, cancelledKeys, restoredIds), reason });
    } catch (failure) {
      console.warn('[POS] split auto-cancel evidence update failed', failure);
    }
  }

  private async autoCancelAllowed(
    clientOrderId: string,
    offlineKind: string,
    sideEffects: boolean,
    alreadyCancelled: boolean,
    lastActivity: () => string | null,
  ): Promise<boolean> {
    const server = await this.deps.readServerOrder(clientOrderId);
    if (server === 'found') this.ordersOnServer.add(clientOrderId);
    return isSafeToAutoCancel({
      serverChecked: server !== 'unchecked',
      serverHasOrder: server === 'found',
      offlineMatchKind: offlineKind,
      hasExternalSideEffects: sideEffects,
      alreadyCancelled,
      lastActivityAt: lastActivity(),
      nowMs: this.deps.now(),
    });
  }

  private async compensateStartupPurchase(lastActivity: () => string | null): Promise<void> {
    const { deps } = this;
    const record = await deps.purchase.load();
    const target = record ? purchaseTarget(record) : null;
    if (!record || !target) return;
    const storeId = deps.storeId() ?? '';
    const allowed = await this.autoCancelAllowed(
      record.clientOrderId,
      matchOfflineOrder(record, deps.offlineOrders(), storeId).kind,
      commitPayloadHasSideEffects(record),
      record.reason === CANCEL_CONFIRMED,
      lastActivity,
    );
    if (!allowed) return;
    if (!(await this.cancelAndRecord(target, record.clientOrderId))) return;
    try {
      await deps.purchase.update(record, { state: 'manual_review', reason: CANCEL_CONFIRMED });
    } catch (failure) {
      console.warn('[POS] startup auto-cancel evidence update failed', failure);
    }
  }

  private async compensateStartupSplit(lastActivity: () => string | null): Promise<void> {
    const { deps } = this;
    const record = await deps.split.load();
    if (!record || record.giftRedemption) return;
    const targets = approvalsToCompensate(record.lines);
    if (targets.length === 0) return;
    const allowed = await this.autoCancelAllowed(record.clientOrderId, matchOfflineSplitOrder(record, deps.offlineOrders(), deps.storeId() ?? '').kind, false, false, lastActivity);
    if (!allowed) return;
    const cancelledKeys = new Set<string>();
    for (const target of targets) if (await this.cancelAndRecord(target, record.clientOrderId)) cancelledKeys.add(approvalKey(target));
    await this.markSplitLines(record, cancelledKeys);
  }
}
