// One card approval at the terminal for the payment dialog: the payment
// module made ready first, an orphan approval of the same amount adopted
// instead of charging again, then exactly one request, and an unclear answer
// settled from the terminal's last transaction. Nothing here ever sends the
// request a second time; an answer nobody can settle is "unconfirmed" and
// goes to headquarters through the dialog's recovery.
import { failedPaymentResult } from '../native/paymentResult';
import type { PaymentResult } from '../native/types';
import { isDefiniteDecline } from '../rules/terminalOutcome';
import type { CardApprovalEvidence } from '../rules/approvals';
import { adoptOrphanApproval } from './detachedApproval';
import { recoverLastTransaction, type LastTransactionTerminal } from './lastTransaction';
import { cancelTargetOf } from './paymentRecovery';
import { PAYMENT_NOT_COMPLETED } from '../rules/simplePay';
import { isStageTimeout } from './stageLimits';
import { TERMINAL_APPROVAL_UNCONFIRMED, TERMINAL_CHECKOUT_TIMEOUT } from './terminalCheckout';

export const PREPARATION_TIMEOUT = '결제 준비 시간이 초과되어 승인 요청 없이 종료합니다.';
export const PREPARATION_FAILED = 'Payment module preparation failed: ';
export const IO_TIMEOUT = '결제 처리 결과를 본사 확인으로 넘깁니다.';
/** The detail of an unclear decline that says nothing itself. */
export const TERMINAL_RESULT_UNKNOWN = '결제 승인 여부를 확인할 수 없습니다.';
export const CARD_DECLINED = '결제가 거부되었습니다.';
export const DECLINED_RECORD_NOT_CLEARED = '명시적으로 거절된 결제의 복구 기록을 정리하지 못했습니다.';

export interface CardTerminal extends LastTransactionTerminal {
  /** Makes sure the payment module answers; `needsUserAction` with its summary when it does not. */
  preflight(): Promise<{ needsUserAction: boolean; summary: string }>;
  requestCard(amount: number): Promise<PaymentResult>;
  recordEvidence(state: string, amount: number, result?: PaymentResult | null): void;
}

/** Why the card request was not sent: the operator must look at the module, or the preparation overran. */
export interface NotPrepared {
  message: string;
  /** The preparation overran its limit: the outcome goes to the recovery, as every time-out does. */
  timedOut: boolean;
}

/** Runs the payment module's preflight; null when the request may go out. */
export async function prepareCardTerminal(terminal: CardTerminal, amount: number): Promise<NotPrepared | null> {
  try {
    const report = await terminal.preflight();
    return report.needsUserAction ? { message: report.summary, timedOut: false } : null;
  } catch (error) {
    if (isStageTimeout(error)) {
      terminal.recordEvidence('preparation_timeout', amount);
      return { message: PREPARATION_TIMEOUT, timedOut: true };
    }
    return { message: `${PREPARATION_FAILED}${error instanceof Error ? error.message : String(error)}`, timedOut: false };
  }
}

export type CardOutcome =
  /** A confirmed approval of this amount: its own answer, or one the last transaction proves (`adopted`). */
  | { kind: 'approved'; result: PaymentResult; adopted: boolean; sentAtMs: number }
  /** The terminal itself declined: nothing was charged. */
  | { kind: 'declined'; result: PaymentResult }
  /** Nobody can tell whether the card was charged. */
  | { kind: 'unconfirmed'; result: PaymentResult; reason: string };

const failure = (code: string, message: string): PaymentResult => failedPaymentResult(code, message);

/**
 * A failure that is the terminal's own definite answer; anything else may hide
 * an approval. An agent that is not running never took the request, and the
 * native side answers that without a raw reply.
 */
function isDefiniteAnswer(result: PaymentResult): boolean {
  if ((result.error_code ?? '').toUpperCase().includes('EASYCARD_NOT_RUNNING')) return true;
  return result.raw_response !== null && result.raw_response !== undefined && isDefiniteDecline(result.error_code);
}

/**
 * Sends the card request once (or adopts the orphan approval instead) and
 * answers what it proved. `isCurrent` tells whether the dialog still waits
 * for this payment; the lookups stop when it does not.
 */
export async function requestCardApproval(
  terminal: CardTerminal,
  { amount, isCurrent }: { amount: number; isCurrent: () => boolean },
): Promise<CardOutcome> {
  const orphan = await adoptOrphanApproval(terminal, amount, isCurrent);
  if (orphan) return { kind: 'approved', result: orphan, adopted: true, sentAtMs: terminal.now() };
  const sentAtMs = terminal.now();
  let result: PaymentResult;
  try {
    result = await terminal.requestCard(amount);
  } catch (error) {
    if (isStageTimeout(error)) {
      terminal.recordEvidence('checkout_io_timeout', amount);
      return { kind: 'unconfirmed', result: failure('CHECKOUT_IO_TIMEOUT', IO_TIMEOUT), reason: 'CHECKOUT_IO_TIMEOUT' };
    }
    result = failure('TERMINAL_REQUEST_FAILED', `단말기 통신 오류: ${error instanceof Error ? error.message : String(error)}`);
  }
  if (result.success) return { kind: 'approved', result, adopted: false, sentAtMs };
  // A time-out's late approval is cancelled by the checkout itself; an approval
  // that could not be confirmed is not this request's to look for again.
  if (result.error_code === TERMINAL_CHECKOUT_TIMEOUT || result.error_code === TERMINAL_APPROVAL_UNCONFIRMED) {
    return { kind: 'unconfirmed', result, reason: result.error_code };
  }
  if (isDefiniteAnswer(result)) return { kind: 'declined', result };
  const found = await recoverLastTransaction(terminal, { amount, sentAtMs, isCurrent });
  if (found) return { kind: 'approved', result: found, adopted: true, sentAtMs };
  return { kind: 'unconfirmed', result, reason: result.error_code || 'TERMINAL_RESULT_UNKNOWN' };
}

export interface CardFailureDeps {
  /** Holds the sale's purchase record for review as explicitly rejected, then clears it; false when it could not. */
  releaseRejected(): Promise<boolean>;
  /** Gives back what the sale already did (issued cash receipts, the voucher); true when all is undone. */
  undoSideEffects(): Promise<boolean>;
  markUnconfirmed(detail: string): void;
  enterAutoRecovery(reason: string): void;
}

/** Where the dialog goes after a card request that brought no approval. */
export type CardFailureEnd = { next: 'tender-choice' } | { next: 'error'; message: string };

/**
 * A card request that ended without an approval. A definite decline releases
 * the purchase record (held for review, then cleared); anything else may hide
 * a charge, so the record stays for the recovery and the cashier reads the
 * checkout message. Either way the sale's side effects are given back before
 * the dialog moves on, and a decline the operator asked for returns to the
 * tender choice only when nothing of the sale is left over.
 */
export async function settleCardFailure(
  outcome: Exclude<CardOutcome, { kind: 'approved' }>,
  cancelWasRequested: boolean,
  deps: CardFailureDeps,
): Promise<CardFailureEnd> {
  const undo = () => deps.undoSideEffects().catch(() => false);
  if (outcome.kind === 'unconfirmed') {
    deps.markUnconfirmed(outcome.result.message || TERMINAL_RESULT_UNKNOWN);
    await undo();
    return { next: 'error', message: PAYMENT_NOT_COMPLETED };
  }
  const cleared = await deps.releaseRejected().catch((error) => {
    console.warn('[POS] purchase WAL close after a decline failed', error);
    return false;
  });
  if (!cleared) deps.enterAutoRecovery(DECLINED_RECORD_NOT_CLEARED);
  const undone = await undo();
  if (cancelWasRequested && cleared && undone) return { next: 'tender-choice' };
  return { next: 'error', message: outcome.result.message || CARD_DECLINED };
}

export interface DetachedCardDeps {
  /** Cancels the approval once at the terminal (the orphan is remembered when that fails); true when cancelled. */
  cancel(approval: { method: 'credit'; result: PaymentResult; amount: number; sentAt: number }): Promise<boolean>;
  /** Keeps an uncancelled approval in the archive for headquarters. */
  recordStranded(result: PaymentResult): Promise<void>;
  /** Clears the sale's purchase record. */
  clearRecord(): Promise<unknown>;
  recordEvidence(state: string, amount: number, result?: PaymentResult | null): void;
}

/**
 * The answer of a card request whose sale is over (the dialog moved on while
 * the terminal worked). Nothing is ordered from it: an approval is cancelled
 * at the terminal, or kept as the orphan and a stranded approval with the
 * purchase record left live, so it is never lost; a definite decline only
 * clears the record.
 */
export async function settleDetachedCardOutcome(outcome: CardOutcome, amount: number, deps: DetachedCardDeps): Promise<void> {
  deps.recordEvidence('detached_result', amount, outcome.result);
  try {
    if (outcome.kind === 'declined') {
      await deps.clearRecord();
      return;
    }
    if (outcome.kind !== 'approved') return;
    const cancelled = await deps.cancel({ method: 'credit', result: outcome.result, amount, sentAt: outcome.sentAtMs });
    if (cancelled) await deps.clearRecord();
    else await deps.recordStranded(outcome.result);
  } catch (error) {
    console.error('[POS] detached card result could not be settled; the purchase record stays for recovery', error);
  }
}

export interface StaleApprovalDeps {
  /** True when the approval already became an order or was cancelled. */
  isSettled(target: CardApprovalEvidence): boolean;
  /** Moves the purchase record to manual review with the reason, before any cancellation; throws when it cannot. */
  hold(reason: string): Promise<unknown>;
  /** Cancels at the terminal, at once and once more; true when the terminal confirmed it. */
  cancel(target: CardApprovalEvidence): Promise<boolean>;
  /** The approval was cancelled: never handled again, and no longer among the approvals seen. */
  markSettled(target: CardApprovalEvidence): void;
  recordStranded(target: CardApprovalEvidence, detail: string): Promise<unknown>;
  forgetStranded(target: CardApprovalEvidence): Promise<unknown>;
  /** Clears the purchase record; false when it could not. */
  clearRecord(): Promise<boolean>;
  enterAutoRecovery(reason: string): void;
}

export type StaleApprovalEnd = 'settled-before' | 'not-held' | 'cancelled' | 'kept';

/**
 * An approval recorded for a payment the dialog no longer waits for (it was
 * closed, reopened or deferred before the order was asked for). It is never
 * ordered: it is cancelled at the terminal and its record cleared, or, when
 * that cannot be done, kept as a stranded approval with its record live for
 * the recovery, so it is never lost either.
 */
export async function cancelStaleApproval(result: PaymentResult, amount: number, reason: string, deps: StaleApprovalDeps): Promise<StaleApprovalEnd> {
  const target = cancelTargetOf(result, amount, 'credit');
  if (target && deps.isSettled(target)) return 'settled-before';
  try {
    await deps.hold(`TERMINAL_CANCELLATION_STARTED:${reason}`);
  } catch (error) {
    deps.enterAutoRecovery(`단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(error)})`);
    return 'not-held';
  }
  let cancelled = false;
  if (target) {
    try {
      cancelled = await deps.cancel(target);
    } catch (error) {
      console.warn(`[POS] ${reason} stale approval cancel exception`, error);
    }
  }
  if (target) {
    if (cancelled) deps.markSettled(target);
    try {
      if (cancelled) await deps.forgetStranded(target);
      else await deps.recordStranded(target, `STALE:${reason}`);
    } catch (error) {
      console.warn('[POS] stranded approval evidence not stored', error);
    }
  }
  if (!cancelled) {
    deps.enterAutoRecovery(`STALE_APPROVAL_AUTO_CANCEL_FAILED:${reason}`);
    return 'kept';
  }
  if (!(await deps.clearRecord().catch(() => false))) deps.enterAutoRecovery(`STALE_APPROVAL_WAL_CLEAR_FAILED:${reason}`);
  return 'cancelled';
}

/** The names of the identifiers an approval lacks, as the cashier reads them; empty when it has all three. */
export function missingApprovalFields(result: Pick<PaymentResult, 'approval_no' | 'transaction_id' | 'transaction_date'>): string[] {
  const blank = (value: string | null | undefined) => !value || value.trim() === '';
  return [
    ...(blank(result.approval_no) ? ['승인번호'] : []),
    ...(blank(result.transaction_id) ? ['거래ID'] : []),
    ...(blank(result.transaction_date) ? ['거래일'] : []),
  ];
}

export { PAYMENT_NOT_COMPLETED as SALE_NOT_COMPLETED };
export const CANCELLED_RECORD_NOT_CLEARED = '단말 자동 취소는 완료됐지만 결제 복구 기록을 정리하지 못했습니다.';

/** A card approval the terminal confirmed without all of its identifiers: the fields a cancellation and a stranded approval need. */
export interface IncompleteApproval {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  amount: number;
}

export interface IncompleteApprovalDeps {
  /** Moves the purchase record to manual review with the reason, before the cancellation; throws when it cannot. */
  hold(reason: string): Promise<unknown>;
  /** Cancels at the terminal, at once and once more: cancelled, and the terminal's last message. */
  cancel(approval: IncompleteApproval): Promise<{ cancelled: boolean; message: string | null }>;
  /** The approval was cancelled: the dialog forgets it (last result, approvals seen). */
  forgetApproval(): void;
  recordStranded(approval: IncompleteApproval, detail: string): Promise<unknown>;
  forgetStranded(approval: IncompleteApproval): Promise<unknown>;
  /** Gives back what the sale already did (issued cash receipts, the voucher); true when all is undone. */
  undoSideEffects(): Promise<boolean>;
  /** Clears the sale's purchase record; false when it could not. */
  clearRecord(): Promise<boolean>;
}

/** The error step's message (the checkout message), and the reason the sale goes to the recovery with (null when all was settled). */
export interface IncompleteApprovalEnd {
  message: string;
  recovery: string | null;
}

/**
 * A card approval that came back without its transaction id or date (or its
 * number) never becomes an order: the customer was charged, so it is
 * cancelled at the terminal with what it has, and kept as a stranded
 * approval when that cannot be proven; whatever is left unsettled goes to the
 * recovery.
 */
export async function settleIncompleteApproval(result: PaymentResult, amount: number, deps: IncompleteApprovalDeps): Promise<IncompleteApprovalEnd> {
  const names = missingApprovalFields(result).join('/');
  console.warn('[POS] terminal response required fields missing; order insert blocked', names);
  const approvalNo = result.approval_no?.trim() ?? '';
  const undo = () => deps.undoSideEffects().catch(() => false);
  if (!approvalNo) {
    await undo();
    return { message: PAYMENT_NOT_COMPLETED, recovery: `단말 응답 누락(${names})으로 자동 취소에 필요한 승인번호를 확인할 수 없습니다.` };
  }
  try {
    await deps.hold('TERMINAL_CANCELLATION_STARTED:INCOMPLETE_TERMINAL_RESPONSE');
  } catch (error) {
    return { message: PAYMENT_NOT_COMPLETED, recovery: `단말 취소 전 복구 기록을 격리하지 못했습니다. (${String(error)})` };
  }
  const approval: IncompleteApproval = {
    approvalNo,
    transactionId: result.transaction_id?.trim() ?? '',
    transactionDate: result.transaction_date?.trim() ?? '',
    amount,
  };
  let outcome: { cancelled: boolean; message: string | null } = { cancelled: false, message: null };
  try {
    outcome = await deps.cancel(approval);
  } catch (error) {
    console.warn('[POS] D4 cancel exception after incomplete terminal response', error);
  }
  if (outcome.cancelled) deps.forgetApproval();
  // A stranded approval needs what a later reversal can find it by.
  if (approval.transactionDate.length >= 6 && Number.isSafeInteger(amount) && amount > 0) {
    try {
      if (outcome.cancelled) await deps.forgetStranded(approval);
      else await deps.recordStranded(approval, 'INCOMPLETE_TERMINAL_RESPONSE');
    } catch (error) {
      console.warn('[POS] stranded approval evidence not stored', error);
    }
  }
  const undone = await undo();
  if (!outcome.cancelled || !undone) {
    return { message: PAYMENT_NOT_COMPLETED, recovery: `단말 응답 누락(${names}) 후 자동 취소에 실패했습니다${outcome.message ? ` (${outcome.message})` : ''}.` };
  }
  const cleared = await deps.clearRecord().catch(() => false);
  return { message: PAYMENT_NOT_COMPLETED, recovery: cleared ? null : CANCELLED_RECORD_NOT_CLEARED };
}
