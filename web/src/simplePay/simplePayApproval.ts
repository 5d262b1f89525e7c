// A single simple payment's approval, handed back by the simple-pay dialog,
// becomes exactly one order or is cancelled at the terminal. An approval that
// could be neither cancelled nor ordered is kept as a stranded approval for
// headquarters; the cashier reads the checkout message and the counter goes
// on (a single simple pay never blocks further sales). An approval that is not
// confirmed, or not for this sale's amount, is never ordered: it goes to the
// dialog's automatic recovery, which cancels it or reports it.
import type { PaymentResult } from '../native/types';
import type { CreateOrderResult } from '../ordering/checkout';
import { isApprovalConfirmed } from '../payment/terminalCheckout';
import { isOnnuriApproval, ONNURI_MESSAGE } from '../rules/terminalOutcome';
import { ORDER_SAVE_UNCONFIRMED, PAYMENT_NOT_COMPLETED } from '../rules/simplePay';
import { approvalToCancel, approvedAmount, type CancelAtTerminal } from './approvalCancel';

export const AMOUNT_CHANGED = '결제금액이 변경되어 주문을 접수하지 않았습니다.';
export const AUTO_CANCELLED = ' 결제는 자동 취소했습니다.';
export const ONNURI_CANCELLED = `${ONNURI_MESSAGE} 승인된 결제는 자동 취소했습니다.`;
export const ORDER_FAILED = '주문 생성에 실패했습니다.';

export type SimplePayCommit =
  | { kind: 'created'; result: CreateOrderResult }
  /**
   * `retry` false: the customer may have been charged, so only closing is
   * offered; `ambiguous`: the order may exist (it carries the voucher and its
   * cash receipt, which stay with it).
   */
  | { kind: 'failed'; message: string; retry: boolean; ambiguous?: true }
  /** The approval was handed to the automatic recovery's approvals seen; it takes the sale with `reason`. */
  | { kind: 'recovery'; reason: string };

export interface SimplePayApprovalDeps {
  /** Creates the order paid by this approval with its card information. */
  createOrder(cardInfo: Record<string, unknown>): Promise<CreateOrderResult>;
  cardInfoOf(result: PaymentResult): Record<string, unknown>;
  cancel: CancelAtTerminal;
  recordStranded(approval: { approvalNo: string; transactionId: string; transactionDate: string; amount: number }, detail: string): Promise<void>;
  forgetStranded(approval: { approvalNo: string; transactionDate: string; amount: number }): Promise<unknown>;
  recordEvidence(state: string, result: PaymentResult): void;
  /** Puts the approval among the automatic recovery's approvals seen. */
  noteApproval(result: PaymentResult, amount: number): void;
}

const MISSING_NAMES: Array<[keyof PaymentResult, string]> = [
  ['approval_no', '승인번호'],
  ['transaction_id', '거래ID'],
  ['transaction_date', '거래일'],
];

/** The names of the identifiers the terminal left out, joined by "/", or "" when none is missing. */
export function missingIdentifiers(result: PaymentResult): string {
  return MISSING_NAMES.filter(([field]) => String(result[field] ?? '').trim() === '')
    .map(([, name]) => name)
    .join('/');
}

/**
 * Cancels the approval at the terminal. When that is not confirmed, the
 * approval is kept for headquarters (when it has what a stranded approval needs).
 */
async function undoApproval(result: PaymentResult, amount: number, detail: string, deps: SimplePayApprovalDeps): Promise<boolean> {
  const approval = approvalToCancel(result, approvedAmount(result, amount), 'easy');
  const cancelled = approval ? await deps.cancel(approval) : false;
  if (approval && cancelled) {
    await deps.forgetStranded(approval).catch(() => undefined);
    return true;
  }
  if (approval && approval.transactionDate.length >= 6) {
    await deps.recordStranded(approval, detail).catch((error) => console.error('[POS] stranded approval evidence not stored', error));
  }
  return false;
}

/** Turns a simple-pay approval for `amount` of a sale of `total` into its order, or undoes it. */
export async function commitSimplePayApproval(
  result: PaymentResult,
  amount: number,
  total: number,
  deps: SimplePayApprovalDeps,
): Promise<SimplePayCommit> {
  const refused = (reason: string): SimplePayCommit => {
    deps.noteApproval(result, amount);
    deps.recordEvidence('approval_rejected_at_commit', result);
    return { kind: 'recovery', reason };
  };
  if (!isApprovalConfirmed(result, amount)) return refused('EASY_APPROVAL_REJECTED_AT_COMMIT');
  if (amount !== total) return refused(AMOUNT_CHANGED);

  if (isOnnuriApproval({ easyPayBrand: result.easy_pay_brand, cardName: result.card_name, rawResponse: result.raw_response })) {
    const undone = await undoApproval(result, amount, 'ONNURI_AUTO_CANCEL_UNCONFIRMED', deps);
    return undone ? { kind: 'failed', message: ONNURI_CANCELLED, retry: true } : { kind: 'failed', message: ONNURI_MESSAGE, retry: false };
  }

  const missing = missingIdentifiers(result);
  if (missing) {
    console.error('[POS] terminal response required fields missing; order insert blocked', missing);
    deps.recordEvidence('order_not_confirmed', result);
    // Without the three identifiers the approval cannot be cancelled here; it may well be charged.
    return { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false };
  }

  const created = await deps.createOrder(deps.cardInfoOf(result));
  if (created.success) return { kind: 'created', result: created };
  if (created.commitAmbiguous) {
    deps.recordEvidence('order_not_confirmed', result);
    return { kind: 'failed', message: ORDER_SAVE_UNCONFIRMED, retry: false, ambiguous: true };
  }
  const error = created.error || ORDER_FAILED;
  const undone = await undoApproval(result, amount, 'ORDER_CREATE_FAILED', deps);
  if (undone) return { kind: 'failed', message: `${error}${AUTO_CANCELLED}`, retry: true };
  deps.recordEvidence('order_not_confirmed', result);
  return { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false };
}
