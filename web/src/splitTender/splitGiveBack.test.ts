import type { SplitLine } from '../journals/splitJournal';
import type { ApprovalToCancel } from '../simplePay/approvalCancel';
import { PAYMENT_NOT_COMPLETED, PAYMENT_NOT_COMPLETED_RETURN_CASH } from '../rules/simplePay';
import { SplitGiveBack } from './splitGiveBack';
import { CASH_RETURN_REVIEW } from './splitRules';
import { testLedger, testLine } from './splitTestkit';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const receiptLine = testLine('cash', 5_000, {
  id: 'effect:receipt-1',
  walEffect: { effectId: 'receipt-1', kind: 'cash_receipt', method: 'cash', requestedAmount: 5_000, startedAt: '2026-12-17T01:30:00.000Z' },
  cardInfo: { cash_receipts: [{ approval_no: 'CR-1', transaction_id: 'CRT-1', transaction_date: '261217103000', purpose: '00', mode: 'regular', amount: 5_000, scope: 'cash' }] },
});

async function giveBackWorld(lines: SplitLine[], answers: { cancels?: boolean; restores?: boolean; gift?: boolean } = {}) {
  const world = await testLedger(lines);
  const deps = {
    cancelApproval: vi.fn(async (_approval: ApprovalToCancel) => answers.cancels ?? true),
    cancelReceipt: vi.fn(async () => true),
    restorePrepaid: vi.fn(async () => answers.restores ?? true),
    undoGift: vi.fn(async () => answers.gift ?? true),
    openDrawer: vi.fn(async () => null),
  };
  const giving = new SplitGiveBack(deps, world.ledger);
  const giveBack = () => giving.giveBack(null, 'USER_CANCELLED', 'INCOMPLETE', (review) => `RECOVER:${review}`);
  return { ...world, deps, giveBack };
}

describe('giving a split sale back', () => {
  it('cancels the card, puts the prepaid line back and clears the record when all went back', async () => {
    const world = await giveBackWorld([testLine('card', 10_000), testLine('store_prepaid', 3_000)]);
    expect(await world.giveBack()).toEqual({ kind: 'cancelled' });
    expect(world.deps.cancelApproval).toHaveBeenCalledWith(expect.objectContaining({ approvalNo: 'A10000', amount: 10_000, paymentMethod: 'credit' }));
    expect(world.deps.restorePrepaid).toHaveBeenCalledWith(expect.objectContaining({ storePrepaidTransactionId: 'txn-3000' }));
    expect(world.stored()).toBeNull();
    expect(world.deps.openDrawer).not.toHaveBeenCalled();
  });

  it.each([
    ['a card the terminal will not cancel', [testLine('card', 10_000), testLine('easy', 3_000)], { cancels: false }, 'INCOMPLETE', PAYMENT_NOT_COMPLETED, [false, false]],
    ['a prepaid line not put back', [testLine('card', 10_000), testLine('store_prepaid', 3_000)], { restores: false }, 'INCOMPLETE', PAYMENT_NOT_COMPLETED, [true, false]],
    ['a voucher not given back', [testLine('card', 10_000)], { gift: false }, 'INCOMPLETE', PAYMENT_NOT_COMPLETED, [true]],
    ['cash paid, its receipt cancelled', [testLine('card', 10_000), receiptLine], {}, CASH_RETURN_REVIEW, PAYMENT_NOT_COMPLETED_RETURN_CASH, [true, false]],
  ])('holds the record for review: %s', async (_name, lines, answers, review, message, given) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const world = await giveBackWorld(lines, answers);
    expect(await world.giveBack()).toEqual({ kind: 'failed', message, retry: false, recovery: `RECOVER:${review}` });
    expect(world.stored()).toMatchObject({ state: 'manual_review', reason: review });
    expect(world.stored()!.lines.map((line) => line.compensationCompleted === true)).toEqual(given);
    expect(world.deps.openDrawer).toHaveBeenCalledTimes(review === CASH_RETURN_REVIEW ? 1 : 0);
    if (review === CASH_RETURN_REVIEW) expect(world.deps.cancelReceipt).toHaveBeenCalledWith(expect.objectContaining({ approval_no: 'CR-1' }));
  });

  it('never gives a line back twice, and clears the record once the rest went back', async () => {
    const world = await giveBackWorld([testLine('card', 10_000, { compensationCompleted: true }), testLine('store_prepaid', 3_000, { compensationCompleted: true }), testLine('card', 17_000)]);
    expect(await world.giveBack()).toEqual({ kind: 'cancelled' });
    expect(world.deps.cancelApproval.mock.calls.map(([approval]) => approval.amount)).toEqual([17_000]);
    expect(world.deps.restorePrepaid).not.toHaveBeenCalled();
    expect(world.stored()).toBeNull();
  });
});
