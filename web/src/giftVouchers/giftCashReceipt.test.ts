import { describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import type { CashReceiptRecord } from '../payment/saleOrder';
import { issueCashReceipt } from '../payment/cashReceiptIssue';
import { GIFT_RECEIPT_SHELL_ONLY, issueGiftCashReceipt, takesGiftCashReceipt, type GiftReceiptDeps } from './giftCashReceipt';

const terminal = vi.hoisted(() => ({ requestCashReceipt: vi.fn(), cancelCashReceipt: vi.fn() }));
vi.mock('../native/terminal', () => terminal);

const voucher = { couponNum: '912345678901', compCode: 'C01', couponType: '02', amount: 5000, couponName: '모바일 금액권', balanceBefore: 10000 };
const receipt: CashReceiptRecord = {
  approval_no: '731200451',
  transaction_id: 'CR1',
  transaction_date: '261217103000',
  purpose: '01',
  identifier: '010****5678',
  mode: 'regular',
  amount: 5000,
  scope: 'gifticon_exchange',
};

describe('the cash receipt of a voucher', () => {
  it.each([
    ['exchange voucher', '00', 4500, true],
    ['amount voucher', '02', 5000, true],
    ['amount voucher of another kind', '03', 1, true],
    ['discount voucher', '01', 5000, false],
    ['a voucher that paid nothing', '02', 0, false],
  ])('%s (type %s, %i won) takes one: %s', (_name, couponType, amount, takes) => {
    expect(takesGiftCashReceipt({ ...voucher, couponType, amount })).toBe(takes);
  });

  type Answer = Awaited<ReturnType<GiftReceiptDeps['issue']>>;
  it.each([
    ['issued: resolved with the receipt, without its identifier', { ok: true, receipt } as Answer, true, { kind: 'issued', receipt }, [{ giftCashReceipt: { approval_no: '731200451', transaction_id: 'CR1', transaction_date: '261217103000', purpose: '01', mode: 'regular', amount: 5000, scope: 'gifticon_exchange', coupon_type: '02' } }]],
    ['declined at the terminal: the sale goes on without it', { ok: false, skipped: true, message: '' } as Answer, true, { kind: 'skipped' }, [{}]],
    ['refused: nothing to give back but the voucher', { ok: false, message: '거절' } as Answer, true, { kind: 'failed', message: '거절', unresolved: false }, [{}]],
    ['unknown outcome: the effect stays open for review', { ok: false, unresolved: true, message: '모호' } as Answer, true, { kind: 'failed', message: '모호', unresolved: true }, []],
    ['issued but not recorded: kept to be cancelled', { ok: true, receipt } as Answer, false, { kind: 'failed', unresolved: true, receipt }, [{ giftCashReceipt: expect.anything() }]],
  ])('in a split sale, %s', async (_name, answer, resolves, outcome, resolved) => {
    const issue = vi.fn(async () => answer);
    const announce = vi.fn(async () => 'effect-1');
    const resolve = vi.fn(async (_effectId: string, _changes: { giftCashReceipt?: Record<string, unknown> }) => {
      if (!resolves) throw new Error('disk full');
    });
    const result = await issueGiftCashReceipt(voucher, '01', { isDesktopShell: () => true, issue }, { announce, resolve });
    expect(result).toMatchObject(outcome);
    expect(announce).toHaveBeenCalledWith({
      kind: 'cash_receipt',
      method: 'cash',
      amount: 5000,
      request: { purpose: '01', couponType: '02', cashReceiptScope: 'gifticon_exchange' },
    });
    expect(issue).toHaveBeenCalledWith(5000, '01', { scope: 'gifticon_exchange', skipAllowed: true });
    expect(resolve.mock.calls.map(([, changes]) => changes)).toEqual(resolved);
  });

  it('is refused outside the desktop shell before anything is asked', async () => {
    const issue = vi.fn();
    const announce = vi.fn();
    const result = await issueGiftCashReceipt(voucher, '00', { isDesktopShell: () => false, issue }, { announce, resolve: vi.fn() });
    expect(result).toEqual({ kind: 'failed', message: GIFT_RECEIPT_SHELL_ONLY, unresolved: false });
    expect(issue).not.toHaveBeenCalled();
    expect(announce).not.toHaveBeenCalled();
  });
});

describe('a cash receipt the customer may decline', () => {
  const refusal = (code: Partial<PaymentResult>): PaymentResult => ({ success: false, message: '발행 취소', raw_response: { SUC: ' 01 ' }, ...code }) as PaymentResult;
  it.each([
    ['declined where allowed', refusal({}), true, { ok: false, skipped: true }],
    ['declined, told by the error code', refusal({ raw_response: { SUC: '' }, error_code: '01' }), true, { ok: false, skipped: true }],
    ['declined where a receipt is required', refusal({}), false, { ok: false, message: '발행 취소' }],
    ['another refusal', refusal({ raw_response: { SUC: '99' } }), true, { ok: false, message: '발행 취소' }],
  ])('%s', async (_name, answer, skipAllowed, expected) => {
    terminal.requestCashReceipt.mockResolvedValueOnce(answer);
    const result = await issueCashReceipt(5000, '00', { scope: 'gifticon_exchange', skipAllowed });
    expect(result).toMatchObject(expected);
    if (!skipAllowed) expect(result).not.toHaveProperty('skipped');
  });
});
