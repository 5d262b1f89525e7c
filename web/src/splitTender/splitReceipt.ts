// The sale receipt of a split sale: one payment line per paid line, and the
// approval number of each card and simple-pay line among the details.
import { isPlainObject } from '../rules/values';

const won = (amount: number) => amount.toLocaleString('ko-KR');

/** Adjusts `receipt` in place from the order's card information; nothing changes without split lines. */
export function withSplitPayments(receipt: Record<string, unknown>, cardInfo: unknown): void {
  const lines = isPlainObject(cardInfo) && Array.isArray(cardInfo.split_payments) ? cardInfo.split_payments.filter(isPlainObject) : [];
  if (lines.length === 0) return;
  const payments = Array.isArray(receipt.payments) ? receipt.payments : [];
  // The last entry is the tender of the whole sale; a gift voucher line stays before it.
  receipt.payments = [
    ...payments.slice(0, -1),
    ...lines.map((line) => ({ label: String(line.label ?? ''), amount: Number(line.amount) || 0 })),
  ];
  const approvals = lines.flatMap((line) => {
    const terminal = isPlainObject(line.kicc_terminal) ? line.kicc_terminal : isPlainObject(line.card_info) && isPlainObject(line.card_info.kicc_terminal) ? line.card_info.kicc_terminal : null;
    const approvalNo = typeof terminal?.approval_no === 'string' ? terminal.approval_no.trim() : '';
    return approvalNo ? [`${String(line.label ?? '')} ${won(Number(line.amount) || 0)}원 승인번호 ${approvalNo}`] : [];
  });
  const details = Array.isArray(receipt.payment_details) ? (receipt.payment_details as string[]) : [];
  const next = [...(approvals.length ? ['─ 복합결제 승인내역 ─', ...approvals] : []), ...details];
  if (next.length) receipt.payment_details = next;
}
