import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import { LiveRecords, paymentBlockRecord, type RecordDeps } from './paymentRecoveryRecords';
import { approvalResult, memoryJournal, NOW, testPurchase, testSale, testSplit } from './paymentRecoveryTestkit';
import type { CashReceiptRecord } from './saleOrder';

const receipt: CashReceiptRecord = { approval_no: 'CR1', transaction_id: 'CRT1', transaction_date: '261217103000', purpose: '00', identifier: '01012345678', mode: 'regular', amount: 2800, scope: 'cash' };

describe('the payment-block record', () => {
  it('names the sale, its last terminal answer and what was not given back, without the receipt identifier', () => {
    const sale = testSale({ lastTerminalResult: { ...approvalResult(), error_code: ' ' }, cashReceipts: [receipt], giftRedemption: { couponNum: '9123' } });
    const record = paymentBlockRecord(sale, 'x'.repeat(3000), 'REASON', 'block-1', NOW);
    expect(record).toMatchObject({
      operationId: 'block-1',
      createdAt: new Date(NOW).toISOString(),
      amount: 2800,
      terminalApproval: { approvalNo: '40871925', transactionId: 'T40871925', errorCode: null },
      pendingGifticonCompensation: { couponNum: '9123' },
      reason: 'REASON',
    });
    expect(record.message).toHaveLength(2048);
    expect(record.pendingCashReceipts).toEqual([{ ...receipt, identifier: undefined }].map(({ identifier: _gone, ...kept }) => kept));
    expect(paymentBlockRecord(testSale(), null, 'REASON', 'block-1', NOW)).toMatchObject({ message: 'POS payment session blocked', terminalApproval: null });
  });
});

function recordsWorld(options: { archiveFails?: boolean; logged?: boolean } = {}) {
  const events: string[] = [];
  const fail = options.archiveFails ? (['archive'] as const) : ([] as const);
  const purchase = memoryJournal(testPurchase(), events, [...fail]);
  const split = memoryJournal(testSplit([]), events, [...fail]);
  const storePrepaid = memoryJournal<StorePrepaidRecord>(null, events);
  const logs: unknown[] = [];
  const deps: RecordDeps = {
    purchase,
    split,
    storePrepaid,
    archivePurchase: async (entry, reason) => void events.push(`archived:${entry.operationId}:${reason}`),
    appendEmergencyLog: (entry) => {
      logs.push(entry);
      return options.logged ?? true;
    },
    sale: () => testSale(),
    recordEvent: (state) => events.push(state),
    now: () => NOW,
    uuid: () => 'block-1',
  };
  return { records: new LiveRecords(deps), events, logs, purchase, split };
}

describe('handing the live records to headquarters', () => {
  it('archives each live record with the reason', async () => {
    const { records, events } = recordsWorld();
    await records.archiveEverything('DEFERRED', () => 'why');
    expect(events).toEqual(['archived:op-purchase:DEFERRED', 'archived:op-split:DEFERRED']);
  });

  it.each([
    ['clears them once the emergency log reads back with them', true, ['cleared:op-purchase', 'cleared:op-split']],
    ['keeps them live when the emergency log does not', false, []],
  ])('when the archive fails, %s', async (_name, logged, cleared) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { records, events, logs } = recordsWorld({ archiveFails: true, logged });
    await records.archiveEverything('DEFERRED', () => 'why');
    expect(logs).toEqual([expect.objectContaining({ reason: 'DEFERRED', detail: 'why', operationIds: ['op-purchase', 'op-split'] })]);
    expect(events).toEqual(cleared);
  });

  it('releases the live records before a new sale, clearing what it cannot archive, and names the purchase sale', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { records, events, purchase, split } = recordsWorld({ archiveFails: true });
    expect(await records.releaseStale()).toEqual({ purchaseClientOrderId: testPurchase().clientOrderId });
    expect(events).toEqual(['cleared:op-purchase', 'cleared:op-split']);
    expect([purchase.record, split.record]).toEqual([null, null]);
  });

  it('archives every live record after an order committed anyway', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { records, events } = recordsWorld();
    records.archiveAfterCommit('LATE');
    await vi.waitFor(() => expect(events).toEqual(['post_commit_recovery_archived', 'archived:op-purchase:POST_COMMIT_AUTO_ARCHIVED', 'archived:op-split:POST_COMMIT_AUTO_ARCHIVED']));
  });
});
