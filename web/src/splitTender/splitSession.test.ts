import { describe, expect, it, vi } from 'vitest';
import type { PaymentResult } from '../native/types';
import type { CreateOrderResult } from '../ordering/checkout';
import type { CashReceiptRecord } from '../payment/saleOrder';
import { PAYMENT_NOT_COMPLETED, PAYMENT_NOT_COMPLETED_RETURN_CASH } from '../rules/simplePay';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import { splitJournal } from './splitDeps';
import { withSplitPayments } from './splitReceipt';
import { CHECK_AMOUNT, ORDER_SAVE_UNCONFIRMED, SplitSession, WAIT_FOR_LINE, type SplitTerminal } from './splitSession';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';
const SENT = new Date(2026, 11, 17, 10, 30, 0).getTime();
const two = (n: number) => String(n).padStart(2, '0');
const localDate = (at: Date) =>
  `${two(at.getFullYear() % 100)}${two(at.getMonth() + 1)}${two(at.getDate())}${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;

let approvals = 0;
const approval = (amount: number, changes: Partial<PaymentResult> = {}, raw: Record<string, string> = {}): PaymentResult => {
  approvals += 1;
  return {
    success: true,
    error_code: null,
    approval_no: `3087${approvals}`,
    transaction_id: `T${approvals}`,
    transaction_date: localDate(new Date(SENT + 2000)),
    card_name: '신한카드',
    card_no: '536148******7788',
    message: '정상승인',
    easy_pay_brand: null,
    raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: String(amount), ...raw },
    ...changes,
  };
};
const failure = (code: string, message: string): PaymentResult => ({
  success: false,
  error_code: code,
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  card_name: null,
  card_no: null,
  message,
  easy_pay_brand: null,
  raw_response: null,
});

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

function setUp({
  total = 30_000,
  answers = [] as PaymentResult[],
  order = { success: true, orderNumber: 'A-12' } as CreateOrderResult,
  cancels = true,
  startupChecking = false,
  shell = true,
  storeId = 'store-1' as string | null,
  rpc = null as Rpc | null,
  giftUndone = null as boolean | null,
  receiptAnswer = ((amount: number, purpose: '00' | '01') => ({
    ok: true,
    receipt: { approval_no: '731200451', transaction_id: 'CR1', transaction_date: '261217103000', purpose, identifier: '010****5678', mode: 'regular', amount, scope: 'cash' },
  })) as (amount: number, purpose: '00' | '01') => { ok: true; receipt: CashReceiptRecord } | { ok: false; message: string; unresolved?: boolean },
} = {}) {
  const journal = installFakeTerminalJournal();
  const queue = [...answers];
  const terminal: SplitTerminal = {
    isDesktopShell: () => shell,
    preflight: async () => ({ needsUserAction: false, summary: '' }),
    requestCardPayment: vi.fn(async () => queue.shift()!),
    resendLastTransaction: vi.fn(async () => failure('', '직전거래 없음')),
    cancel: vi.fn(async () => cancels),
    recordEvidence: vi.fn(),
    now: () => SENT,
    sleep: async () => undefined,
  };
  const createOrder = vi.fn(async (_cardInfo: Record<string, unknown>) => order);
  const openDrawer = vi.fn(async () => null);
  const prepaid = rpc ? { userId: 'member-1', storeId: 'store-1', balance: 8_000, rpc, proofs: { p_device_id: 'pos-1' }, onAccountGone: vi.fn() } : null;
  const cashReceipts = {
    issue: vi.fn(async (amount: number, purpose: '00' | '01') => receiptAnswer(amount, purpose)),
    cancel: vi.fn(async () => true),
  };
  const undoGift = vi.fn(async () => giftUndone ?? true);
  const lineStarts: Array<[number, string]> = [];
  const noteApproval = vi.fn();
  const session = new SplitSession(
    {
      journal: splitJournal,
      terminal,
      noteApproval,
      createOrder,
      openDrawer,
      prepaid,
      cashReceipts,
      ...(giftUndone === null ? {} : { undoGift }),
      storeId,
      recoveryInProgress: () => startupChecking,
      onLineStart: (amount, label) => void lineStarts.push([amount, label]),
    },
    { clientOrderId: ORDER, fingerprint: 'mixed-f', total },
  );
  const archived = () => {
    const archive = journal.read('split-purchase-archive') as { entries: Array<{ reason: string; entry: { state: string; lines: unknown[] } }> } | null;
    return archive?.entries ?? [];
  };
  /** The record left live for the automatic recovery, as it stands. */
  const held = () => journal.read('split-purchase') as { state: string; reason?: string; lines: Array<Record<string, unknown>> } | null;
  return { session, terminal, createOrder, openDrawer, journal, archived, held, cashReceipts, undoGift, lineStarts, noteApproval };
}

describe('beginning a split sale', () => {
  it.each<[string, Parameters<typeof setUp>[0], string | null]>([
    ['while the opening checks earlier records', { startupChecking: true }, 'SPLIT_PURCHASE_WAL_RECOVERY_IN_PROGRESS'],
    ['outside the desktop program', { shell: false }, 'SPLIT_PURCHASE_WAL_NATIVE_PROTECTION_REQUIRED'],
    ['without a paired store', { storeId: null }, 'SPLIT_PURCHASE_WAL_STORE_CONTEXT_REQUIRED'],
    ['with all three', {}, null],
  ])('%s', async (_name, facts, code) => {
    const { session, journal } = setUp(facts);
    expect(await session.begin()).toBe(code && `복합결제 복구 원장을 준비하지 못했습니다 (${code}).`);
    expect(journal.read('split-purchase') === null).toBe(code !== null);
  });

  it('tells the customer display of a line only once its amount passed the checks', async () => {
    const { session, lineStarts } = setUp({ total: 10_000, answers: [approval(4_000)] });
    await session.begin();
    await session.payByCard(20_000);
    await session.payByCash(0);
    expect(lineStarts).toEqual([]);
    await session.payByCard(4_000);
    await session.payByCash(6_000);
    expect(lineStarts).toEqual([
      [4_000, '신용카드'],
      [6_000, '현금'],
    ]);
  });
});

describe('a split sale', () => {
  it('pays card 10,000 then cash 20,000 as one order with both lines, and clears its record', async () => {
    const { session, createOrder, openDrawer, journal } = setUp({ answers: [approval(10_000)] });
    expect(await session.begin()).toBeNull();
    await session.payByCard(10_000);
    expect(session.getView()).toMatchObject({ paid: 10_000, remaining: 20_000, ended: null });
    await session.payByCash(20_000);
    expect(createOrder).toHaveBeenCalledTimes(1);
    const cardInfo = createOrder.mock.calls[0]![0];
    expect(cardInfo).toMatchObject({
      split_total: 30_000,
      split_paid_total: 30_000,
      split_wal: { client_order_id: ORDER, fingerprint: 'mixed-f' },
      split_payments: [
        { method: 'card', amount: 10_000, kicc_terminal: { payment_method: 'credit', requested_amount: 10_000 } },
        { method: 'cash', amount: 20_000, cash_received: 20_000 },
      ],
    });
    expect(session.getView().ended).toMatchObject({ kind: 'created' });
    expect(openDrawer).toHaveBeenCalledTimes(1);
    expect(journal.read('split-purchase')).toBeNull();
  });

  it.each([
    [
      'card + cash: the card is cancelled, the cash must be handed back and the record stays for the recovery',
      [approval(10_000)],
      (s: SplitSession) => s.payByCash(20_000),
      1,
      { kind: 'failed', message: PAYMENT_NOT_COMPLETED_RETURN_CASH, retry: false, recovery: '품절:PHYSICAL_CASH_RETURN_REQUIRES_CONFIRMATION' },
      { state: 'manual_review', reason: 'PHYSICAL_CASH_RETURN_REQUIRES_CONFIRMATION', lines: [{ method: 'card', compensationCompleted: true }, { method: 'cash' }] },
    ],
    [
      'card + card: both are cancelled and the record cleared',
      [approval(10_000), approval(20_000)],
      (s: SplitSession) => s.payByCard(20_000),
      2,
      { kind: 'failed', message: '품절 결제는 자동 취소했습니다.', retry: true },
      null,
    ],
  ])('when the order is refused, %s', async (_, answers, second, cancels, ended, kept) => {
    const { session, terminal, archived, held } = setUp({ answers, order: { success: false, error: '품절' } });
    await session.begin();
    await session.payByCard(10_000);
    await second(session);
    expect(terminal.cancel).toHaveBeenCalledTimes(cancels);
    expect(session.getView().ended).toEqual(ended);
    if (kept) expect(held()).toMatchObject(kept);
    else expect(held()).toBeNull();
    expect(archived()).toEqual([]);
  });

  it('holds the record for the recovery when the second card answer cannot be settled, giving nothing back itself', async () => {
    const { session, terminal, archived, held } = setUp({ answers: [approval(10_000), failure('TERMINAL_CHECKOUT_TIMEOUT', '결제 결과를 확인하지 못했습니다.')] });
    await session.begin();
    await session.payByCard(10_000);
    await session.payByCard(20_000);
    // The recovery cancels the first card once, and reports it when it cannot.
    expect(terminal.cancel).not.toHaveBeenCalled();
    // The cashier reads the checkout message; what happened is in the record and the log.
    expect(session.getView().ended).toEqual({
      kind: 'failed',
      message: PAYMENT_NOT_COMPLETED,
      retry: false,
      recovery: 'SPLIT_PURCHASE_UNRESOLVED:TERMINAL_APPROVAL_RESULT_AMBIGUOUS',
    });
    expect(held()).toMatchObject({ state: 'manual_review', reason: 'TERMINAL_APPROVAL_RESULT_AMBIGUOUS', lines: [{ method: 'card', amount: 10_000 }] });
    expect(held()!.lines[0]).not.toHaveProperty('compensationCompleted');
    expect(archived()).toEqual([]);
  });

  it('keeps an order nobody can confirm for headquarters without cancelling anything', async () => {
    const { session, terminal, held } = setUp({ answers: [approval(10_000)], order: { success: false, commitAmbiguous: true } });
    await session.begin();
    await session.payByCard(10_000);
    await session.payByCash(20_000);
    expect(terminal.cancel).not.toHaveBeenCalled();
    expect(session.getView().ended).toEqual({
      kind: 'failed',
      message: ORDER_SAVE_UNCONFIRMED,
      retry: false,
      ambiguous: true,
      recovery: 'SPLIT_PURCHASE_UNRESOLVED:ORDER_COMMIT_RESULT_AMBIGUOUS',
    });
    expect(held()).toMatchObject({ state: 'manual_review', reason: 'ORDER_COMMIT_RESULT_AMBIGUOUS' });
  });

  it('hands an approval whose echoed amount differs from the line to the recovery, never to the order', async () => {
    const answer = approval(10_000, {}, { RQ07: '11000' });
    const { session, terminal, createOrder, noteApproval } = setUp({ answers: [answer] });
    await session.begin();
    await session.payByCard(10_000);
    expect(noteApproval).toHaveBeenCalledWith({ result: answer, amount: 10_000, method: 'credit' });
    expect(terminal.cancel).not.toHaveBeenCalled();
    expect(session.getView().ended).toMatchObject({ kind: 'failed', retry: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:SPLIT_APPROVAL_REJECTED_AT_COMMIT' });
    expect(createOrder).not.toHaveBeenCalled();
  });

  it('goes on after a definite decline, and a cancel then gives back the paid card', async () => {
    const { session, terminal, journal } = setUp({ answers: [approval(10_000), failure('8326', '한도초과')] });
    await session.begin();
    await session.payByCard(10_000);
    await session.payByCard(20_000);
    expect(session.getView()).toMatchObject({ message: '한도초과', paid: 10_000, ended: null });
    expect(journal.read('split-purchase')).not.toHaveProperty('pendingEffect');
    expect(await session.cancel()).toBeNull();
    expect(terminal.cancel).toHaveBeenCalledTimes(1);
    expect(session.getView().ended).toEqual({ kind: 'cancelled' });
    expect(journal.read('split-purchase')).toBeNull();
  });

  it.each([
    ['above the remaining amount', 30_001],
    ['of nothing', 0],
  ])('refuses a line %s before any request', async (_, amount) => {
    const { session, terminal } = setUp();
    await session.begin();
    await session.payByCard(amount);
    expect(session.getView().message).toBe(CHECK_AMOUNT);
    expect(terminal.requestCardPayment).not.toHaveBeenCalled();
  });

  it('refuses to cancel while a line is in flight', async () => {
    let answer!: (result: PaymentResult) => void;
    const { session, terminal } = setUp();
    terminal.requestCardPayment = () => new Promise((resolve) => (answer = resolve));
    await session.begin();
    const paying = session.payByCard(10_000);
    await vi.waitFor(() => expect(answer).toBeDefined());
    expect(await session.cancel()).toBe(WAIT_FOR_LINE);
    answer(approval(10_000));
    await paying;
    expect(session.getView().paid).toBe(10_000);
  });
});

describe('a simple-pay line', () => {
  it('is announced before it is sent and becomes an "easy" line', async () => {
    const { session, journal } = setUp({ total: 10_000 });
    await session.begin();
    const generation = session.beginSimplePayLine(4_000)!;
    await session.simplePayCallbacks().onBeforeDispatch();
    expect(journal.read('split-purchase')).toMatchObject({ pendingEffect: { kind: 'terminal', method: 'easy', amount: 4_000 } });
    await session.acceptSimplePayLine(approval(4_000, { easy_pay_brand: 'KAKAOPAY' }), generation, 4_000);
    expect(session.getView()).toMatchObject({ paid: 4_000, busy: false });
    expect(journal.read('split-purchase')).toMatchObject({ lines: [{ method: 'easy', label: '간편결제', cardInfo: { kicc_terminal: { payment_method: 'easy' } } }] });
  });

  it('cancels an Onnuri gift card approval and stays open for another tender', async () => {
    const { session, terminal } = setUp({ total: 10_000 });
    await session.begin();
    const generation = session.beginSimplePayLine(4_000)!;
    await session.simplePayCallbacks().onBeforeDispatch();
    await session.acceptSimplePayLine(approval(4_000, { card_name: '온누리상품권' }), generation, 4_000);
    expect(terminal.cancel).toHaveBeenCalledWith(expect.objectContaining({ paymentMethod: 'easy' }));
    expect(session.getView()).toMatchObject({ paid: 0, ended: null, message: expect.stringContaining('자동 취소했습니다') });
  });

  it('ends the sale for the recovery when the simple-pay dialog could not settle it', async () => {
    const { session, terminal, held } = setUp({ answers: [approval(6_000)], total: 10_000 });
    await session.begin();
    await session.payByCard(6_000);
    session.beginSimplePayLine(4_000);
    await session.simplePayCallbacks().onBeforeDispatch();
    await session.blockSimplePayLine('간편결제 응답 없음');
    expect(terminal.cancel).not.toHaveBeenCalled();
    expect(session.getView().ended).toEqual({ kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:SIMPLE_PAY_LINE_BLOCKED' });
    expect(held()).toMatchObject({ state: 'manual_review', pendingEffect: { kind: 'terminal', method: 'easy' } });
  });
});

describe('the sale receipt of a split sale', () => {
  it('lists every line and the approval of each card line', () => {
    const receipt: Record<string, unknown> = { payments: [{ label: '기프티콘', amount: 1000 }, { label: '복합결제', amount: 30_000 }], payment_details: ['스탬프 적립: +1개 (누적 3/10)'] };
    withSplitPayments(receipt, {
      split_payments: [
        { method: 'card', label: '신용카드', amount: 10_000, kicc_terminal: { approval_no: '30871925' } },
        { method: 'cash', label: '현금', amount: 20_000, cash_received: 20_000 },
      ],
    });
    expect(receipt).toEqual({
      payments: [
        { label: '기프티콘', amount: 1000 },
        { label: '신용카드', amount: 10_000 },
        { label: '현금', amount: 20_000 },
      ],
      payment_details: ['─ 복합결제 승인내역 ─', '신용카드 10,000원 승인번호 30871925', '스탬프 적립: +1개 (누적 3/10)'],
    });
  });
});

describe('a store-prepaid line', () => {
  const prepaidRpc = () => {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const rpc = vi.fn(async (name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === 'pos_use_store_prepaid') {
        return { data: { success: true, transaction_id: '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e', used_amount: args.p_amount, new_balance: 3_000 }, error: null };
      }
      if (name === 'pos_link_store_prepaid_use') return { data: { success: true, linked: true }, error: null };
      return { data: { success: true, delta: args.p_delta }, error: null };
    });
    return { rpc, calls };
  };

  it('shows the checkout message when the debit answer cannot be read, and holds the record', async () => {
    const rpc = vi.fn(async () => ({ data: { success: true }, error: null }));
    const { session, held } = setUp({ total: 10_000, rpc });
    await session.begin();
    await session.payByStorePrepaid(5_000);
    const ended = session.getView().ended!;
    expect(ended).toMatchObject({ kind: 'failed', retry: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS' });
    // The cashier reads the checkout message, no code.
    expect(ended.kind === 'failed' && ended.message).toBe(PAYMENT_NOT_COMPLETED);
    expect(held()).toMatchObject({ state: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS' });
  });

  it('refuses more than the usable balance before any request', async () => {
    const { rpc, calls } = prepaidRpc();
    const { session } = setUp({ total: 10_000, rpc });
    await session.begin();
    await session.payByStorePrepaid(9_000);
    expect(session.getView().message).toBe('선입금 잔액이 부족합니다. (사용 가능 8000원)');
    expect(calls).toEqual([]);
  });

  it('is debited, linked to the order, and restored when the order is refused', async () => {
    const made = prepaidRpc();
    const sale = setUp({ total: 10_000, rpc: made.rpc, order: { success: true, orderId: 'order-1', orderNumber: 'A-1' } });
    await sale.session.begin();
    await sale.session.payByStorePrepaid(5_000);
    expect(sale.session.getView()).toMatchObject({ paid: 5_000, prepaidUsable: 3_000 });
    // The debit is keyed by the journal effect that announced it, so that a resend answers the first debit.
    const effectId = sale.session.getView().lines[0]!.walEffect!.effectId;
    expect(made.calls[0]![1]).toMatchObject({ p_request_id: effectId, p_amount: 5_000 });
    await sale.session.payByCash(5_000);
    expect(made.calls.map(([name]) => name)).toEqual(['pos_use_store_prepaid', 'pos_link_store_prepaid_use']);
    // The order keeps the balance around the debit with the line.
    expect(sale.createOrder.mock.calls[0]![0].split_payments).toEqual([
      expect.objectContaining({ method: 'store_prepaid', amount: 5_000, store_prepaid_balance_before: 8_000, store_prepaid_balance_after: 3_000 }),
      expect.objectContaining({ method: 'cash', store_prepaid_balance_before: null, store_prepaid_balance_after: null }),
    ]);
    expect(made.calls[1]![1]).toMatchObject({ p_txn_id: '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e', p_order_id: 'order-1', p_store_id: 'store-1', p_device_id: 'pos-1' });
    expect(sale.journal.read('split-purchase')).toBeNull();

    const refused = prepaidRpc();
    const failed = setUp({ total: 10_000, rpc: refused.rpc, answers: [approval(5_000)], order: { success: false, error: '품절' } });
    await failed.session.begin();
    await failed.session.payByStorePrepaid(5_000);
    await failed.session.payByCard(5_000);
    expect(refused.calls.at(-1)).toEqual(['pos_adjust_store_prepaid', expect.objectContaining({ p_delta: 5_000, p_reason: 'POS 복합결제 선입금 취소 자동 환원' })]);
    expect(failed.terminal.cancel).toHaveBeenCalledTimes(1);
    expect(failed.session.getView().ended).toEqual({ kind: 'failed', message: '품절 결제는 자동 취소했습니다.', retry: true });
  });
});

describe('a cash line with a cash receipt', () => {
  it('keeps the receipt with the line, and cancels it when the order is refused', async () => {
    const { session, journal, cashReceipts, terminal } = setUp({ total: 10_000, answers: [approval(6_000)], order: { success: false, error: '품절' } });
    await session.begin();
    await session.payByCash(4_000, '01');
    expect(journal.read('split-purchase')).toMatchObject({
      lines: [{ method: 'cash', cardInfo: { cash_receipts: [{ approval_no: '731200451', purpose: '01', amount: 4_000 }] } }],
    });
    expect(JSON.stringify(journal.read('split-purchase'))).not.toContain('5678');
    await session.payByCard(6_000);
    expect(terminal.cancel).toHaveBeenCalledTimes(1);
    expect(cashReceipts.cancel).toHaveBeenCalledWith(expect.objectContaining({ approval_no: '731200451', amount: 4_000, purpose: '01' }));
    expect(session.getView().ended).toEqual({
      kind: 'failed',
      message: PAYMENT_NOT_COMPLETED_RETURN_CASH,
      retry: false,
      recovery: '품절:PHYSICAL_CASH_RETURN_REQUIRES_CONFIRMATION',
    });
  });

  it('gives the order the receipts of every cash line, without their identifiers', async () => {
    const { session, createOrder } = setUp({ total: 10_000 });
    await session.begin();
    await session.payByCash(4_000, '01');
    await session.payByCash(6_000);
    const cardInfo = createOrder.mock.calls[0]![0];
    expect(cardInfo.cash_receipts).toEqual([
      { approval_no: '731200451', transaction_id: 'CR1', transaction_date: '261217103000', purpose: '01', mode: 'regular', amount: 4_000, scope: 'cash' },
    ]);
    expect(cardInfo.cash_receipt).toEqual({ approval_no: '731200451', transaction_id: 'CR1', transaction_date: '261217103000', purpose: '01', mode: 'regular' });
    expect(JSON.stringify(cardInfo)).not.toContain('5678');
  });

  it('ends the sale for headquarters when the receipt outcome is unknown', async () => {
    const { session, held } = setUp({ total: 10_000, receiptAnswer: () => ({ ok: false, unresolved: true, message: '현금영수증 승인 결과가 모호합니다 (응답 없음).' }) });
    await session.begin();
    await session.payByCash(4_000, '00');
    expect(session.getView().ended).toEqual({ kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:CASH_RECEIPT_RESULT_AMBIGUOUS' });
    expect(held()).toMatchObject({ state: 'manual_review', reason: 'CASH_RECEIPT_RESULT_AMBIGUOUS', pendingEffect: { kind: 'cash_receipt' } });
  });
});

describe('a gift voucher in a split sale', () => {
  const voucher = { couponNum: '912345678901', compCode: 'C01', couponType: '02' };
  const deducted = { redemption: { ...voucher, amount: 5_000 }, brandAuthCode: 'B1', originalAuthCode: 'O1', resultCode: '0000', balanceAfter: 0 };
  const redeemed = async (session: SplitSession) => {
    const gift = session.giftHooks();
    const effectId = await gift.announce({ kind: 'gift_redemption', amount: 5_000, request: voucher });
    await gift.resolve(effectId, { giftRedemption: deducted });
  };

  it('is announced before the deduction and kept with its result', async () => {
    const { session, journal } = setUp({ giftUndone: true });
    await session.begin();
    const gift = session.giftHooks();
    const effectId = await gift.announce({ kind: 'gift_redemption', amount: 5_000, request: voucher });
    // A voucher larger than the rest of the sale still fits: it is not a line.
    expect(journal.read('split-purchase')).toMatchObject({ pendingEffect: { effectId, kind: 'gift_redemption', amount: 5_000 } });
    await gift.resolve(effectId, { giftRedemption: deducted });
    const record = journal.read('split-purchase') as Record<string, unknown>;
    expect(record.pendingEffect ?? null).toBeNull();
    expect(record.giftRedemption).toMatchObject({ redemption: { couponNum: '912345678901', amount: 5_000 } });
  });

  it.each([
    ['order refused after card + card: lines and voucher given back, record cleared', true, 'order', { kind: 'failed', retry: true }, 1, null],
    ['cancelled before any line: the voucher goes back and the record is cleared', true, 'cancel', { kind: 'cancelled' }, 1, null],
    [
      'cancelled, the voucher cannot be given back: the record stays for the recovery',
      false,
      'cancel',
      { kind: 'failed', retry: false, recovery: 'SPLIT_USER_CANCEL_COMPENSATION_INCOMPLETE' },
      1,
      'USER_CANCEL_COMPENSATION_INCOMPLETE',
    ],
  ] as const)('%s', async (_name, giftUndone, how, ended, undos, kept) => {
    const { session, held, archived, undoGift, terminal } = setUp({
      total: 3_000,
      giftUndone,
      answers: [approval(1_000), approval(2_000)],
      order: { success: false, error: '재고 부족' } as CreateOrderResult,
    });
    await session.begin();
    await redeemed(session);
    if (how === 'order') {
      await session.payByCard(1_000);
      await session.payByCard(2_000);
      expect(terminal.cancel).toHaveBeenCalledTimes(2);
    } else {
      await session.cancel();
    }
    expect(session.getView().ended).toMatchObject(ended);
    expect(undoGift).toHaveBeenCalledTimes(undos);
    expect(archived()).toEqual([]);
    expect(held()?.reason ?? null).toBe(kept);
  });

  it.each([
    ['nothing announced: the record is dropped', async () => undefined, false],
    ['the deduction still open: the record stays for its own settling', async (session: SplitSession) => void (await session.giftHooks().announce({ kind: 'gift_redemption', amount: 5_000, request: voucher })), true],
    ['a deduction kept: the record stays', redeemed, true],
  ])('a split sale that ends at the voucher, %s', async (_name, before, kept) => {
    const { session, journal } = setUp();
    await session.begin();
    await before(session);
    await session.abandon();
    expect(journal.read('split-purchase') !== null).toBe(kept);
  });

  it('a record holding only the voucher goes to review when the voucher is held', async () => {
    const { session, journal, archived } = setUp();
    await session.begin();
    const gift = session.giftHooks();
    await gift.announce({ kind: 'gift_redemption', amount: 5_000, request: voucher });
    await gift.releaseGiftOnly('GIFT_REDEMPTION_RESULT_AMBIGUOUS');
    expect(archived()).toMatchObject([{ entry: { state: 'manual_review', lines: [] } }]);
    expect(journal.read('split-purchase')).toBeNull();
  });
});
