// A split sale held for review goes to the payment dialog's automatic
// recovery: these tests run the split session and the recovery machine
// together on the journals (the native journal faked), as the dialog wires
// them.
import { describe, expect, it, vi } from 'vitest';
import { clearPurchaseWal, loadPurchaseWal, updatePurchaseWal } from '../journals/purchaseJournal';
import {
  archiveAndClearPurchaseWal,
  archivePurchaseWal,
  forgetStrandedApproval,
  listPaymentRecoveryCandidates,
  recordStrandedApproval,
  type RecoveryCandidate,
} from '../journals/recoveryArchive';
import { archiveAndClearSplitWal, clearSplitWal, loadSplitWal, updateSplitWal, type SplitRecord } from '../journals/splitJournal';
import { archiveAndClearStorePrepaidWal, clearStorePrepaidWal, loadStorePrepaidWal, updateStorePrepaidWal } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import { createPaymentRecovery, CASH_RETURN_MESSAGE, DEFAULT_CHECKOUT_MESSAGE } from '../payment/paymentRecovery';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { splitJournal } from './splitDeps';
import { restoreSplitPrepaidLine, SplitSession, type SplitPrepaid, type SplitTerminal } from './splitSession';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';
const SENT = new Date(2026, 11, 17, 10, 30, 0).getTime();

const approval = (approvalNo: string, amount: number): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: approvalNo,
  transaction_id: `T${approvalNo}`,
  transaction_date: '261217103002',
  card_name: '신한카드',
  card_no: '536148******7788',
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: String(amount) },
});
const unanswered: PaymentResult = {
  success: false,
  error_code: 'TERMINAL_CHECKOUT_TIMEOUT',
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  card_name: null,
  card_no: null,
  message: '결제 결과를 확인하지 못했습니다.',
  easy_pay_brand: null,
  raw_response: null,
};

/** A split sale of 30,000 and the recovery machine of its dialog; `cancels` are the terminal's answers to the recovery's cancellations. */
function setUp(answers: PaymentResult[], cancels: boolean[]) {
  const journal = installFakeTerminalJournal();
  const queue = [...answers];
  const terminal: SplitTerminal = {
    isDesktopShell: () => true,
    preflight: async () => ({ needsUserAction: false, summary: '' }),
    requestCardPayment: async () => queue.shift()!,
    resendLastTransaction: async () => unanswered,
    cancel: vi.fn(async () => true),
    recordEvidence: () => undefined,
    now: () => SENT,
    sleep: async () => undefined,
  };
  const rpcCalls: Array<[string, Record<string, unknown>]> = [];
  const prepaid: SplitPrepaid = {
    userId: 'member-1',
    storeId: 'store-1',
    balance: 8_000,
    proofs: { p_device_id: 'pos-1' },
    onAccountGone: () => undefined,
    rpc: async (name, args) => {
      rpcCalls.push([name, args]);
      if (name === 'pos_use_store_prepaid') return { data: { success: true, transaction_id: '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e', used_amount: args.p_amount, new_balance: 3_000 }, error: null };
      return { data: { success: true, delta: args.p_delta }, error: null };
    },
  };
  const cancelled: string[] = [];
  const answersToCancel = [...cancels];
  const drawer = vi.fn(async () => undefined);
  const resets: Array<string | null> = [];
  /** What headquarters would be told at the moment the split record is let go of. */
  let reportedWhenCleared: RecoveryCandidate[] | null = null;
  const sale = { total: 30_000, method: 'mixed', clientOrderId: ORDER, orderId: null, staffId: 'staff-1', lastTerminalResult: null, cashReceipts: [], splitLines: [] };
  const recovery = createPaymentRecovery({
    purchase: { load: loadPurchaseWal, archiveAndClear: archiveAndClearPurchaseWal, clear: clearPurchaseWal, update: updatePurchaseWal },
    split: {
      load: loadSplitWal,
      archiveAndClear: async (record: SplitRecord, reason: string) => {
        reportedWhenCleared = await listPaymentRecoveryCandidates();
        await archiveAndClearSplitWal(record, reason);
      },
      clear: clearSplitWal,
      update: updateSplitWal,
    },
    storePrepaid: { load: loadStorePrepaidWal, archiveAndClear: archiveAndClearStorePrepaidWal, clear: clearStorePrepaidWal, update: updateStorePrepaidWal },
    archivePurchase: archivePurchaseWal,
    cancelApproval: async (target) => {
      cancelled.push(`${target.approvalNo}:${target.amount}`);
      return answersToCancel.shift() ?? false;
    },
    cancelCashReceipt: async () => true,
    restoreSplitPrepaid: (line) => restoreSplitPrepaidLine(prepaid, line),
    readServerOrder: async () => 'unchecked',
    offlineOrders: () => [],
    storeId: () => 'store-1',
    operatorSessionValid: () => true,
    isDesktopShell: () => true,
    sale: () => sale,
    adoptClientOrderId: () => undefined,
    forgetCashReceipt: () => undefined,
    recordEvent: () => undefined,
    recordStranded: (target, detail, clientOrderId) => recordStrandedApproval(target, detail, clientOrderId),
    forgetStranded: (target) => forgetStrandedApproval(target),
    openCashDrawer: drawer,
    appendEmergencyLog: () => false,
    onDeferralStart: () => undefined,
    onReset: (message) => resets.push(message),
    onChange: () => undefined,
    now: () => SENT,
    sleep: async () => undefined,
    uuid: () => 'block-1',
  });
  const session = new SplitSession(
    {
      journal: splitJournal,
      terminal,
      noteApproval: ({ result, amount, method }) => recovery.noteApproval(result, amount, method),
      createOrder: async () => ({ success: false, error: 'unused' }),
      openDrawer: async () => null,
      prepaid,
      cashReceipts: { issue: async () => ({ ok: false, message: 'unused' }), cancel: async () => true },
      storeId: 'store-1',
      recoveryInProgress: () => false,
      onLineStart: () => undefined,
    },
    { clientOrderId: ORDER, fingerprint: 'mixed-f', total: 30_000 },
  );
  /** The dialog's answer to the session's end: the recovery takes the sale, and its next check defers it. */
  const deferHeldSale = async () => {
    const ended = session.getView().ended;
    if (ended?.kind !== 'failed' || !ended.recovery) throw new Error(`the sale was not held: ${JSON.stringify(ended)}`);
    recovery.enterAutoRecovery(ended.recovery);
    recovery.setCheckoutMessage(ended.message);
    await recovery.deferCheckoutToHq();
  };
  const splitArchive = () => (journal.read('split-purchase-archive') as { entries: Array<{ entry: SplitRecord }> } | null)?.entries ?? [];
  return { session, terminal, deferHeldSale, cancelled, rpcCalls, drawer, resets, journal, splitArchive, reportedWhenCleared: () => reportedWhenCleared };
}

describe('a split sale held for review', () => {
  it('reports a card line the terminal will not cancel to headquarters with the sale, and lets go of the record only then', async () => {
    const sale = setUp([approval('30871', 10_000), unanswered], [false, false]);
    await sale.session.begin();
    await sale.session.payByCard(10_000);
    await sale.session.payByCard(20_000);
    expect(sale.journal.read('split-purchase')).toMatchObject({ state: 'manual_review', reason: 'TERMINAL_APPROVAL_RESULT_AMBIGUOUS' });

    await sale.deferHeldSale();
    // Two tries at the terminal, once for the line.
    expect(sale.cancelled).toEqual(['30871:10000', '30871:10000']);
    const stranded = expect.objectContaining({
      operationKind: 'order',
      source: 'purchase_archive',
      clientOrderId: ORDER,
      method: 'card',
      amount: 10_000,
      state: 'manual_review',
      reason: 'STRANDED_TERMINAL_APPROVAL:AUTO_COMPENSATION',
      approvalNo: '30871',
      transactionId: 'T30871',
      transactionDate: '261217103002',
    });
    expect(sale.reportedWhenCleared()).toEqual([stranded]);
    expect(await listPaymentRecoveryCandidates()).toEqual([stranded]);
    expect(sale.journal.read('split-purchase')).toBeNull();
    expect(sale.splitArchive().map(({ entry }) => entry.lines.map((line) => line.compensationCompleted ?? false))).toEqual([[false]]);
    expect(sale.resets).toEqual([DEFAULT_CHECKOUT_MESSAGE]);
  });

  it('cancels the card line once, puts the prepaid line back and asks for the cash back, reporting nothing', async () => {
    const sale = setUp([approval('30872', 10_000), unanswered], [true]);
    await sale.session.begin();
    await sale.session.payByCard(10_000);
    await sale.session.payByStorePrepaid(5_000);
    await sale.session.payByCash(5_000);
    await sale.session.payByCard(10_000);

    await sale.deferHeldSale();
    expect(sale.cancelled).toEqual(['30872:10000']);
    expect(sale.terminal.cancel).not.toHaveBeenCalled();
    expect(sale.rpcCalls.at(-1)).toEqual([
      'pos_adjust_store_prepaid',
      expect.objectContaining({ p_user_id: 'member-1', p_delta: 5_000, p_transaction_id: '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e', p_reason: 'POS 복합결제 선입금 취소 자동 환원' }),
    ]);
    expect(sale.drawer).toHaveBeenCalledTimes(1);
    expect(sale.resets).toEqual([CASH_RETURN_MESSAGE]);
    expect(await listPaymentRecoveryCandidates()).toEqual([]);
    const [archived] = sale.splitArchive();
    expect(archived!.entry.lines.map((line) => [line.method, line.compensationCompleted ?? false])).toEqual([
      ['card', true],
      ['store_prepaid', true],
      ['cash', false],
    ]);
  });
});
