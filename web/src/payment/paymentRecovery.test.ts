import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PurchaseRecord } from '../journals/purchaseJournal';
import type { SplitRecord } from '../journals/splitJournal';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { PaymentResult } from '../native/types';
import {
  CASH_RETURN_MESSAGE,
  createPaymentRecovery,
  DEFAULT_CHECKOUT_MESSAGE,
  STARTUP_UNSETTLED_MESSAGE,
  ORDER_SAVE_UNCONFIRMED,
  type PaymentRecoveryDeps,
  type SaleFacts,
  type ServerOrderCheck,
} from './paymentRecovery';
import type { CashReceiptRecord } from './saleOrder';

const NOW = Date.parse('2026-12-17T01:00:00.000Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

const approvalResult: PaymentResult = {
  success: true,
  error_code: null,
  approval_no: '40871925',
  transaction_id: '261217071925',
  transaction_date: '261217103000',
  card_name: '신한카드',
  card_no: '536148******7788',
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: { RQ07: '2,800' },
} as unknown as PaymentResult;

const purchase = (changes: Partial<PurchaseRecord> = {}): PurchaseRecord => ({
  version: 1,
  operationId: 'op-purchase',
  clientOrderId: '11111111-1111-4111-8111-111111111111',
  fingerprint: 'fnv1a32:00000000:1',
  state: 'committing',
  method: 'card',
  amount: 2800,
  dispatchedAt: ago(120),
  updatedAt: ago(90),
  approval: { approval_no: '40871925', transaction_id: '261217071925', transaction_date: '261217103000' },
  commitPayload: { paymentMethod: 'card', total: 2800, cardInfo: { kicc_terminal: { approval_no: '40871925', payment_method: 'credit' } } },
  ...changes,
});

const receipt: CashReceiptRecord = {
  approval_no: '731200451',
  transaction_id: '261217000451',
  transaction_date: '261217103000',
  purpose: '00',
  identifier: '01012345678',
  mode: 'regular',
  amount: 2800,
  scope: 'cash',
};

/** In-memory journals, terminal and server around one recovery machine. */
function setUp(options: {
  purchase?: PurchaseRecord | null;
  split?: SplitRecord | null;
  storePrepaid?: StorePrepaidRecord | null;
  gift?: { operationId: string; state: string } | null;
  cancels?: boolean[];
  server?: ServerOrderCheck;
  offline?: unknown[];
  sessionValid?: boolean;
  archiveFails?: boolean;
  archiveHangs?: boolean;
  /** The terminal never answers the recovery's cancellations. */
  cancelHangs?: boolean;
  emergencyLogWorks?: boolean;
  sale?: Partial<SaleFacts>;
} = {}) {
  const live: Record<string, { operationId: string } | null> = {
    purchase: options.purchase ?? null,
    split: options.split ?? null,
    storePrepaid: options.storePrepaid ?? null,
    gift: options.gift ?? null,
  };
  const archived: Array<{ reason: string; record: Record<string, unknown> }> = [];
  const events: string[] = [];
  const cancelled: string[] = [];
  const emergency: unknown[] = [];
  const resets: Array<string | null> = [];
  const cancels = [...(options.cancels ?? [true])];
  const sale: SaleFacts = {
    total: 2800,
    method: 'card',
    clientOrderId: '22222222-2222-4222-8222-222222222222',
    orderId: null,
    staffId: 'staff-1',
    lastTerminalResult: null,
    cashReceipts: [],
    splitLines: [],
    ...options.sale,
  };
  const slot = (name: string) => ({
    load: async () => live[name] as never,
    archiveAndClear: async (record: { operationId: string }, reason: string) => {
      if (options.archiveFails) throw new Error('ARCHIVE_WRITE_FAILED');
      events.push(`archived:${record.operationId}`);
      archived.push({ reason, record: record as Record<string, unknown> });
      live[name] = null;
    },
    clear: async () => {
      live[name] = null;
      return true;
    },
    update: async (record: { operationId: string }, changes: object) => {
      live[name] = { ...record, ...changes };
      return live[name] as never;
    },
  });
  const deps: PaymentRecoveryDeps = {
    purchase: slot('purchase'),
    split: slot('split'),
    storePrepaid: slot('storePrepaid'),
    gift: slot('gift'),
    archivePurchase: async (entry, reason) => {
      if (options.archiveHangs) await new Promise(() => undefined);
      if (options.archiveFails) throw new Error('ARCHIVE_WRITE_FAILED');
      archived.push({ reason, record: entry as Record<string, unknown> });
    },
    cancelApproval: async (target) => {
      cancelled.push(`D4:${target.approvalNo}:${target.amount}`);
      if (options.cancelHangs) await new Promise(() => undefined);
      return cancels.shift() ?? false;
    },
    cancelCashReceipt: async (cashReceipt) => {
      cancelled.push(`CR:${cashReceipt.approval_no}`);
      return cancels.shift() ?? false;
    },
    readServerOrder: async () => options.server ?? 'none',
    offlineOrders: () => options.offline ?? [],
    storeId: () => 'store-1',
    operatorSessionValid: () => options.sessionValid ?? true,
    isDesktopShell: () => true,
    sale: () => sale,
    adoptClientOrderId: (id) => {
      sale.clientOrderId = id;
    },
    forgetCashReceipt: (gone) => {
      sale.cashReceipts = sale.cashReceipts.filter((kept) => kept !== gone);
    },
    recordEvent: (state) => events.push(state),
    recordStranded: async (target, detail, clientOrderId) => {
      events.push(`stranded:${target.approvalNo}:${detail}:${clientOrderId}`);
    },
    forgetStranded: async () => undefined,
    openCashDrawer: async () => events.push('drawer'),
    appendEmergencyLog: (entry) => {
      if (options.emergencyLogWorks === false) return false;
      emergency.push(entry);
      return true;
    },
    onDeferralStart: () => events.push('generation'),
    onReset: (message) => resets.push(message),
    onChange: () => undefined,
    now: () => NOW,
    sleep: async () => undefined,
    uuid: () => 'block-1',
  };
  const recovery = createPaymentRecovery(deps);
  return { recovery, live, archived, events, cancelled, emergency, resets, sale };
}

afterEach(() => vi.useRealTimers());

describe('a refused or unproven sale at the counter', () => {
  it.each([
    { name: 'cancelled at once', cancels: [true], d4: 1, state: 'auto_compensation_terminal_cancelled' },
    { name: 'cancelled on the second try', cancels: [false, true], d4: 2, state: 'auto_compensation_terminal_cancelled' },
    { name: 'never cancelled', cancels: [false, false], d4: 2, state: 'auto_compensation_terminal_cancel_failed' },
  ])('cancels each approval seen once and archives the record for headquarters: $name', async ({ cancels, d4, state }) => {
    const { recovery, live, archived, events, cancelled, resets } = setUp({ purchase: purchase({ state: 'manual_review' }), cancels });
    recovery.noteApproval(approvalResult, 2800, 'credit');
    recovery.noteApproval(approvalResult, 2800, 'credit');
    recovery.setCheckoutMessage('주문 생성 실패 단말 자동 취소가 완료되지 않았습니다.');
    recovery.enterAutoRecovery('주문 생성 실패 단말 자동 취소가 완료되지 않았습니다.');
    expect(recovery.blocksRetry()).toBe(true);
    await recovery.deferCheckoutToHq();
    expect(cancelled).toEqual(Array(d4).fill('D4:40871925:2800'));
    expect(events).toContain(state);
    // What the terminal would not cancel is kept for headquarters with the sale it belongs to.
    expect(events.includes('stranded:40871925:AUTO_COMPENSATION:22222222-2222-4222-8222-222222222222')).toBe(state.endsWith('failed'));
    expect(events.slice(0, 2)).toEqual(['generation', 'checkout_deferred_to_hq']);
    expect(archived).toEqual([{ reason: 'POS_AUTO_DEFERRED_RECONCILIATION:staff-1', record: expect.objectContaining({ operationId: 'op-purchase' }) }]);
    expect(live.purchase).toBeNull();
    expect(resets).toEqual(['주문 생성 실패 단말 자동 취소가 완료되지 않았습니다.']);
    expect(recovery.blocksRetry()).toBe(false);
  });

  it('never compensates an ambiguous order attempt: the record goes to headquarters as it is', async () => {
    const { recovery, archived, cancelled, resets } = setUp({ purchase: purchase() });
    recovery.noteApproval(approvalResult, 2800, 'credit');
    recovery.markOrderAmbiguous();
    recovery.markOutcomeUnconfirmed('ORDER_COMMIT_RESULT_AMBIGUOUS:x');
    expect(recovery.marks().checkoutMessage).toBe(ORDER_SAVE_UNCONFIRMED);
    await recovery.deferCheckoutToHq();
    expect(cancelled).toEqual([]);
    expect(archived).toHaveLength(1);
    expect(resets).toEqual([ORDER_SAVE_UNCONFIRMED]);
  });

  it('cancels issued cash receipts and asks for the cash back when a split cash line was paid', async () => {
    const { recovery, cancelled, events, resets, sale } = setUp({
      cancels: [true],
      sale: { cashReceipts: [receipt], splitLines: [{ method: 'cash', amount: 1000 }] },
    });
    recovery.markOutcomeUnconfirmed('SPLIT_FAILED');
    await recovery.deferCheckoutToHq();
    expect(cancelled).toEqual(['CR:731200451']);
    expect(sale.cashReceipts).toEqual([]);
    expect(events).toEqual(expect.arrayContaining(['auto_compensation_cash_receipt_cancelled', 'drawer']));
    expect(resets).toEqual([CASH_RETURN_MESSAGE]);
  });

  it('archives a payment-block record when no journal record is live', async () => {
    const { recovery, archived } = setUp({ sale: { lastTerminalResult: approvalResult, cashReceipts: [receipt] } });
    recovery.markOutcomeUnconfirmed('TERMINAL_CHECKOUT_TIMEOUT');
    await recovery.deferCheckoutToHq();
    expect(archived[0]!.record).toMatchObject({
      operationId: 'block-1',
      kind: 'pos-session-payment-block',
      amount: 2800,
      message: 'TERMINAL_CHECKOUT_TIMEOUT',
      terminalApproval: { approvalNo: '40871925', transactionId: '261217071925', transactionDate: '261217103000', errorCode: null },
    });
    expect(JSON.stringify(archived[0]!.record)).not.toContain('01012345678');
  });

  it('keeps the voucher redemption it could not give back in the payment-block record, and archives a live gift record', async () => {
    const redemption = { couponNum: '912345678901', amount: 2800, brandAuthCode: 'B1' };
    const blocked = setUp({ sale: { method: 'card', giftRedemption: redemption } });
    blocked.recovery.markOutcomeUnconfirmed('GIFT_UNDO_INCOMPLETE');
    await blocked.recovery.deferCheckoutToHq();
    expect(blocked.archived[0]!.record).toMatchObject({ kind: 'pos-session-payment-block', pendingGifticonCompensation: redemption, pendingStorePrepaidCompensation: null });

    const withGift = setUp({ gift: { operationId: 'op-gift', state: 'redeemed' } });
    withGift.recovery.markOutcomeUnconfirmed('GIFT_UNDO_INCOMPLETE');
    await withGift.recovery.deferCheckoutToHq();
    expect(withGift.archived.map((entry) => entry.record.operationId)).toEqual(['op-gift']);
    expect(withGift.live.gift).toBeNull();
  });

  it.each([
    { logged: true, cleared: true },
    { logged: false, cleared: false },
  ])('falls back to the emergency log when the archive fails, clearing only what it holds (logged: $logged)', async ({ logged, cleared }) => {
    const { recovery, live, emergency } = setUp({ purchase: purchase(), archiveFails: true, emergencyLogWorks: logged });
    recovery.markOutcomeUnconfirmed('X');
    await recovery.deferCheckoutToHq();
    expect(live.purchase === null).toBe(cleared);
    if (logged) expect(emergency).toEqual([expect.objectContaining({ operationIds: ['op-purchase'], entries: { purchase: expect.anything() } })]);
  });

  it('waits for the flows in flight and a committed order stops every compensation', async () => {
    const { recovery, cancelled, archived } = setUp({ purchase: purchase() });
    recovery.noteApproval(approvalResult, 2800, 'credit');
    recovery.markOutcomeUnconfirmed('X');
    recovery.check(true);
    expect(recovery.marks().deferring).toBe(false);
    recovery.markOrderCommitted();
    recovery.check(false);
    expect(recovery.marks().deferring).toBe(false);
    expect(recovery.enterAutoRecovery('LATE')).toBe('');
    await vi.waitFor(() => expect(archived).toEqual([expect.objectContaining({ reason: 'POST_COMMIT_AUTO_ARCHIVED' })]));
    expect(cancelled).toEqual([]);
  });

  it('keeps an approval whose cancellation outlives the limit as stranded before its split record is archived', async () => {
    vi.useFakeTimers();
    const held = {
      operationId: 'op-split',
      clientOrderId: '33333333-3333-4333-8333-333333333333',
      state: 'manual_review',
      reason: 'TERMINAL_APPROVAL_RESULT_AMBIGUOUS',
      lines: [{ id: 'effect:e1', method: 'card', amount: 10_000, cardInfo: { kicc_terminal: { approval_no: '30871', transaction_id: 'T1', transaction_date: '261217103002', payment_method: 'credit' } } }],
    } as unknown as SplitRecord;
    const { recovery, events, cancelled } = setUp({ split: held, cancelHangs: true });
    recovery.enterAutoRecovery('SPLIT_PURCHASE_UNRESOLVED:TERMINAL_APPROVAL_RESULT_AMBIGUOUS');
    const deferral = recovery.deferCheckoutToHq();
    await vi.advanceTimersByTimeAsync(25_000);
    await deferral;
    expect(cancelled).toEqual(['D4:30871:10000']);
    const stranded = events.indexOf('stranded:30871:AUTO_COMPENSATION:33333333-3333-4333-8333-333333333333');
    expect(stranded).toBeGreaterThan(-1);
    expect(events.indexOf('archived:op-split')).toBeGreaterThan(stranded);
  });

  it('releases the counter 1.5 s after the deferral starts even when the archive hangs', async () => {
    vi.useFakeTimers();
    const { recovery, resets } = setUp({ archiveHangs: true });
    recovery.markOutcomeUnconfirmed('X');
    recovery.check(false);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(resets).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(resets).toEqual([DEFAULT_CHECKOUT_MESSAGE]);
  });
});

describe('a single simple pay that could not be settled', () => {
  it.each([
    ['after the outcome was marked unconfirmed', (recovery: ReturnType<typeof setUp>['recovery']) => recovery.markOutcomeUnconfirmed('SIMPLE_PAY_BLOCKED:x')],
    ['after an automatic recovery was entered', (recovery: ReturnType<typeof setUp>['recovery']) => void recovery.enterAutoRecovery('EASY_APPROVAL_REJECTED_AT_COMMIT')],
  ])('is only a warning %s: no deferral, no hand-over, the retry offered', async (_name, mark) => {
    const { recovery, archived, cancelled, resets } = setUp({ sale: { method: 'easy' } });
    mark(recovery);
    expect(recovery.blocksRetry()).toBe(true);
    recovery.showSimplePayWarning('SIMPLE_PAY_UNCONFIRMED:x');
    recovery.check(false);
    expect(recovery.marks()).toMatchObject({ unconfirmed: false, recovery: null, deferring: false, detail: 'SIMPLE_PAY_UNCONFIRMED:x' });
    expect(recovery.blocksRetry()).toBe(false);
    expect(recovery.reopen()).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([archived, cancelled, resets]).toEqual([[], [], []]);
  });
});

describe('records found when the dialog opens', () => {
  it.each([
    { name: 'orderless, idle 90 s', record: purchase(), server: 'none' as const, d4: true },
    { name: 'order on the server', record: purchase(), server: 'found' as const, d4: false },
    { name: 'server not read', record: purchase(), server: 'unchecked' as const, d4: false },
    { name: 'idle only 30 s', record: purchase({ updatedAt: ago(30) }), server: 'none' as const, d4: false },
    { name: 'session expired', record: purchase(), server: 'none' as const, sessionValid: false, d4: false },
    {
      name: 'in the offline queue',
      record: purchase(),
      server: 'none' as const,
      offline: [{ id: '11111111-1111-4111-8111-111111111111', params: { storeId: 'store-1', total: 2800, paymentMethod: 'card' } }],
      d4: false,
    },
    {
      name: 'with a cash receipt in its order',
      record: purchase({ commitPayload: { cardInfo: { cash_receipt: { approval_no: '1' } } } }),
      server: 'none' as const,
      d4: false,
    },
    { name: 'sent but never answered', record: purchase({ state: 'dispatching', approval: undefined, commitPayload: undefined }), server: 'none' as const, d4: false },
  ])('cancels only an approval proven orderless and idle for a minute, and archives the record: $name', async ({ record, server, offline, sessionValid, d4 }) => {
    const { recovery, archived, cancelled, resets, sale } = setUp({ purchase: record, server, offline, sessionValid });
    await recovery.startupCheck(() => true);
    expect(sale.clientOrderId).toBe(record.clientOrderId);
    expect(recovery.marks().recovery).not.toBeNull();
    recovery.check(false);
    // What was not cancelled is on headquarters' list, and the cashier is told before charging again.
    await vi.waitFor(() => expect(resets).toEqual([d4 || server === 'found' ? null : STARTUP_UNSETTLED_MESSAGE]));
    expect(cancelled).toEqual(d4 ? ['D4:40871925:2800'] : []);
    expect(archived).toHaveLength(1);
    expect(archived[0]!.record).toMatchObject({
      state: 'manual_review',
      reason: d4
        ? 'RECOVERY_TERMINAL_CANCELLATION_CONFIRMED'
        : record.state === 'dispatching'
          ? 'STARTUP_DISPATCH_REQUIRES_MANUAL_RECONCILIATION'
          : 'STARTUP_PARENT_CONTEXT_NOT_DURABLY_BOUND:committing',
    });
  });

  it('releases a legacy simple-pay record without a deferral', async () => {
    const { recovery, archived } = setUp({ purchase: purchase({ method: 'easy' }) });
    await recovery.startupCheck(() => true);
    expect(archived).toEqual([expect.objectContaining({ reason: 'STARTUP_RELEASED_LEGACY_SIMPLE_PAY' })]);
    expect(recovery.marks().recovery).toBeNull();
  });

  it('quarantines a store-prepaid record and leaves the purchase record unread', async () => {
    const prepaid = { operationId: 'op-prepaid', clientOrderId: '33333333-3333-4333-8333-333333333333', state: 'committing' } as StorePrepaidRecord;
    const { recovery, live, sale } = setUp({ storePrepaid: prepaid, purchase: purchase() });
    await recovery.startupCheck(() => true);
    expect(live.storePrepaid).toMatchObject({ state: 'manual_review', reason: 'STARTUP_REQUIRES_MANUAL_RECONCILIATION:committing' });
    expect(live.purchase).toMatchObject({ state: 'committing' });
    expect(sale.clientOrderId).toBe(prepaid.clientOrderId);
    expect(recovery.marks().detail).toBe('STARTUP_STORE_PREPAID_PURCHASE_PENDING:op-prepaid');
  });
});

describe('undoing side effects of a refused order', () => {
  it.each([
    { cancels: [true], undone: true },
    { cancels: [false, false], undone: false },
  ])('cancels issued cash receipts, two tries, and enters recovery when one is left ($undone)', async ({ cancels, undone }) => {
    const { recovery, cancelled } = setUp({ cancels, sale: { cashReceipts: [receipt] } });
    expect(await recovery.compensateSideEffects()).toBe(undone);
    expect(cancelled).toHaveLength(cancels.length);
    expect(recovery.marks().recovery !== null).toBe(!undone);
  });
});

describe('before the stamp question is asked again', () => {
  it.each([
    { cancels: [true], left: true },
    { cancels: [false, true], left: true },
    { cancels: [false, false], left: false },
  ])('cancels the approvals that never became an order: $cancels', async ({ cancels, left }) => {
    const { recovery, cancelled } = setUp({ cancels });
    recovery.noteApproval(approvalResult, 2800, 'credit');
    expect(await recovery.cancelPendingApprovals()).toBe(left);
    expect(cancelled).toHaveLength(cancels.length);
    expect(recovery.approvalsSeen()).toHaveLength(left ? 0 : 1);
  });
});

describe('approvals already ordered or cancelled', () => {
  it('are no longer cancelled by the recovery and stay known across openings, for their amount only', async () => {
    const { recovery, cancelled } = setUp();
    const target = { approvalNo: '40871925', transactionId: '261217071925', transactionDate: '261217103000', amount: 2800, paymentMethod: 'credit' as const };
    recovery.noteApproval(approvalResult, 2800, 'credit');
    recovery.markApprovalSettled(target);
    expect(await recovery.cancelPendingApprovals()).toBe(true);
    expect(cancelled).toEqual([]);
    recovery.reopen();
    expect(recovery.isApprovalSettled(target)).toBe(true);
    expect(recovery.isApprovalSettled({ ...target, amount: 2900 })).toBe(false);
  });
});
