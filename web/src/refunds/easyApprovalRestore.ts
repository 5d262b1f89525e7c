// A simple-pay payment stored without its approval number (the terminal gave
// it too late) gets it back before its refund is planned: from the terminal's
// last transaction, when that transaction is exactly this payment, and then
// from the server's record. Any mismatch leaves the payment as it was, and the
// plan refuses to refund it automatically.
import { readPaymentResult } from '../native/paymentResult';
import type { PaymentResult } from '../native/types';
import { isPlainObject } from '../rules/values';
import type { Answer, ReversalCalls } from './reversalCalls';
import { cardEvidence, digitsOf, isPartialEasyEvidence } from './reversalPlan';
import { isRealText, textOf } from './reversalRules';

/** The simple-pay payment's facts a restore checks the terminal against. */
export interface EasyPaymentFacts {
  info: Record<string, unknown>;
  terminal: Record<string, unknown>;
  amount: number;
  transactionId: string;
  transactionDate: string;
}

/** The payment's facts when it is a single simple pay whose evidence lacks only what the terminal can give; else null. */
export function restorableEasyPayment(payment: Record<string, unknown>, isDesktopShell: boolean): EasyPaymentFacts | null {
  const info = isPlainObject(payment.card_info) ? payment.card_info : null;
  const terminal = isPlainObject(info?.kicc_terminal) ? info.kicc_terminal : null;
  const amount = typeof payment.amount === 'number' ? payment.amount : 0;
  if (!isDesktopShell || textOf(payment.method) !== 'easy' || !info || !terminal) return null;
  if ((Array.isArray(info.split_payments) && info.split_payments.length > 0) || isRealText(payment.pg_cno) || cardEvidence(info)) return null;
  if (!isPartialEasyEvidence(info, amount)) return null;
  return { info, terminal, amount, transactionId: textOf(terminal.transaction_id), transactionDate: textOf(terminal.transaction_date) };
}

/** The approval number of the terminal's last transaction when it is exactly this payment's purchase; else null. */
export function lastPurchaseApproval(last: PaymentResult, payment: EasyPaymentFacts): string | null {
  const raw = last.raw_response ?? {};
  const approvalNo = textOf(last.approval_no);
  const matches =
    last.success &&
    approvalNo !== '' &&
    textOf(raw.SUC) === '00' &&
    textOf(raw.RS04) === '0000' &&
    textOf(raw.RQ01).toUpperCase() === 'D1' &&
    Number(digitsOf(raw.RQ07)) === payment.amount &&
    textOf(raw.RS09) === approvalNo &&
    textOf(raw.RS08) === payment.transactionId &&
    textOf(raw.RS07) === payment.transactionDate &&
    textOf(last.transaction_id) === payment.transactionId &&
    textOf(last.transaction_date) === payment.transactionDate;
  return matches ? approvalNo : null;
}

/** The server's restored terminal record when it holds exactly that approval, complete; else null. */
export function restoredRecord(answer: Answer, approvalNo: string, payment: EasyPaymentFacts): Record<string, unknown> | null {
  const { data, error } = answer;
  const restored = !error && isPlainObject(data) && data.ok === true && isPlainObject(data.kicc_terminal) ? data.kicc_terminal : null;
  if (
    !restored ||
    textOf(restored.approval_no) !== approvalNo ||
    textOf(restored.transaction_id) !== payment.transactionId ||
    textOf(restored.transaction_date) !== payment.transactionDate ||
    restored.payment_method !== 'easy' ||
    restored.evidence_status !== 'complete'
  ) {
    return null;
  }
  return restored;
}

/** The payment with its approval restored, or the payment as it was. Never fails. */
export async function restoreEasyApproval(
  terminal: { isDesktopShell(): boolean; resendLastTransaction(): Promise<PaymentResult> },
  server: Pick<ReversalCalls, 'recoverApproval'>,
  orderId: string,
  payment: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const facts = restorableEasyPayment(payment, terminal.isDesktopShell());
  if (!facts) return payment;
  try {
    const approvalNo = lastPurchaseApproval(readPaymentResult(await terminal.resendLastTransaction()), facts);
    if (!approvalNo) return payment;
    const { amount, transactionId, transactionDate } = facts;
    const restored = restoredRecord(await server.recoverApproval(orderId, { approvalNo, transactionId, transactionDate, amount }), approvalNo, facts);
    if (!restored) return payment;
    console.info('[POS refund recovery] restored missing EasyCardK approval evidence', orderId);
    return { ...payment, card_info: { ...facts.info, kicc_terminal: { ...facts.terminal, ...restored } } };
  } catch {
    return payment;
  }
}
