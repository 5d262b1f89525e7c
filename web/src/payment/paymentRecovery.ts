// The payment dialog's recovery of sales whose money moved but whose order
// cannot be proven. A flow that cannot settle its sale sets a mark (outcome
// unconfirmed, or automatic recovery); a check every 500 ms then defers the
// sale to headquarters once nothing is in flight: it undoes what it safely
// may (approvals seen, a held split sale's card, simple-pay and prepaid
// lines, issued cash receipts; for records left by an earlier page only what
// the server and the offline queue prove orderless and idle for a minute),
// keeps every approval it could not cancel as a stranded approval that
// headquarters is told of, archives every live payment record, and releases
// the counter. The same machine checks the payment journals when the dialog
// opens.
//
// The dialog owns the screens; this module owns the marks and the steps, and
// reaches journals, terminal, server and evidence only through its deps.
import { approvalKey, approvalsToCompensate, cardApprovalEvidence, hasCashToReturn, isSafeToAutoCancel, type CardApprovalEvidence, type PaymentLine } from '../rules/approvals';
import { withFallbackTimeout, retryUntilTrue } from '../rules/waiting';
import { commitPayloadHasSideEffects, matchOfflineOrder, type PurchaseRecord } from '../journals/purchaseJournal';
import { matchOfflineSplitOrder, type SplitLine, type SplitRecord } from '../journals/splitJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import type { CashReceiptRecord } from './saleOrder';

export const DEFAULT_CHECKOUT_MESSAGE = '결제가 완료되지 않았습니다. 다시 결제해 주세요.';
export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';
export const CASH_RETURN_MESSAGE = '결제가 완료되지 않았습니다. 받은 현금을 돌려드린 뒤 다시 결제해 주세요.';
/**
 * A sale found when the dialog opened whose approval could not be cancelled
 * (its order may exist, it was too recent, or the terminal or the server did
 * not answer) goes to headquarters; the cashier must know before charging again.
 */
export const STARTUP_UNSETTLED_MESSAGE =
  '이전 결제가 자동으로 정리되지 않아 본사 확인 목록으로 넘겼습니다. 단말기 승인 내역과 주문 목록을 확인한 뒤 결제해 주세요.';
export const DEFERRAL_CHECK_MS = 500;
export const COMPENSATION_LIMIT_MS = 25_000;
export const RESET_AFTER_MS = 1_500;
const STARTUP_RECOVERY = 'startup-recovery';
const CANCEL_CONFIRMED = 'RECOVERY_TERMINAL_CANCELLATION_CONFIRMED';
/** A request sent to the terminal whose answer never came: it may have been approved. */
const DISPATCH_UNANSWERED = 'STARTUP_DISPATCH_REQUIRES_MANUAL_RECONCILIATION';

export type ServerOrderCheck = 'found' | 'none' | 'unchecked';
export type RecordName = 'purchase' | 'split' | 'storePrepaid' | 'gift';

/** One journal of live payment records, as the deferral archives it. */
export interface LiveRecordSlot<R extends { operationId: string } = { operationId: string }> {
  load(): Promise<R | null>;
  archiveAndClear(record: R, reason: string): Promise<void>;
  clear(record: R): Promise<unknown>;
}

export interface SaleFacts {
  total: number;
  method: string | null;
  clientOrderId: string | null;
  orderId: string | null;
  staffId: string | null;
  lastTerminalResult: PaymentResult | null;
  /** Cash receipts issued for this sale and not yet cancelled. */
  cashReceipts: readonly CashReceiptRecord[];
  /** Split lines on screen, when the sale is split. */
  splitLines: readonly PaymentLine[];
  /** The gift voucher redemption of the sale that has not been given back, or null. */
  giftRedemption?: unknown;
}

export interface PaymentRecoveryDeps {
  purchase: LiveRecordSlot<PurchaseRecord> & { update(record: PurchaseRecord, changes: Partial<PurchaseRecord>): Promise<PurchaseRecord> };
  split: LiveRecordSlot<SplitRecord> & { update(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord> };
  storePrepaid: LiveRecordSlot<StorePrepaidRecord> & {
    update(record: StorePrepaidRecord, changes: Partial<StorePrepaidRecord>): Promise<StorePrepaidRecord>;
  };
  /** The gift redemption journal, once there is one. */
  gift?: LiveRecordSlot;
  /** Keeps a record in the purchase archive. */
  archivePurchase(entry: { operationId: string }, reason: string): Promise<void>;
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
  isDesktopShell(): boolean;
  sale(): SaleFacts;
  /** The sale takes a client order id found in a journal. */
  adoptClientOrderId(clientOrderId: string): void;
  forgetCashReceipt(receipt: CashReceiptRecord): void;
  recordEvent(state: string, fields: { amount: number; method: string; result?: PaymentResult | null; clientOrderId?: string | null; orderId?: string | null }): void;
  recordStranded(target: CardApprovalEvidence, detail: string, clientOrderId?: string | null): Promise<void>;
  forgetStranded(target: CardApprovalEvidence): Promise<unknown>;
  openCashDrawer(): Promise<unknown>;
  /** Appends to the emergency log; true only when it reads back. */
  appendEmergencyLog(entry: { reason: string; detail: string | null; error: string; operationIds: string[]; entries: Record<string, unknown> }): boolean;
  /** A deferral starts: every pending terminal dispatch is superseded. */
  onDeferralStart(): void;
  /** The deferral ended: the error step with the message, or the tender choice without one. */
  onReset(message: string | null): void;
  onChange(): void;
  now(): number;
  sleep(ms: number): Promise<void>;
  uuid(): string;
}

export interface RecoveryMarks {
  committed: boolean;
  ambiguous: boolean;
  unconfirmed: boolean;
  /** The recovery text, or null when no automatic recovery runs. */
  recovery: string | null;
  checkoutMessage: string | null;
  detail: string | null;
  lastActivity: string | null;
  deferring: boolean;
  startupChecking: boolean;
}

const FRESH: RecoveryMarks = {
  committed: false,
  ambiguous: false,
  unconfirmed: false,
  recovery: null,
  checkoutMessage: null,
  detail: null,
  lastActivity: null,
  deferring: false,
  startupChecking: false,
};

const trimmedOrNull = (value: unknown) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

/** The cancel target of an approval: the echoed amount when it is a positive whole number, else the amount asked. */
export function cancelTargetOf(result: PaymentResult, requested: number, method: 'credit' | 'easy'): CardApprovalEvidence | null {
  const echoed = Number(String(rawField(result, 'RQ07') ?? '').replace(/[,\s]/g, ''));
  const amount = Number.isSafeInteger(echoed) && echoed > 0 ? echoed : requested;
  return cardApprovalEvidence({
    approvalNo: result.approval_no,
    transactionId: result.transaction_id,
    transactionDate: result.transaction_date,
    amount,
    paymentMethod: method,
  });
}

function rawField(result: PaymentResult, key: string): unknown {
  const raw = (result as { raw_response?: unknown }).raw_response;
  return raw && typeof raw === 'object' ? (raw as Record<string, unknown>)[key] : undefined;
}

const purchaseTarget = (record: PurchaseRecord): CardApprovalEvidence | null =>
  record.approval
    ? cardApprovalEvidence({
        approvalNo: record.approval.approval_no,
        transactionId: record.approval.transaction_id,
        transactionDate: record.approval.transaction_date,
        amount: record.amount,
        paymentMethod: record.method === 'easy' ? 'easy' : 'credit',
      })
    : null;

const isSimplePayRecord = (record: PurchaseRecord) => {
  const payload = record.commitPayload ?? {};
  const cardInfo = (payload.cardInfo ?? {}) as { kicc_terminal?: { payment_method?: unknown } };
  return (
    record.method === 'easy' ||
    payload.paymentMethod === 'easy' ||
    cardInfo.kicc_terminal?.payment_method === 'easy' ||
    Boolean(trimmedOrNull(record.approval?.easy_pay_brand))
  );
};

export type PaymentRecovery = ReturnType<typeof createPaymentRecovery>;

export function createPaymentRecovery(deps: PaymentRecoveryDeps) {
  let marks: RecoveryMarks = { ...FRESH };
  /** Approvals seen before an order was committed, by approval key. */
  const approvalsSeen = new Map<string, CardApprovalEvidence>();
  let resetDone = true;

  const set = (changes: Partial<RecoveryMarks>) => {
    marks = { ...marks, ...changes };
    deps.onChange();
  };
  const saleMethod = () => deps.sale().method ?? 'unknown';

  const cancelTwice = (target: CardApprovalEvidence, label: string) =>
    retryUntilTrue(() => deps.cancelApproval(target), {
      sleep: deps.sleep,
      onError: (error, attempt) => console.warn(label.startsWith('[POS]') ? label : `[POS] ${label} ${attempt} failed`, error),
    });

  // ------------------------------------------------------------ marks

  const markOutcomeUnconfirmed = (detail: string) => {
    console.warn('[POS] checkout outcome unconfirmed', detail);
    const message =
      marks.checkoutMessage === null || marks.checkoutMessage === DEFAULT_CHECKOUT_MESSAGE
        ? marks.ambiguous
          ? ORDER_SAVE_UNCONFIRMED
          : DEFAULT_CHECKOUT_MESSAGE
        : marks.checkoutMessage;
    set({ unconfirmed: true, detail, checkoutMessage: message });
  };

  /**
   * A single simple pay that could not be settled: its outcome is kept in the
   * evidence journal for headquarters and the cashier is warned, but nothing
   * is deferred, so the counter stays usable.
   */
  const showSimplePayWarning = (reason: string) => {
    console.warn('[POS] non-blocking simple-payment warning', reason);
    set({ unconfirmed: false, recovery: null, detail: reason });
  };

  /** Answers the message to show, or an empty text after a committed order. */
  const enterAutoRecovery = (reason: string, kind: 'checkout' | 'startup' = 'checkout'): string => {
    console.warn('[POS] checkout auto-recovery', reason);
    set({ detail: reason });
    if (marks.committed) {
      archiveAfterCommit(reason);
      return '';
    }
    const message = marks.checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE;
    set(kind === 'startup' ? { recovery: STARTUP_RECOVERY } : { recovery: message, checkoutMessage: message });
    return message;
  };

  const archiveAfterCommit = (reason: string) => {
    console.warn('[POS] post-commit recovery archived for HQ', reason);
    const sale = deps.sale();
    deps.recordEvent('post_commit_recovery_archived', {
      amount: sale.total,
      method: saleMethod(),
      clientOrderId: sale.clientOrderId,
      orderId: sale.orderId,
    });
    const archive = async <R extends { operationId: string }>(slot: LiveRecordSlot<R> | undefined) => {
      if (!slot) return;
      try {
        const record = await slot.load();
        if (record) await slot.archiveAndClear(record, 'POST_COMMIT_AUTO_ARCHIVED');
      } catch (failure) {
        console.warn('[POS] post-commit recovery archive failed; live record retained', failure);
      }
    };
    void archive(deps.purchase);
    void archive(deps.split);
    void archive(deps.storePrepaid);
    void archive(deps.gift);
  };

  // ------------------------------------------------------------ order outcome marks

  const noteApproval = (result: PaymentResult, requested: number, method: 'credit' | 'easy') => {
    const target = cancelTargetOf(result, requested, method);
    if (target) approvalsSeen.set(approvalKey(target), target);
  };
  const forgetApproval = (target: CardApprovalEvidence) => approvalsSeen.delete(approvalKey(target));

  /**
   * Approvals that became an order or were cancelled, by key and amount: such
   * an approval is never handled again. Kept for the page's life, across
   * openings, so a late repeat of an old approval is never ordered twice.
   */
  const settledApprovals = new Set<string>();
  const settledKey = (target: CardApprovalEvidence) => `${approvalKey(target)}:${target.amount}`;
  const markApprovalSettled = (target: CardApprovalEvidence) => {
    settledApprovals.add(settledKey(target));
    approvalsSeen.delete(approvalKey(target));
  };
  const isApprovalSettled = (target: CardApprovalEvidence) => settledApprovals.has(settledKey(target));

  /** The order exists: nothing is compensated any more, and the recovery marks go. */
  const markOrderCommitted = () => {
    approvalsSeen.clear();
    set({ committed: true, recovery: null, unconfirmed: false });
  };
  const markOrderAmbiguous = () => set({ ambiguous: true, checkoutMessage: ORDER_SAVE_UNCONFIRMED });
  const setCheckoutMessage = (message: string | null) => set({ checkoutMessage: message });

  // ------------------------------------------------------------ undoing side effects

  /** Cancels the issued cash receipts (two tries each); true when none is left. */
  const cancelCashReceipts = async (withEvidence: boolean): Promise<boolean> => {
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
  };

  /** Undoes the sale's side effects; true when all were undone and no recovery runs. */
  const compensateSideEffects = async (): Promise<boolean> => {
    const receiptsUndone = await cancelCashReceipts(false);
    if (!receiptsUndone) enterAutoRecovery('CASH_RECEIPT_AUTO_CANCEL_INCOMPLETE');
    const giftUndone = deps.undoGift ? await deps.undoGift().catch(() => false) : true;
    if (!giftUndone) enterAutoRecovery('GIFT_AUTO_CANCEL_INCOMPLETE');
    return receiptsUndone && giftUndone && marks.recovery === null;
  };

  /** Cancels the approvals seen that never became an order (two tries each); true when none is left. */
  const cancelPendingApprovals = async (): Promise<boolean> => {
    for (const [key, target] of [...approvalsSeen]) {
      if (await cancelTwice(target, '[POS] pending terminal approval cancel exception')) approvalsSeen.delete(key);
    }
    return approvalsSeen.size === 0;
  };

  // ------------------------------------------------------------ automatic compensation

  /**
   * Approvals whose automatic cancellation is still under way, with the sale
   * they belong to: a deferral that cannot wait for them any longer keeps them
   * as stranded approvals before it lets go of their records.
   */
  const cancelling = new Map<string, { target: CardApprovalEvidence; clientOrderId: string | null }>();

  const cancelAndRecord = async (target: CardApprovalEvidence, clientOrderId: string | null): Promise<boolean> => {
    cancelling.set(approvalKey(target), { target, clientOrderId });
    const cancelled = await cancelTwice(target, 'automatic D4 attempt').finally(() => cancelling.delete(approvalKey(target)));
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
  };

  /** Marks the split lines of the cancelled approvals (and the restored prepaid lines) as compensated. */
  const markSplitLines = async (record: SplitRecord, cancelledKeys: ReadonlySet<string>, restoredIds: ReadonlySet<string> = new Set()) => {
    if (cancelledKeys.size === 0 && restoredIds.size === 0) return;
    const reason = `${record.reason ?? 'AUTO_RECOVERY'}:AUTO_TERMINAL_CANCEL`;
    const lines = record.lines.map((line) => {
      const [target] = approvalsToCompensate([line]);
      const given = restoredIds.has(line.id) || (target !== undefined && cancelledKeys.has(approvalKey(target)));
      return given ? { ...line, compensationCompleted: true } : line;
    });
    try {
      await deps.split.update(record, { lines, reason });
    } catch (failure) {
      console.warn('[POS] split auto-cancel evidence update failed', failure);
    }
  };

  /** Answers whether cash must be handed back. */
  const runAutomaticCompensation = async (): Promise<boolean> => {
    if (marks.committed || marks.ambiguous) return false;
    const sale = deps.sale();
    if (marks.checkoutMessage !== null) {
      const split = await deps.split.load().catch(() => null);
      const lines = split?.lines ?? sale.splitLines;
      const clientOrderId = split?.clientOrderId ?? sale.clientOrderId;
      const targets = new Map(approvalsSeen);
      for (const target of approvalsToCompensate(lines)) targets.set(approvalKey(target), target);
      const cancelledKeys = new Set<string>();
      for (const [key, target] of targets) {
        if (await cancelAndRecord(target, clientOrderId)) {
          cancelledKeys.add(key);
          approvalsSeen.delete(key);
        }
      }
      const restoredIds = new Set<string>();
      for (const line of split?.lines ?? []) {
        if (line.method !== 'store_prepaid' || line.compensationCompleted || !deps.restoreSplitPrepaid) continue;
        if (await deps.restoreSplitPrepaid(line)) restoredIds.add(line.id);
      }
      if (split) await markSplitLines(split, cancelledKeys, restoredIds);
      await cancelCashReceipts(true);
      if (deps.undoGift && (deps.giftKept?.() ?? true)) {
        const undone = await retryUntilTrue(() => deps.undoGift!(), { sleep: deps.sleep });
        deps.recordEvent(undone ? 'auto_compensation_gift_cancelled' : 'auto_compensation_gift_cancel_failed', {
          amount: sale.total,
          method: saleMethod(),
          clientOrderId: sale.clientOrderId,
        });
      }
      const cashBack = hasCashToReturn(lines);
      if (cashBack) await deps.openCashDrawer().catch((failure) => console.warn('[POS] auto-recovery cash drawer open failed', failure));
      return cashBack;
    }
    // A record found when the dialog opened: only what is proven orderless everywhere and idle long enough.
    if (deps.operatorSessionValid()) {
      try {
        await compensateStartupPurchase();
        await compensateStartupSplit();
      } catch (failure) {
        console.warn('[POS] automatic compensation stage failed', failure);
      }
    }
    if (await approvalMayStand()) set({ checkoutMessage: STARTUP_UNSETTLED_MESSAGE });
    return false;
  };

  /**
   * True while a live record holds an approval, or a request whose answer never
   * came, that was neither cancelled nor found in an order on the server.
   */
  const approvalMayStand = async () => {
    const purchase = await deps.purchase.load().catch(() => null);
    if (
      purchase &&
      purchase.reason !== CANCEL_CONFIRMED &&
      !ordersOnServer.has(purchase.clientOrderId) &&
      (purchaseTarget(purchase) || purchase.reason === DISPATCH_UNANSWERED)
    )
      return true;
    const split = await deps.split.load().catch(() => null);
    return split !== null && !ordersOnServer.has(split.clientOrderId) && approvalsToCompensate(split.lines).length > 0;
  };

  /** Client order ids the server answered it has an order of, read by the startup compensation. */
  const ordersOnServer = new Set<string>();

  const autoCancelAllowed = async (clientOrderId: string, offlineKind: string, sideEffects: boolean, alreadyCancelled: boolean) => {
    const server = await deps.readServerOrder(clientOrderId);
    if (server === 'found') ordersOnServer.add(clientOrderId);
    return isSafeToAutoCancel({
      serverChecked: server !== 'unchecked',
      serverHasOrder: server === 'found',
      offlineMatchKind: offlineKind,
      hasExternalSideEffects: sideEffects,
      alreadyCancelled,
      lastActivityAt: marks.lastActivity,
      nowMs: deps.now(),
    });
  };

  const compensateStartupPurchase = async () => {
    const record = await deps.purchase.load();
    const target = record ? purchaseTarget(record) : null;
    if (!record || !target) return;
    const storeId = deps.storeId() ?? '';
    const allowed = await autoCancelAllowed(
      record.clientOrderId,
      matchOfflineOrder(record, deps.offlineOrders(), storeId).kind,
      commitPayloadHasSideEffects(record),
      record.reason === CANCEL_CONFIRMED,
    );
    if (!allowed) return;
    if (!(await cancelAndRecord(target, record.clientOrderId))) return;
    try {
      await deps.purchase.update(record, { state: 'manual_review', reason: CANCEL_CONFIRMED });
    } catch (failure) {
      console.warn('[POS] startup auto-cancel evidence update failed', failure);
    }
  };

  const compensateStartupSplit = async () => {
    const record = await deps.split.load();
    if (!record || record.giftRedemption) return;
    const targets = approvalsToCompensate(record.lines);
    if (targets.length === 0) return;
    const allowed = await autoCancelAllowed(
      record.clientOrderId,
      matchOfflineSplitOrder(record, deps.offlineOrders(), deps.storeId() ?? '').kind,
      false,
      false,
    );
    if (!allowed) return;
    const cancelledKeys = new Set<string>();
    for (const target of targets) if (await cancelAndRecord(target, record.clientOrderId)) cancelledKeys.add(approvalKey(target));
    await markSplitLines(record, cancelledKeys);
  };

  // ------------------------------------------------------------ deferral to headquarters

  const needsDeferral = () => marks.recovery !== null || marks.unconfirmed;

  /** Runs the deferral when one is due and nothing is in flight; the dialog calls it every 500 ms. */
  const check = (inFlight: boolean) => {
    if (!needsDeferral() || marks.deferring || marks.startupChecking || inFlight) return;
    void deferCheckoutToHq();
  };

  const liveRecords = async () => {
    const found: Array<{ name: RecordName; record: { operationId: string }; slot: LiveRecordSlot<never> }> = [];
    const slots: Array<[RecordName, LiveRecordSlot<never> | undefined]> = [
      ['purchase', deps.purchase as unknown as LiveRecordSlot<never>],
      ['split', deps.split as unknown as LiveRecordSlot<never>],
      ['storePrepaid', deps.storePrepaid as unknown as LiveRecordSlot<never>],
      ['gift', deps.gift as unknown as LiveRecordSlot<never> | undefined],
    ];
    for (const [name, slot] of slots) {
      if (!slot) continue;
      const record = await slot.load().catch(() => null);
      if (record) found.push({ name, record, slot });
    }
    return found;
  };

  const paymentBlockRecord = (reason: string) => {
    const sale = deps.sale();
    const last = sale.lastTerminalResult;
    return {
      operationId: deps.uuid(),
      kind: 'pos-session-payment-block',
      createdAt: new Date(deps.now()).toISOString(),
      staffId: sale.staffId,
      clientOrderId: sale.clientOrderId,
      method: sale.method,
      amount: sale.total,
      message: (marks.detail ?? 'POS payment session blocked').slice(0, 2048),
      terminalApproval: last
        ? {
            approvalNo: trimmedOrNull(last.approval_no),
            transactionId: trimmedOrNull(last.transaction_id),
            transactionDate: trimmedOrNull(last.transaction_date),
            errorCode: trimmedOrNull(last.error_code),
          }
        : null,
      pendingCashReceipts: sale.cashReceipts.map(({ identifier: _identifier, ...kept }) => kept),
      pendingGifticonCompensation: sale.giftRedemption ?? null,
      // A store-prepaid debit awaiting compensation keeps its own live record, which the hand-over archives instead.
      pendingStorePrepaidCompensation: null,
      reason,
    };
  };

  /**
   * An approval whose cancellation outlived the compensation's limit is kept
   * as stranded before its record is archived, so headquarters learns of it
   * whatever the terminal answers later (a late success forgets it again).
   */
  const strandUnsettled = async () => {
    for (const { target, clientOrderId } of [...cancelling.values()]) {
      try {
        await deps.recordStranded(target, 'AUTO_COMPENSATION', clientOrderId);
      } catch (failure) {
        console.warn('[POS] stranded approval evidence not stored', failure);
      }
    }
  };

  /** Archives every live record with the reason; falls back to the emergency log. */
  const archiveEverything = async (reason: string) => {
    const live = await liveRecords();
    try {
      if (live.length === 0) {
        await deps.archivePurchase(paymentBlockRecord(reason), reason);
        return;
      }
      for (const { record, slot } of live) await slot.archiveAndClear(record as never, reason);
    } catch (failure) {
      console.error('[POS] deferred recovery archive failed', failure);
      const still = await liveRecords();
      const logged = deps.appendEmergencyLog({
        reason,
        detail: marks.detail,
        error: String(failure),
        operationIds: still.map(({ record }) => record.operationId),
        entries: Object.fromEntries(still.map(({ name, record }) => [name, record])),
      });
      // The records leave the journal only once the log reads back with them.
      if (logged) for (const { record, slot } of still) await slot.clear(record as never).catch(() => undefined);
    }
  };

  const reset = (message: string | null) => {
    if (resetDone) return;
    resetDone = true;
    approvalsSeen.clear();
    marks = { ...FRESH };
    deps.onReset(message);
    deps.onChange();
  };

  const deferCheckoutToHq = async () => {
    resetDone = false;
    deps.onDeferralStart();
    set({ deferring: true });
    const sale = deps.sale();
    const reason = `POS_AUTO_DEFERRED_RECONCILIATION:${sale.staffId ?? 'unassigned-terminal'}`;
    deps.recordEvent('checkout_deferred_to_hq', {
      amount: sale.total,
      method: saleMethod(),
      result: sale.lastTerminalResult,
      clientOrderId: sale.clientOrderId,
    });
    const cashBack = await withFallbackTimeout(
      runAutomaticCompensation().catch((failure) => {
        console.warn('[POS] automatic compensation failed before release', failure);
        return false;
      }),
      COMPENSATION_LIMIT_MS,
      false,
    );
    await strandUnsettled();
    const message = cashBack ? CASH_RETURN_MESSAGE : marks.checkoutMessage;
    const timer = setTimeout(() => reset(message), RESET_AFTER_MS);
    try {
      await archiveEverything(reason);
    } finally {
      clearTimeout(timer);
      reset(message);
    }
  };

  // ------------------------------------------------------------ records found when the dialog opens

  const quarantine = async <R>(update: () => Promise<R>, failureLog: string) => {
    try {
      await update();
    } catch (failure) {
      console.warn(failureLog, failure);
    }
  };

  /** Checks the payment journals when the dialog opens; answers once the marks are set. */
  const startupCheck = async (stillCurrent: () => boolean) => {
    if (!deps.isDesktopShell() || marks.startupChecking) return;
    set({ startupChecking: true });
    try {
      let split: SplitRecord | null = null;
      try {
        split = await deps.split.load();
      } catch (failure) {
        console.warn('[POS] startup split purchase WAL read failed', failure);
      }
      if (!stillCurrent()) return;
      if (split) {
        if (split.lines.length === 0 && split.giftRedemption) {
          await deps.split.archiveAndClear(split, 'STARTUP_RELEASED_GIFT_ONLY_SPLIT_FOR_NEW_SALES').catch(() => undefined);
          split = null;
        } else {
          set({ lastActivity: split.updatedAt });
          const held = split;
          await quarantine(
            () => deps.split.update(held, { state: 'manual_review', reason: held.reason ?? 'STARTUP_REQUIRES_MANUAL_RECONCILIATION' }),
            '[POS] split purchase WAL startup quarantine failed',
          );
          enterAutoRecovery(`STARTUP_SPLIT_PURCHASE_UNRESOLVED:${split.operationId}`, 'startup');
        }
      }
      let prepaid: StorePrepaidRecord | null = null;
      try {
        prepaid = await deps.storePrepaid.load();
      } catch (failure) {
        console.warn('[POS] startup store-prepaid purchase WAL read failed', failure);
      }
      if (!stillCurrent()) return;
      if (prepaid) {
        const held = prepaid;
        deps.adoptClientOrderId(held.clientOrderId);
        await quarantine(
          () =>
            deps.storePrepaid.update(held, {
              state: 'manual_review',
              reason: held.reason ?? `STARTUP_REQUIRES_MANUAL_RECONCILIATION:${held.state}`,
            }),
          '[POS] store-prepaid purchase WAL startup quarantine failed',
        );
        enterAutoRecovery(`STARTUP_STORE_PREPAID_PURCHASE_UNRESOLVED:${held.operationId}`, 'startup');
      }
      if (prepaid || split) {
        enterAutoRecovery(
          prepaid ? `STARTUP_STORE_PREPAID_PURCHASE_PENDING:${prepaid.operationId}` : `STARTUP_SPLIT_PURCHASE_PENDING:${split!.operationId}`,
          'startup',
        );
        return;
      }
      let purchase: PurchaseRecord | null = null;
      try {
        purchase = await deps.purchase.load();
      } catch (failure) {
        console.warn('[POS] startup purchase WAL read failed', failure);
        return;
      }
      if (!purchase || !stillCurrent()) return;
      if (isSimplePayRecord(purchase)) {
        console.warn('[POS] ignored legacy easy-payment recovery lock to keep sales available');
        await deps.purchase
          .archiveAndClear(purchase, 'STARTUP_RELEASED_LEGACY_SIMPLE_PAY')
          .catch((failure) => console.warn('[POS] legacy easy-payment recovery archive failed', failure));
        return;
      }
      deps.adoptClientOrderId(purchase.clientOrderId);
      set({ lastActivity: purchase.updatedAt });
      const reason =
        purchase.state === 'dispatching'
          ? DISPATCH_UNANSWERED
          : purchase.state === 'manual_review'
            ? (purchase.reason ?? `STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:${purchase.state}`)
            : `STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:${purchase.state}`;
      try {
        await deps.purchase.update(purchase, { state: 'manual_review', reason });
      } catch (failure) {
        enterAutoRecovery(`STARTUP_PURCHASE_QUARANTINE_FAILED:${purchase.operationId}:${String(failure)}`, 'startup');
        return;
      }
      enterAutoRecovery(`STARTUP_PURCHASE_PENDING:${purchase.operationId}`, 'startup');
    } finally {
      set({ startupChecking: false });
    }
  };

  // ------------------------------------------------------------ stale records before a new sale

  /** Archives and clears the live records before a new sale; never blocks it. */
  const releaseStalePaymentJournals = async (): Promise<{ purchaseClientOrderId: string | null }> => {
    const released: { purchaseClientOrderId: string | null } = { purchaseClientOrderId: null };
    const steps: Array<[LiveRecordSlot<never>, string]> = [
      [deps.purchase as unknown as LiveRecordSlot<never>, 'NEW_SALE_AUTO_RELEASED_STALE_PURCHASE'],
      [deps.split as unknown as LiveRecordSlot<never>, 'NEW_SALE_AUTO_RELEASED_STALE_SPLIT'],
      [deps.storePrepaid as unknown as LiveRecordSlot<never>, 'NEW_SALE_AUTO_RELEASED_STALE_PREPAID'],
    ];
    for (const [slot, reason] of steps) {
      const record = (await slot.load().catch(() => null)) as { operationId: string; clientOrderId?: string } | null;
      if (!record) continue;
      if (slot === (deps.purchase as unknown)) released.purchaseClientOrderId = record.clientOrderId ?? null;
      try {
        await slot.archiveAndClear(record as never, reason);
      } catch (failure) {
        console.warn('[POS] stale payment recovery archive failed; releasing sales slots', failure);
        await slot.clear(record as never).catch(() => undefined);
      }
    }
    return released;
  };

  return {
    marks: () => marks,
    /** True when the error step must not offer a retry. */
    blocksRetry: () => marks.unconfirmed || marks.recovery !== null || marks.deferring,
    markOutcomeUnconfirmed,
    enterAutoRecovery,
    showSimplePayWarning,
    archiveAfterCommit,
    noteApproval,
    forgetApproval,
    markApprovalSettled,
    isApprovalSettled,
    approvalsSeen: () => [...approvalsSeen.values()],
    markOrderCommitted,
    markOrderAmbiguous,
    setCheckoutMessage,
    compensateSideEffects,
    cancelPendingApprovals,
    runAutomaticCompensation,
    check,
    deferCheckoutToHq,
    startupCheck,
    releaseStalePaymentJournals,
    /** A new opening of the dialog: marks start fresh unless a deferral is still due. */
    reopen: () => {
      if (needsDeferral()) return true;
      approvalsSeen.clear();
      marks = { ...FRESH };
      return false;
    },
  };
}
