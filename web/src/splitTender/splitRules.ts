// The split sale's pure rules: when a line may start, what the terminal's
// answer to a card line means, whether an approval can become a line, and how
// a held or given-back sale ends for the payment dialog. Plain data in, a
// decision out; the split session (splitSession.ts) acts on it.
import type { PaymentResult } from '../native/types';
import type { SplitMethod } from '../journals/splitJournal';
import { isApprovalConfirmed, TERMINAL_APPROVAL_UNCONFIRMED, TERMINAL_CHECKOUT_TIMEOUT } from '../payment/terminalCheckout';
import type { CreateOrderResult } from '../ordering/checkout';
import { PAYMENT_NOT_COMPLETED, PAYMENT_NOT_COMPLETED_RETURN_CASH } from '../rules/simplePay';
import { isUncertainFailure } from '../rules/terminalOutcome';
import type { ApprovalToCancel } from '../simplePay/approvalCancel';
import { missingIdentifiers } from '../simplePay/simplePayApproval';

export const SPLIT_LABELS: Record<SplitMethod, string> = { card: '신용카드', cash: '현금', easy: '간편결제', store_prepaid: '선입금' };
export const CHECK_AMOUNT = '결제할 금액을 확인해 주세요.';
export const CARD_DECLINED = '카드 결제가 거절되었습니다.';
export const CARD_OUTCOME_UNKNOWN = '복합결제 카드 승인 여부를 확인할 수 없습니다.';
export const WAIT_FOR_ORDER = '주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.';
export const WAIT_FOR_LINE = '외부 결제 요청 결과를 확인하는 중입니다. 결과가 확정될 때까지 복합결제를 취소할 수 없습니다.';
export const ORDER_FAILED = '주문 생성에 실패했습니다.';
export const SHELL_ONLY = '카드·간편결제는 POS 본체(데스크톱 프로그램)에서만 사용할 수 있습니다.';
export const ORDER_SAVE_UNCONFIRMED = '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.';
/** The review reason of a sale whose cash the cashier must hand back. */
export const CASH_RETURN_REVIEW = 'PHYSICAL_CASH_RETURN_REQUIRES_CONFIRMATION';

/** How the sale ended, for the payment dialog. */
export type SplitEnd =
  | { kind: 'created'; result: CreateOrderResult }
  /**
   * `retry` false: money may still be out (or cash must be handed back): only
   * closing is offered. `ambiguous`: the order may exist. `recovery`: the
   * reason the dialog's automatic recovery takes the sale with; the record,
   * held for review, stays live for it.
   */
  | { kind: 'failed'; message: string; retry: boolean; ambiguous?: true; recovery?: string }
  | { kind: 'cancelled' };

/** An approval that never became a line: the automatic recovery cancels it, or reports it to headquarters. */
export interface SeenApproval {
  result: PaymentResult;
  amount: number;
  method: 'credit' | 'easy';
}

/** Why a line of `amount` may not start: another line runs (or the sale ended), or the amount is not a whole part of what remains. */
export function amountRefusal(amount: number, remaining: number, lineRunning: boolean): string | null {
  if (lineRunning) return WAIT_FOR_LINE;
  if (!Number.isSafeInteger(amount) || amount <= 0 || amount > remaining) return CHECK_AMOUNT;
  return null;
}

/**
 * What the terminal's answer to a card line means: an approval to take, an
 * outcome nobody can settle here (held), an unclear failure whose approval
 * may be found in the terminal's last transaction, or a decline.
 */
export function cardAnswer(result: PaymentResult): 'approved' | 'held' | 'look_up' | 'declined' {
  if (result.error_code === TERMINAL_CHECKOUT_TIMEOUT || result.error_code === TERMINAL_APPROVAL_UNCONFIRMED) return 'held';
  if (result.success) return 'approved';
  return isUncertainFailure(result) ? 'look_up' : 'declined';
}

/**
 * Whether a terminal approval for a line of `amount` can become the line: it
 * must be a clear approval of that amount, carrying all three identifiers;
 * without them it is cancelled (by its number, when it has one).
 */
export function approvalCheck(
  result: PaymentResult,
  amount: number,
  paymentMethod: 'credit' | 'easy',
): { kind: 'line' } | { kind: 'rejected' } | { kind: 'incomplete'; missing: string; toCancel: ApprovalToCancel } {
  if (!isApprovalConfirmed(result, amount)) return { kind: 'rejected' };
  const missing = missingIdentifiers(result);
  if (!missing) return { kind: 'line' };
  const toCancel: ApprovalToCancel = {
    approvalNo: (result.approval_no ?? '').trim(),
    transactionId: (result.transaction_id ?? '').trim(),
    transactionDate: (result.transaction_date ?? '').trim(),
    amount,
    paymentMethod,
  };
  return { kind: 'incomplete', missing, toCancel };
}

/** How a sale held for review ends: the automatic recovery takes it with the reason; the cashier is told to hand cash back, or that the order may exist. */
export function heldEnd(reason: string, cashToReturn: boolean, ambiguous: boolean): SplitEnd {
  const message = ambiguous ? ORDER_SAVE_UNCONFIRMED : cashToReturn ? PAYMENT_NOT_COMPLETED_RETURN_CASH : PAYMENT_NOT_COMPLETED;
  return { kind: 'failed', message, retry: false, recovery: `SPLIT_PURCHASE_UNRESOLVED:${reason}`, ...(ambiguous ? { ambiguous: true as const } : {}) };
}

/** What a give-back leaves: the facts after every line was tried. */
export interface GiveBackFacts {
  /** Every line, and the gift voucher, went back. */
  allGiven: boolean;
  /** The record may be cleared (it is live and nothing of it is owed). */
  clearable: boolean;
  /** Cash was paid: the cashier hands it back. */
  cashToReturn: boolean;
}

/**
 * How a give-back ends the sale: with everything back and no cash paid the
 * record is cleared and the sale may be tried again (cancelled when there is
 * no `doneMessage`); otherwise the record is held for review with
 * `incompleteReason` (or the cash return's), and the automatic recovery takes
 * the sale with the reason `recoveryReason` makes of it.
 */
export function giveBackEnd(
  facts: GiveBackFacts,
  doneMessage: string | null,
  incompleteReason: string,
  recoveryReason: (reviewReason: string) => string,
): { clear: true; end: SplitEnd } | { clear: false; reviewReason: string; end: SplitEnd } {
  if (facts.allGiven && facts.clearable) {
    return { clear: true, end: doneMessage === null ? { kind: 'cancelled' } : { kind: 'failed', message: doneMessage, retry: true } };
  }
  const reviewReason = facts.cashToReturn ? CASH_RETURN_REVIEW : incompleteReason;
  const message = facts.cashToReturn ? PAYMENT_NOT_COMPLETED_RETURN_CASH : PAYMENT_NOT_COMPLETED;
  return { clear: false, reviewReason, end: { kind: 'failed', message, retry: false, recovery: recoveryReason(reviewReason) } };
}
