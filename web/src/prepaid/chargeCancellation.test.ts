import { describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import {
  cancellationMessage,
  cancelStorePrepaidCharge,
  chargeRefundReceipt,
  type CancelChargeArgs,
  type ChargeToCancel,
} from './chargeCancellation';
import { readStrictPrepaidPage } from './pageReader';
import { chargeCountsAsSales } from './salesStart';

const CHARGED_AT = '2026-12-16T15:30:00Z'; // 2026-12-17 00:30:00 in Korea
const REFUNDED_AT = '2026-12-17T01:02:03Z';

const charge = (extra: Partial<ChargeToCancel> = {}): ChargeToCancel => ({
  id: 'c0ffee00-1111-4000-8000-000000000001',
  amount: 30_000,
  paymentMethod: 'card',
  customerName: '한결물산',
  customerNumber: '20240815',
  chargedAt: CHARGED_AT,
  countsAsSales: true,
  approvalNo: '71000001',
  ...extra,
});

const cardResult = (success: boolean, extra: Partial<PaymentResult> = {}): PaymentResult => ({
  success,
  error_code: success ? null : 'EASYCARD_DECLINED',
  approval_no: success ? ' 99000001 ' : null,
  transaction_id: null,
  card_name: null,
  card_no: null,
  message: success ? null : ' 거절됨 ',
  transaction_date: null,
  easy_pay_brand: null,
  raw_response: null,
  ...extra,
});

function setup(answer: unknown, extra: Partial<CancelChargeArgs> = {}) {
  const printed: Array<Record<string, unknown>> = [];
  const cancelCard = vi.fn(async () => cardResult(true));
  const callProcedure = vi.fn(async (name: string) => {
    if (name === 'pos_cancel_store_prepaid_charge') return { data: answer, error: null };
    return {
      data: { success: true, rows: [{ id: 'rev-1', reverses_transaction_id: charge().id, created_at: REFUNDED_AT }], has_more: false },
      error: null,
    };
  });
  const args: CancelChargeArgs = {
    charge: charge(),
    store: { name: '미렐룬드 커피 시범점', posNo: '01', billNo: '000003', cashierName: '이서연' },
    credentials: {
      storeId: 's', chargeTransactionId: charge().id, deviceOrderToken: 'd', operatorToken: 'o', deviceId: 'i', staffId: 'f',
      reason: 'POS 매장 선결제 내역에서 선불 충전 취소',
    },
    callProcedure,
    printReceipt: async (data) => {
      printed.push(data);
      return true;
    },
    cancelCard,
    ...extra,
  };
  return { args, printed, cancelCard, callProcedure };
}

const ACCEPTED = { success: true, idempotent: false, reversal_transaction_id: 'rev-1', new_balance: 50_000 };

describe('cancelling a charge', () => {
  it('cancels a card charge at the terminal with the Korean approval date and prints the refund receipt', async () => {
    const { args, printed, cancelCard } = setup(ACCEPTED);
    const result = await cancelStorePrepaidCharge(args);
    expect(cancelCard).toHaveBeenCalledWith('71000001', '', '261217', 30_000, 'credit');
    expect(result).toMatchObject({
      receiptPrinted: true,
      cancellationCompleted: true,
      idempotent: false,
      reversalTransactionId: 'rev-1',
      refundedAt: '2026-12-17T01:02:03.000Z',
      balanceAfterRefund: 50_000,
      cardCancel: { status: 'cancelled', originalApprovalNo: '71000001', cancelApprovalNo: '99000001' },
    });
    expect(printed[0]).toMatchObject({
      order_number: '충전환불-c0ffee00',
      payment_method: '환불 (신용카드)',
      receipt_kind: 'refund',
      printed_at: '2026-12-17 10:02:03',
      vat: 2_727,
      payments: [{ label: '신용카드 환불', amount: 30_000 }],
      payment_details: [
        '원충전 일시: 2026-12-17 00:30:00',
        '원결제수단: 신용카드',
        '환불 일시: 2026-12-17 10:02:03',
        '환불 금액: 30,000원',
        '환불 후 잔액: 50,000원',
        '선결제 고객: 한결물산 (고객번호 ****0815)',
        '카드 승인취소 완료 (원승인 71000001) / 취소승인 99000001',
      ],
    });
    expect(cancellationMessage('한결물산', result)).toEqual({
      text: '한결물산의 충전을 취소하고 환불 영수증을 출력했습니다. 카드 승인취소 완료 (원승인 71000001) / 취소승인 99000001',
      isError: false,
    });
  });

  it.each([
    ['cash', charge({ paymentMethod: 'cash', approvalNo: null }), ACCEPTED, 'not_attempted', null],
    ['card without approval', charge({ approvalNo: null }), ACCEPTED, 'missing_approval', '카드 승인취소 미완료 - 단말기 또는 카드사에서 직접 취소해 주세요.'],
    ['easy pay', charge({ paymentMethod: 'easy' }), ACCEPTED, 'not_attempted', null],
    ['transfer', charge({ paymentMethod: 'transfer', approvalNo: null }), ACCEPTED, 'not_attempted', null],
    ['already cancelled', charge(), { ...ACCEPTED, idempotent: true }, 'not_attempted', null],
  ])('%s: card outcome %s', async (_case, target, answer, status, note) => {
    const { args, printed, cancelCard } = setup(answer, { charge: target });
    const result = await cancelStorePrepaidCharge(args);
    expect(result.cardCancel.status).toBe(status);
    if (status !== 'cancelled') expect(cancelCard).not.toHaveBeenCalled();
    const details = printed[0]?.payment_details as string[];
    expect(details.at(-1)).toBe(note ?? '선결제 고객: 한결물산 (고객번호 ****0815)');
    expect(cancellationMessage('한결물산', result).isError).toBe(status === 'missing_approval');
    if (answer.idempotent) expect(printed[0]).toMatchObject({ receipt_kind: 'reprint', payment_details: expect.arrayContaining(['[ 환불영수증 재출력 ]']) });
  });

  it('reports a refused terminal cancellation and an unknown balance, the cancellation still completed', async () => {
    const { args } = setup({ ...ACCEPTED, new_balance: -1 });
    args.cancelCard = async () => cardResult(false);
    const result = await cancelStorePrepaidCharge(args);
    expect(result.balanceAfterRefund).toBeNull();
    expect(cancellationMessage('한결물산', result)).toEqual({
      text:
        '한결물산의 충전을 취소하고 환불 영수증을 출력했습니다. 카드 승인취소 미완료 (원승인 71000001) - 단말기 또는 카드사에서 직접 취소해 주세요. (거절됨)' +
        ' 환불 후 잔액을 확인하지 못했습니다. 회원의 선불 잔액을 별도로 확인해 주세요.',
      isError: true,
    });
  });

  it.each([
    [{ success: false, error: 'INSUFFICIENT_BALANCE_FOR_CHARGE_CANCELLATION' }, '현재 선불 잔액이 충전액보다 적어 취소할 수 없습니다.'],
    [{ success: false, error: 'REFUND_PERMISSION_REQUIRED' }, '충전 취소에 실패했습니다. (REFUND_PERMISSION_REQUIRED)'],
    [null, '충전 취소에 실패했습니다. (UNKNOWN_ERROR)'],
  ])('fails on a refusal %j', async (answer, message) => {
    const { args, cancelCard } = setup(answer);
    await expect(cancelStorePrepaidCharge(args)).rejects.toThrow(message);
    expect(cancelCard).not.toHaveBeenCalled();
  });

  it('marks the receipt unprinted when the refund row cannot be found', async () => {
    const { args, callProcedure } = setup(ACCEPTED);
    callProcedure.mockImplementation(async (name: string) =>
      name === 'pos_cancel_store_prepaid_charge' ? { data: ACCEPTED, error: null } : { data: { success: true, rows: [], has_more: false }, error: null },
    );
    const result = await cancelStorePrepaidCharge(args);
    expect(result).toMatchObject({ receiptPrinted: false, cancellationCompleted: true, refundedAt: null });
    expect(result.printError?.message).toBe('충전은 취소됐지만 환불 영수증 출력에 실패했습니다.');
    expect((result.printError?.cause as Error).message).toBe('이미 취소된 충전의 원 환불 정보를 찾지 못했습니다.');
  });

  it('prints no VAT for a charge made before the prepaid sales start', () => {
    const start = Date.parse('2026-12-17T00:00:00+09:00');
    const before = chargeCountsAsSales('2026-12-16T14:59:59Z', start);
    const receipt = chargeRefundReceipt({
      chargeId: 'abc', amount: 1_000, paymentMethod: 'cash', customerName: ' ', customerNumber: '123', chargedAt: CHARGED_AT,
      refundedAt: REFUNDED_AT, balanceAfter: null, countsAsSales: before, reprint: false, note: null, store: { name: '' },
    });
    expect([before, chargeCountsAsSales(CHARGED_AT, start), chargeCountsAsSales(CHARGED_AT, null)]).toEqual([false, true, false]);
    expect(receipt).not.toHaveProperty('vat');
    expect(receipt.payment_details).toContain('환불 후 잔액: 확인 불가');
    expect(receipt.payment_details).toContain('선결제 고객: 이름 미상 (고객번호 123)');
    const base = { chargeId: 'a', paymentMethod: null, customerName: null, customerNumber: null, chargedAt: CHARGED_AT, refundedAt: REFUNDED_AT, countsAsSales: false, reprint: false, note: null, store: { name: '' } };
    expect(() => chargeRefundReceipt({ ...base, amount: 0, balanceAfter: 1 })).toThrow('환불 금액은(는) 0보다 큰 정수여야 합니다.');
    expect(() => chargeRefundReceipt({ ...base, amount: 1, balanceAfter: -1 })).toThrow('환불 후 잔액은(는) 0 이상의 정수여야 합니다.');
    expect(() => chargeRefundReceipt({ ...base, amount: 1, balanceAfter: 1, chargedAt: 'x' })).toThrow('원충전 일시이(가) 올바른 일시가 아닙니다.');
  });
});

describe('the strict page reader', () => {
  it.each([
    [undefined, 2, { rows: [], hasMore: false }],
    [[{ id: 'a' }, { id: 'b' }], 2, { rows: [{ id: 'a' }, { id: 'b' }], hasMore: true }],
    [[{ id: 'a' }], 2, { rows: [{ id: 'a' }], hasMore: false }],
    [{ rows: [{ id: 'a' }], has_more: true }, 2, { rows: [{ id: 'a' }], hasMore: true }],
    [{ rows: [{ id: 'a' }, { id: 'b' }] }, 2, { rows: [{ id: 'a' }, { id: 'b' }], hasMore: true }],
  ])('reads %j', (answer, size, page) => expect(readStrictPrepaidPage(answer, size)).toEqual(page));

  it.each([
    [[], 0, 'PREPAID_HISTORY_PAGE_SIZE_INVALID'],
    [[], 1.5, 'PREPAID_HISTORY_PAGE_SIZE_INVALID'],
    ['rows', 500, 'PREPAID_HISTORY_RESPONSE_INVALID'],
    [{ success: false, error: ' DENIED ' }, 500, 'DENIED'],
    [{ success: false }, 500, 'PREPAID_HISTORY_RPC_REJECTED'],
    [{ success: true, rows: {} }, 500, 'PREPAID_HISTORY_ROWS_INVALID'],
  ])('refuses %j with page size %s', (answer, size, code) => {
    expect(() => readStrictPrepaidPage(answer, size)).toThrow(code);
  });
});
