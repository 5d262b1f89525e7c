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
// reaches journals, terminal, server and evidence only through its deps. Its
// parts:
// - paymentRecoveryMarks.ts: the marks and their pure transition;
// - paymentRecoveryApprovals.ts: the approvals seen and those settled;
// - paymentRecoveryCompensation.ts: what is given back, at the counter and at opening;
// - paymentRecoveryRecords.ts: the live records handed to headquarters;
// - paymentRecoveryStartup.ts: the check of the journals when the dialog opens.
import type { CardApprovalEvidence } from '../rules/approvals';
import { withFallbackTimeout } from '../rules/waiting';
import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitRecord } from '../journals/splitJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import { RecoveryApprovals } from './paymentRecoveryApprovals';
import { RecoveryCompensation, type CompensationDeps } from './paymentRecoveryCompensation';
import {
  blocksRetry,
  CASH_RETURN_MESSAGE,
  FRESH_MARKS,
  marksTransition,
  mayDefer,
  needsDeferral,
  recoveryMessage,
  STARTUP_UNSETTLED_MESSAGE,
  type MarksEvent,
  type RecoveryMarks,
} from './paymentRecoveryMarks';
import { LiveRecords, type LiveRecordSlot, type RecordDeps } from './paymentRecoveryRecords';
import { checkRecordsAtStart } from './paymentRecoveryStartup';

export { cancelTargetOf } from './paymentRecoveryApprovals';
export type { ServerOrderCheck } from './paymentRecoveryCompensation';
export { CASH_RETURN_MESSAGE, DEFAULT_CHECKOUT_MESSAGE, ORDER_SAVE_UNCONFIRMED, STARTUP_UNSETTLED_MESSAGE, type RecoveryMarks } from './paymentRecoveryMarks';
export type { LiveRecordSlot, RecordName, SaleFacts } from './paymentRecoveryRecords';

export const DEFERRAL_CHECK_MS = 500;
export const COMPENSATION_LIMIT_MS = 25_000;
export const RESET_AFTER_MS = 1_500;

/** What the recovery needs of the outside: what its parts need (the compensation's and the records'), the journals' updates, and the dialog. */
export interface PaymentRecoveryDeps extends Omit<CompensationDeps, 'purchase' | 'split'>, Omit<RecordDeps, 'purchase' | 'split' | 'storePrepaid'> {
  purchase: LiveRecordSlot<PurchaseRecord> & { update(record: PurchaseRecord, changes: Partial<PurchaseRecord>): Promise<PurchaseRecord> };
  split: LiveRecordSlot<SplitRecord> & { update(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord> };
  storePrepaid: LiveRecordSlot<StorePrepaidRecord> & {
    update(record: StorePrepaidRecord, changes: Partial<StorePrepaidRecord>): Promise<StorePrepaidRecord>;
  };
  isDesktopShell(): boolean;
  /** The sale takes a client order id found in a journal. */
  adoptClientOrderId(clientOrderId: string): void;
  /** A deferral starts: every pending terminal dispatch is superseded. */
  onDeferralStart(): void;
  /** The deferral ended: the error step with the message, or the tender choice without one. */
  onReset(message: string | null): void;
  onChange(): void;
}

export type PaymentRecovery = ReturnType<typeof createPaymentRecovery>;

export function createPaymentRecovery(deps: PaymentRecoveryDeps) {
  let marks: RecoveryMarks = { ...FRESH_MARKS };
  let resetDone = true;
  const approvals = new RecoveryApprovals();
  const compensation = new RecoveryCompensation(deps, approvals);
  const records = new LiveRecords(deps);

  /** Moves the marks by one event, tells the dialog, and runs the effects the move asks for. */
  const dispatch = (event: MarksEvent) => {
    const moved = marksTransition(marks, event);
    marks = moved.marks;
    deps.onChange();
    for (const effect of moved.effects) records.archiveAfterCommit(effect.reason);
  };

  // ------------------------------------------------------------ marks

  const markOutcomeUnconfirmed = (detail: string) => {
    console.warn('[POS] checkout outcome unconfirmed', detail);
    dispatch({ type: 'outcomeUnconfirmed', detail });
  };

  /**
   * A single simple pay that could not be settled: its outcome is kept in the
   * evidence journal for headquarters and the cashier is warned, but nothing
   * is deferred, so the counter stays usable.
   */
  const showSimplePayWarning = (reason: string) => {
    console.warn('[POS] non-blocking simple-payment warning', reason);
    dispatch({ type: 'simplePayWarning', reason });
  };

  /** Answers the message to show, or an empty text after a committed order. */
  const enterAutoRecovery = (reason: string, kind: 'checkout' | 'startup' = 'checkout'): string => {
    console.warn('[POS] checkout auto-recovery', reason);
    const message = recoveryMessage(marks);
    dispatch({ type: 'autoRecovery', reason, kind });
    return message;
  };

  /** The order exists: nothing is compensated any more, and the recovery marks go. */
  const markOrderCommitted = () => {
    approvals.clear();
    dispatch({ type: 'orderCommitted' });
  };

  // ------------------------------------------------------------ undoing side effects

  /** Undoes the sale's side effects; true when all were undone and no recovery runs. */
  const compensateSideEffects = async (): Promise<boolean> => {
    const receiptsUndone = await compensation.cancelCashReceipts(false);
    if (!receiptsUndone) enterAutoRecovery('CASH_RECEIPT_AUTO_CANCEL_INCOMPLETE');
    const giftUndone = deps.undoGift ? await deps.undoGift().catch(() => false) : true;
    if (!giftUndone) enterAutoRecovery('GIFT_AUTO_CANCEL_INCOMPLETE');
    return receiptsUndone && giftUndone && marks.recovery === null;
  };

  /** Answers whether cash must be handed back. */
  const runAutomaticCompensation = async (): Promise<boolean> => {
    if (marks.committed || marks.ambiguous) return false;
    if (marks.checkoutMessage !== null) return compensation.atCheckout();
    if (await compensation.atStartup(() => marks.lastActivity)) dispatch({ type: 'checkoutMessage', message: STARTUP_UNSETTLED_MESSAGE });
    return false;
  };

  // ------------------------------------------------------------ deferral to headquarters

  /** Runs the deferral when one is due and nothing is in flight; the dialog calls it every 500 ms. */
  const check = (inFlight: boolean) => {
    if (mayDefer(marks, inFlight)) void deferCheckoutToHq();
  };

  const reset = (message: string | null) => {
    if (resetDone) return;
    resetDone = true;
    approvals.clear();
    marks = marksTransition(marks, { type: 'fresh' }).marks;
    deps.onReset(message);
    deps.onChange();
  };

  const deferCheckoutToHq = async () => {
    resetDone = false;
    deps.onDeferralStart();
    dispatch({ type: 'deferralStarted' });
    const sale = deps.sale();
    const reason = `POS_AUTO_DEFERRED_RECONCILIATION:${sale.staffId ?? 'unassigned-terminal'}`;
    deps.recordEvent('checkout_deferred_to_hq', {
      amount: sale.total,
      method: sale.method ?? 'unknown',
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
    await compensation.strandUnsettled();
    const message = cashBack ? CASH_RETURN_MESSAGE : marks.checkoutMessage;
    const timer = setTimeout(() => reset(message), RESET_AFTER_MS);
    try {
      await records.archiveEverything(reason, () => marks.detail);
    } finally {
      clearTimeout(timer);
      reset(message);
    }
  };

  // ------------------------------------------------------------ records found when the dialog opens

  /** Checks the payment journals when the dialog opens; answers once the marks are set. */
  const startupCheck = async (stillCurrent: () => boolean) => {
    if (!deps.isDesktopShell() || marks.startupChecking) return;
    dispatch({ type: 'startupCheck', running: true });
    try {
      await checkRecordsAtStart(
        deps,
        { sawActivity: (at) => dispatch({ type: 'lastActivity', at }), enterRecovery: (reason) => void enterAutoRecovery(reason, 'startup') },
        stillCurrent,
      );
    } finally {
      dispatch({ type: 'startupCheck', running: false });
    }
  };

  return {
    marks: () => marks,
    /** True when the error step must not offer a retry. */
    blocksRetry: () => blocksRetry(marks),
    markOutcomeUnconfirmed,
    enterAutoRecovery,
    showSimplePayWarning,
    archiveAfterCommit: (reason: string) => records.archiveAfterCommit(reason),
    noteApproval: (result: PaymentResult, requested: number, method: 'credit' | 'easy') => approvals.note(result, requested, method),
    forgetApproval: (target: CardApprovalEvidence) => approvals.forget(target),
    markApprovalSettled: (target: CardApprovalEvidence) => approvals.settle(target),
    isApprovalSettled: (target: CardApprovalEvidence) => approvals.isSettled(target),
    approvalsSeen: () => approvals.list(),
    markOrderCommitted,
    markOrderAmbiguous: () => dispatch({ type: 'orderAmbiguous' }),
    setCheckoutMessage: (message: string | null) => dispatch({ type: 'checkoutMessage', message }),
    compensateSideEffects,
    cancelPendingApprovals: () => compensation.cancelPendingApprovals(),
    runAutomaticCompensation,
    check,
    deferCheckoutToHq,
    startupCheck,
    /** Archives and clears the live records before a new sale; never blocks it. */
    releaseStalePaymentJournals: () => records.releaseStale(),
    /** A new opening of the dialog: marks start fresh unless a deferral is still due. */
    reopen: () => {
      if (needsDeferral(marks)) return true;
      approvals.clear();
      marks = marksTransition(marks, { type: 'fresh' }).marks;
      return false;
    },
  };
}
