import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitRecord } from '../journals/splitJournal';
import type { CardApprovalEvidence } from '../rules/approvals';
import { RecoveryApprovals } from './paymentRecoveryApprovals';
import {
  CANCEL_CONFIRMED,
  compensatedSplitLines,
  DISPATCH_UNANSWERED,
  purchaseApprovalMayStand,
  RecoveryCompensation,
  splitApprovalMayStand,
  type ServerOrderCheck,
} from './paymentRecoveryCompensation';
import { ago, approvalResult, cardLine, memoryJournal, NOW, testPurchase, testSale, testSplit } from './paymentRecoveryTestkit';
import type { CashReceiptRecord } from './saleOrder';

const prepaidLine = { ...cardLine('P1', 5_000), id: 'prepaid-1', method: 'store_prepaid' as const, cardInfo: undefined, storePrepaidTransactionId: 'txn-1' };
const receipt: CashReceiptRecord = { approval_no: 'CR1', transaction_id: 'CRT1', transaction_date: '261217103000', purpose: '00', identifier: '01012345678', mode: 'regular', amount: 2800, scope: 'cash' };
const ordered = new Set(['11111111-1111-4111-8111-111111111111', '33333333-3333-4333-8333-333333333333']);

describe('what the recovery gives back, as rules', () => {
  it('marks the lines whose approval was cancelled and the prepaid lines put back', () => {
    const lines = [cardLine('A', 10_000), cardLine('B', 15_000), prepaidLine];
    const given = compensatedSplitLines(lines, new Set(['A:TA:261217103000']), new Set(['prepaid-1']));
    expect(given.map((line) => line.compensationCompleted === true)).toEqual([true, false, true]);
  });

  it.each<[string, PurchaseRecord | null, boolean]>([
    ['an approval not yet cancelled', testPurchase(), true],
    ['an approval cancelled by the recovery', testPurchase({ reason: CANCEL_CONFIRMED }), false],
    ['a dispatch never answered', testPurchase({ approval: undefined, reason: DISPATCH_UNANSWERED }), true],
    ['a record without an approval', testPurchase({ approval: undefined }), false],
    ['no record', null, false],
  ])('a purchase record: %s', (_name, purchase, stands) => {
    expect(purchaseApprovalMayStand(purchase, new Set())).toBe(stands);
    expect(purchaseApprovalMayStand(purchase, ordered)).toBe(false);
  });

  it.each<[string, SplitRecord | null, boolean]>([
    ['a card line not given back', testSplit([cardLine('A', 10_000)]), true],
    ['every card line given back', testSplit([cardLine('A', 10_000, { compensationCompleted: true }), prepaidLine]), false],
    ['no record', null, false],
  ])('a split record: %s', (_name, split, stands) => {
    expect(splitApprovalMayStand(split, new Set())).toBe(stands);
    expect(splitApprovalMayStand(split, ordered)).toBe(false);
  });
});

function compensationWorld(options: { purchase?: PurchaseRecord | null; split?: SplitRecord | null; cancels?: boolean[]; server?: ServerOrderCheck; receipts?: CashReceiptRecord[] } = {}) {
  const events: string[] = [];
  const cancels = [...(options.cancels ?? [])];
  const sale = testSale({ cashReceipts: options.receipts ?? [] });
  const purchase = memoryJournal(options.purchase ?? null, events);
  const split = memoryJournal(options.split ?? null, events);
  const approvals = new RecoveryApprovals();
  const compensation = new RecoveryCompensation(
    {
      purchase,
      split,
      cancelApproval: async (target: CardApprovalEvidence) => {
        events.push(`D4:${target.approvalNo}:${target.amount}`);
        return cancels.shift() ?? true;
      },
      cancelCashReceipt: async (cancelled) => {
        events.push(`CR:${cancelled.approval_no}`);
        return cancels.shift() ?? true;
      },
      restoreSplitPrepaid: async (line) => {
        events.push(`restored:${line.id}`);
        return true;
      },
      readServerOrder: async () => options.server ?? 'none',
      offlineOrders: () => [],
      storeId: () => 'store-1',
      operatorSessionValid: () => true,
      sale: () => sale,
      forgetCashReceipt: (gone) => {
        sale.cashReceipts = sale.cashReceipts.filter((kept) => kept !== gone);
      },
      recordEvent: (state) => events.push(state),
      recordStranded: async (target) => void events.push(`stranded:${target.approvalNo}`),
      forgetStranded: async () => undefined,
      openCashDrawer: async () => events.push('drawer'),
      now: () => NOW,
      sleep: async () => undefined,
    },
    approvals,
  );
  return { compensation, approvals, events, purchase, split, sale };
}

describe('giving back at the counter', () => {
  it("cancels the approvals seen and the held split sale's card lines once each, puts its prepaid line back and marks what went back", async () => {
    const held = testSplit([cardLine('A', 10_000), cardLine('B', 15_000, { compensationCompleted: true }), prepaidLine]);
    const world = compensationWorld({ split: held });
    world.approvals.note(approvalResult('A', { RQ07: '10000' }), 10_000, 'credit');
    world.approvals.note(approvalResult('S'), 2800, 'credit');
    expect(await world.compensation.atCheckout()).toBe(false);
    expect(world.events.filter((event) => event.startsWith('D4') || event.startsWith('restored'))).toEqual(['D4:A:10000', 'D4:S:2800', 'restored:prepaid-1']);
    expect(world.split.record!.lines.map((line) => line.compensationCompleted === true)).toEqual([true, true, true]);
    expect(world.split.record!.reason).toBe('TERMINAL_APPROVAL_RESULT_AMBIGUOUS:AUTO_TERMINAL_CANCEL');
    expect(world.approvals.list()).toEqual([]);
  });

  it('keeps an approval the terminal would not cancel for headquarters, and the record unmarked', async () => {
    const world = compensationWorld({ split: testSplit([cardLine('A', 10_000)]), cancels: [false, false] });
    await world.compensation.atCheckout();
    expect(world.events).toEqual(expect.arrayContaining(['auto_compensation_terminal_cancel_failed', 'stranded:A']));
    expect(world.split.record!.lines[0]!.compensationCompleted).toBeUndefined();
  });

  it('cancels each cash receipt once (two tries), forgetting those cancelled', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const second = { ...receipt, approval_no: 'CR2' };
    const world = compensationWorld({ receipts: [receipt, { ...receipt }, second], cancels: [true, false, false] });
    expect(await world.compensation.cancelCashReceipts(true)).toBe(false);
    expect(world.events.filter((event) => event.startsWith('CR') || event.startsWith('auto'))).toEqual([
      'CR:CR1',
      'auto_compensation_cash_receipt_cancelled',
      'CR:CR2',
      'CR:CR2',
      'auto_compensation_cash_receipt_cancel_failed',
    ]);
    expect(world.sale.cashReceipts).not.toContain(receipt);
    expect(world.sale.cashReceipts).toContain(second);
  });
});

describe('giving back records found at opening', () => {
  it.each<[string, ServerOrderCheck, string | null, boolean, boolean]>([
    ['orderless and idle', 'none', ago(90), true, false],
    ['too recent', 'none', ago(30), false, true],
    ['with an order on the server', 'found', ago(90), false, false],
    ['the server not read', 'unchecked', ago(90), false, true],
  ])('a purchase record %s', async (_name, server, lastActivity, cancelled, stands) => {
    const world = compensationWorld({ purchase: testPurchase(), server });
    expect(await world.compensation.atStartup(() => lastActivity)).toBe(stands);
    expect(world.events.includes('D4:40871925:2800')).toBe(cancelled);
    expect(world.purchase.record!.reason).toBe(cancelled ? CANCEL_CONFIRMED : undefined);
  });
});
