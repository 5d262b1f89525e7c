// A cash receipt at the terminal for a cash payment, and its cancellation
// when the sale it was issued for does not happen.
import { cancelCashReceipt, requestCashReceipt } from '../native/terminal';
import type { PaymentResult } from '../native/types';
import type { CashReceiptRecord } from './saleOrder';

/** Asks the terminal for a cash receipt of the amount; a receipt is kept only with all three identifiers. */
export async function issueCashReceipt(
  amount: number,
  purpose: '00' | '01',
  options: { scope?: CashReceiptRecord['scope']; skipAllowed?: boolean } = {},
): Promise<{ ok: true; receipt: CashReceiptRecord } | { ok: false; message: string; unresolved?: boolean; skipped?: boolean }> {
  let answer: PaymentResult;
  try {
    answer = await requestCashReceipt(amount, purpose);
  } catch (failure) {
    return {
      ok: false,
      unresolved: true,
      message: `현금영수증 승인 요청 중 통신 오류가 발생해 승인 여부를 확인할 수 없습니다 (${String(failure)}).`,
    };
  }
  if (!answer.success) {
    // The customer may decline a receipt at the terminal where that is allowed: nothing was issued.
    const code = (typeof answer.raw_response?.SUC === 'string' && answer.raw_response.SUC.trim()) || (answer.error_code ?? '').trim();
    if (options.skipAllowed && code === '01') return { ok: false, skipped: true, message: '' };
    if (answer.raw_response) return { ok: false, message: answer.message || '현금영수증 발행이 거부되었습니다.' };
    return { ok: false, unresolved: true, message: `현금영수증 승인 결과가 모호합니다 (${answer.message || '응답 없음'}).` };
  }
  if (!answer.approval_no || !answer.transaction_date) {
    return { ok: false, unresolved: true, message: '현금영수증은 승인됐지만 자동 취소에 필요한 승인번호 또는 승인일이 누락됐습니다.' };
  }
  const receipt: CashReceiptRecord = {
    approval_no: answer.approval_no,
    transaction_id: answer.transaction_id ?? '',
    transaction_date: answer.transaction_date,
    purpose,
    identifier: answer.card_no ?? '',
    mode: 'regular',
    amount,
    scope: options.scope ?? 'cash',
  };
  if (!answer.transaction_id) {
    const undone = await cancelIssuedReceipt(receipt);
    return undone
      ? { ok: false, message: '현금영수증 응답 정보가 부족해 주문을 중단하고 발행 건을 자동 취소했습니다. 다시 시도해 주세요.' }
      : { ok: false, unresolved: true, message: '현금영수증 응답 정보가 부족하고 자동 취소도 완료되지 않았습니다.' };
  }
  return { ok: true, receipt };
}

/** Cancels an issued cash receipt, two tries; true when the terminal confirmed it. */
export async function cancelIssuedReceipt(receipt: CashReceiptRecord): Promise<boolean> {
  for (let attempt = 1; attempt <= 2; attempt++) {
    try {
      const answer = await cancelCashReceipt(receipt.approval_no, receipt.transaction_date, receipt.amount, {
        reason: '1',
        purpose: receipt.purpose,
        identifier: receipt.identifier,
        mode: 'regular',
      });
      if (answer.success) return true;
      console.warn('[POS] cash-receipt auto-cancel failed', answer.message);
    } catch (failure) {
      console.warn('[POS] cash-receipt auto-cancel exception', failure);
    }
  }
  return false;
}
