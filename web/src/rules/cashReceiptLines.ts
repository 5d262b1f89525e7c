// The cash receipts a sale issued as its receipts print them ("─ 현금영수증
// 승인내역 ─"), and the ones an order's card information keeps (without the
// customer's identifier), so a reprint or a refund receipt shows them again.
import { isPlainObject } from './values';

/** What a receipt line needs of an issued cash receipt. */
export interface CashReceiptLineFacts {
  approval_no: string;
  purpose: string;
  amount: number;
  scope: string;
  identifier?: string;
}

/** A cash receipt identifier as a receipt may show it. */
export function maskedReceiptIdentifier(identifier: string): string {
  const digits = identifier.replace(/\D/g, '');
  const head = digits.slice(0, 3);
  if (/[*xX]/.test(identifier)) {
    if (/^01\d/.test(digits)) return `${head}-****-****`;
    if (digits.length >= 3) return `${head}-**-*****`;
    if (digits.length === 2) return `******${digits.slice(-2)}`;
    return '****';
  }
  if (digits.length === 11) return `${head}-****-****`;
  if (digits.length === 10) return `${head}-**-*****`;
  if (digits.length >= 5 && digits.length <= 9) return `******${digits.slice(-2)}`;
  return '****';
}

/** The cash receipt lines of a receipt. */
export function cashReceiptLines(receipts: readonly CashReceiptLineFacts[]): string[] {
  if (receipts.length === 0) return [];
  const lines = ['─ 현금영수증 승인내역 ─'];
  for (const receipt of receipts) {
    const scope = receipt.scope === 'gifticon_exchange' ? '기프티콘 사용분' : '현금 결제분';
    const purpose = receipt.purpose === '01' ? '지출증빙' : '소득공제';
    lines.push(`${scope} (${purpose}) ${receipt.amount.toLocaleString('ko-KR')}원`, `승인번호 ${receipt.approval_no}`);
    if (receipt.identifier) lines.push(`식별번호 ${maskedReceiptIdentifier(receipt.identifier)}`);
  }
  return lines;
}

/** The cash receipts an order's card information keeps; entries without an approval number or amount are left out. */
export function cashReceiptsOfCardInfo(cardInfo: unknown): CashReceiptLineFacts[] {
  const kept = isPlainObject(cardInfo) && Array.isArray(cardInfo.cash_receipts) ? cardInfo.cash_receipts : [];
  return kept.flatMap((receipt) => {
    if (!isPlainObject(receipt)) return [];
    const approvalNo = typeof receipt.approval_no === 'string' ? receipt.approval_no.trim() : '';
    const amount = typeof receipt.amount === 'number' && Number.isFinite(receipt.amount) ? Math.round(receipt.amount) : 0;
    if (!approvalNo || amount <= 0) return [];
    return [{ approval_no: approvalNo, purpose: receipt.purpose === '01' ? '01' : '00', amount, scope: receipt.scope === 'gifticon_exchange' ? 'gifticon_exchange' : 'cash' }];
  });
}
