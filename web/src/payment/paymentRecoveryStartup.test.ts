import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import { DISPATCH_UNANSWERED } from './paymentRecoveryCompensation';
import { checkRecordsAtStart, isSimplePayRecord, startupPurchaseReason } from './paymentRecoveryStartup';
import { cardLine, memoryJournal, testPurchase, testSplit } from './paymentRecoveryTestkit';

describe('a purchase record found at opening', () => {
  it.each<[string, Partial<PurchaseRecord>, boolean]>([
    ['a card sale', {}, false],
    ['a simple pay by method', { method: 'easy' }, true],
    ['a simple pay by its order', { commitPayload: { paymentMethod: 'easy' } }, true],
    ['a simple pay by its terminal record', { commitPayload: { cardInfo: { kicc_terminal: { payment_method: 'easy' } } } }, true],
    ['a simple pay by its brand', { approval: { approval_no: '1', transaction_id: 'T', transaction_date: 'D', easy_pay_brand: ' KAKAOPAY ' } }, true],
  ])('%s is a simple pay: %s', (_name, fields, simple) => {
    expect(isSimplePayRecord(testPurchase(fields))).toBe(simple);
  });

  it.each<[Partial<PurchaseRecord>, string]>([
    [{ state: 'dispatching' }, DISPATCH_UNANSWERED],
    [{ state: 'manual_review', reason: 'ORDER_COMMIT_RESULT_AMBIGUOUS' }, 'ORDER_COMMIT_RESULT_AMBIGUOUS'],
    [{ state: 'manual_review' }, 'STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:manual_review'],
    [{ state: 'approved' }, 'STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:approved'],
  ])('%j goes to review as %s', (fields, reason) => {
    expect(startupPurchaseReason(testPurchase(fields))).toBe(reason);
  });
});

function startWorld(records: { purchase?: PurchaseRecord | null; split?: ReturnType<typeof testSplit> | null; prepaid?: StorePrepaidRecord | null }) {
  const events: string[] = [];
  const journals = {
    purchase: memoryJournal(records.purchase ?? null, events),
    split: memoryJournal(records.split ?? null, events),
    storePrepaid: memoryJournal(records.prepaid ?? null, events),
  };
  const adopted: string[] = [];
  const told: string[] = [];
  const check = (stillCurrent = () => true) =>
    checkRecordsAtStart(
      { ...journals, adoptClientOrderId: (id) => adopted.push(id) },
      { sawActivity: (at) => told.push(`activity:${at}`), enterRecovery: (reason) => told.push(reason) },
      stillCurrent,
    );
  return { ...journals, events, adopted, told, check };
}

describe('the check of the journals at opening', () => {
  it('holds a split record for review and hands it to the recovery', async () => {
    const split = testSplit([cardLine('A', 10_000)], { reason: undefined });
    const world = startWorld({ split, purchase: testPurchase() });
    await world.check();
    expect(world.split.record).toMatchObject({ state: 'manual_review', reason: 'STARTUP_REQUIRES_MANUAL_RECONCILIATION' });
    expect(world.told).toEqual([`activity:${split.updatedAt}`, 'STARTUP_SPLIT_PURCHASE_UNRESOLVED:op-split', 'STARTUP_SPLIT_PURCHASE_PENDING:op-split']);
    expect(world.purchase.record!.state).toBe('committing');
  });

  it('releases a split record holding only a voucher and goes on to the purchase record', async () => {
    const giftOnly = testSplit([], { giftRedemption: { redemption: { couponNum: '9', compCode: 'C', couponType: 'E', amount: 5000 } } });
    const world = startWorld({ split: giftOnly, purchase: testPurchase() });
    await world.check();
    expect(world.events).toEqual(['archived:op-split:STARTUP_RELEASED_GIFT_ONLY_SPLIT_FOR_NEW_SALES']);
    expect(world.adopted).toEqual([testPurchase().clientOrderId]);
    expect(world.told.at(-1)).toBe('STARTUP_PURCHASE_PENDING:op-purchase');
    expect(world.purchase.record).toMatchObject({ state: 'manual_review', reason: 'STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:committing' });
  });

  it('tells the recovery when the purchase record cannot be held for review', async () => {
    const world = startWorld({ purchase: testPurchase() });
    world.purchase.update = async () => Promise.reject(new Error('WRITE_FAILED'));
    await world.check();
    expect(world.told.at(-1)).toBe('STARTUP_PURCHASE_QUARANTINE_FAILED:op-purchase:Error: WRITE_FAILED');
  });

  it('stops when the dialog that asked is gone', async () => {
    const world = startWorld({ split: testSplit([cardLine('A', 10_000)]) });
    await world.check(() => false);
    expect(world.told).toEqual([]);
    expect(world.split.record!.state).toBe('manual_review');
    expect(world.split.record!.reason).toBe('TERMINAL_APPROVAL_RESULT_AMBIGUOUS');
  });
});
