// Cancelling a terminal approval that must not stay charged: two tries, at
// once and after 1.5 s, with the method the approval was taken with.
import { cancelTerminalPayment } from '../native/terminal';
import { readPaymentResult } from '../native/paymentResult';
import type { PaymentResult } from '../native/types';
import { retryUntilTrue, type Sleep } from '../rules/waiting';

export interface ApprovalToCancel {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  amount: number;
  paymentMethod: 'credit' | 'easy';
}

const text = (value: string | null | undefined) => (value ?? '').trim();

/** The approval of a terminal answer when all three identifiers are there, else null. */
export function approvalToCancel(result: PaymentResult, amount: number, paymentMethod: 'credit' | 'easy'): ApprovalToCancel | null {
  const approvalNo = text(result.approval_no);
  const transactionId = text(result.transaction_id);
  const transactionDate = text(result.transaction_date);
  if (!approvalNo || !transactionId || !transactionDate) return null;
  return { approvalNo, transactionId, transactionDate, amount, paymentMethod };
}

/** The amount the terminal approved: its echo when a positive whole number, else the requested one. */
export function approvedAmount(result: PaymentResult, requested: number): number {
  const echoed = text(result.raw_response?.RQ07).replace(/[,\s]/g, '');
  const amount = /^\d+$/.test(echoed) ? Number(echoed) : 0;
  return Number.isSafeInteger(amount) && amount > 0 ? amount : requested;
}

export type CancelAtTerminal = (approval: ApprovalToCancel) => Promise<boolean>;

/** True when the terminal confirmed the cancellation within two tries. */
export function cancelAtTerminal(approval: ApprovalToCancel, logText = '[POS] automatic terminal cancel failed', sleep?: Sleep): Promise<boolean> {
  return retryUntilTrue(
    async () => {
      const answer = readPaymentResult(
        await cancelTerminalPayment(approval.approvalNo, approval.transactionId, approval.transactionDate, approval.amount, approval.paymentMethod),
      );
      if (!answer.success) console.warn(logText, answer.message);
      return answer.success;
    },
    { ...(sleep ? { sleep } : {}), onError: (error) => console.warn(logText, error) },
  );
}
