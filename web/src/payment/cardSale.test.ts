import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fingerprintOf } from '../journals/recordChecks';
import type { PurchaseIntent, PurchaseRecord } from '../journals/purchaseJournal';
import type { PaymentResult } from '../native/types';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import { payCard } from './cardSale';
import { createDispatchGenerations } from './dispatchGeneration';
import { advancePayment, errorMessage, initialPaymentFlow, type PaymentEvent } from './paymentFlow';
import { DEFAULT_CHECKOUT_MESSAGE } from './paymentRecovery';
import type { PaymentContext, PaymentStepKit, SaleInHand } from './saleInHand';

// What the purchase journal was asked to do, in order.
const journal = vi.hoisted(() => ({
  writes: [] as Array<{ op: string; state?: string; reason?: string; record: Record<string, unknown> }>,
  begun: null as PurchaseIntent | null,
  /** Runs once the record is begun (a test ends the session there). */
  afterBegin: null as (() => void) | null,
  /** The "approved" write fails. */
  approvedFails: false,
}));
vi.mock('../journals/purchaseJournal', () => ({
  beginPurchaseWal: async (intent: PurchaseIntent) => {
    journal.begun = intent;
    const record = { version: 1, operationId: 'op-1', state: 'dispatching', dispatchedAt: 'now', updatedAt: 'now', ...intent };
    journal.writes.push({ op: 'begin', state: 'dispatching', record });
    journal.afterBegin?.();
    return record;
  },
  updatePurchaseWal: async (record: PurchaseRecord, changes: Partial<PurchaseRecord>) => {
    if (changes.state === 'approved' && journal.approvedFails) throw new Error('TERMINAL_WAL_WRITE_FAILED: disk full');
    const next = { ...record, ...changes };
    journal.writes.push({ op: 'update', state: next.state, ...(changes.reason ? { reason: changes.reason } : {}), record: next });
    return next;
  },
  clearPurchaseWal: async () => {
    journal.writes.push({ op: 'clear', record: {} });
    return true;
  },
}));

const terminal = vi.hoisted(() => ({ answer: null as PaymentResult | null, lookups: 0, cancels: 0, requests: 0 }));
vi.mock('./cardTerminal', async (original) => ({
  ...(await original<typeof import('./cardTerminal')>()),
  cardTerminal: {
    preflight: async () => ({ needsUserAction: false, summary: '' }),
    requestCard: async () => {
      terminal.requests += 1;
      return terminal.answer;
    },
    resendLastTransaction: async () => {
      terminal.lookups += 1;
      return { success: false, error_code: 'EASYCARD_HTTP_STATUS_500', raw_response: null };
    },
    recordEvidence: () => undefined,
    now: () => Date.now(),
    sleep: async () => undefined,
  },
}));
vi.mock('../native/terminal', async (original) => ({
  ...(await original<typeof import('../native/terminal')>()),
  cancelTerminalPayment: async () => {
    terminal.cancels += 1;
    return { success: true };
  },
}));

const approval = (changes: Partial<PaymentResult> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '40871925',
  transaction_id: 'TX-1',
  transaction_date: '261217103000',
  card_name: '신한카드',
  card_no: null,
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '4,500' },
  ...changes,
});
const declined = (code: string, raw: Record<string, string> | null): PaymentResult => ({
  ...approval({ success: false, error_code: code, approval_no: null, transaction_id: null, transaction_date: null, message: '거절 사유' }),
  raw_response: raw,
});

/** A card sale of 4,500 run against fakes; answers what the cashier and the journal saw. */
async function sellByCard(answer: PaymentResult, order: CreateOrderResult, { undone = true, endAtBegin = false } = {}) {
  terminal.answer = answer;
  let flow = advancePayment(initialPaymentFlow(), { type: 'opened', deferral: null }).state;
  flow = advancePayment(flow, { type: 'tenderPressed', tender: 'card', blocked: null, deferral: null, startupChecking: false, reask: false, shell: true }).state;
  const send = (event: PaymentEvent) => {
    flow = advancePayment(flow, event).state;
  };
  const marks = { checkoutMessage: null as string | null };
  const recovery = {
    releaseStalePaymentJournals: async () => ({ purchaseClientOrderId: null }),
    isApprovalSettled: () => false,
    noteApproval: () => undefined,
    markApprovalSettled: () => undefined,
    compensateSideEffects: vi.fn(async () => {
      steps.push('undo side effects');
      return undone;
    }),
    markOutcomeUnconfirmed: vi.fn((_detail: string) => {
      marks.checkoutMessage = DEFAULT_CHECKOUT_MESSAGE;
    }),
    enterAutoRecovery: vi.fn((_reason: string) => DEFAULT_CHECKOUT_MESSAGE),
    marks: () => marks,
  };
  const steps: string[] = [];
  const sale: SaleInHand = { busy: null, clientOrderId: '7b0c5b58-4a3e-4c1e-9d55-1f2e3a4b5c6d', receipts: [], splitReceipts: [], lastResult: null, orderCardInfo: null };
  const payload = (paymentMethod: CreateOrderRequest['paymentMethod'], cardInfo: unknown): CreateOrderRequest => ({
    items: [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, unit_price: 4500, total_price: 4500, selected_options: [], special_request: '' }],
    subtotal: 4500,
    discount: 0,
    total: 4500,
    paymentMethod,
    pickupType: 'store',
    cardInfo,
    barcodeCode: null,
    inumberRedemption: null,
    clientOrderId: sale.clientOrderId,
  });
  const sent: CreateOrderRequest[] = [];
  const generations = createDispatchGenerations();
  // The dialog closes while the record is being begun.
  if (endAtBegin) journal.afterBegin = () => generations.newSession();
  const kit: PaymentStepKit = {
    sale,
    generations,
    live: () => ({ props: { grandTotal: 4500 }, recovery }) as unknown as PaymentContext,
    state: () => flow,
    send,
    fail: (message) => send({ type: 'failed', message }),
    payload,
    // The order as the dialog sends it: the receipt snapshot is added on the way.
    createOrder: async (request, record) => {
      const withSnapshot = { ...request, cardInfo: { ...(request.cardInfo as object), receipt_snapshot: { version: 1, total: 4500 } } };
      await record?.(withSnapshot);
      sent.push(withSnapshot);
      return order;
    },
    succeed: (result, tender) => send({ type: 'orderCreated', result, tender, receipts: [], setAsideNotice: null }),
    orderAmbiguous: () => send({ type: 'orderUnconfirmed', message: '주문 저장을 확인하지 못했습니다. 주문 목록에 없을 때만 다시 결제해 주세요.' }),
    takeout: () => false,
    rpc: async () => ({ data: null, error: null }),
    proofs: () => ({}),
    holdForRecovery: (reason) => kit.fail(recovery.enterAutoRecovery(reason)),
    holdUnconfirmed: (detail) => {
      recovery.markOutcomeUnconfirmed(detail);
      kit.fail(marks.checkoutMessage ?? DEFAULT_CHECKOUT_MESSAGE);
    },
  };
  await payCard(kit);
  return { flow, sent, recovery, payload, steps };
}

beforeEach(() => {
  journal.writes = [];
  journal.begun = null;
  journal.afterBegin = null;
  journal.approvedFails = false;
  terminal.lookups = 0;
  terminal.cancels = 0;
  terminal.requests = 0;
});

const steps = () => journal.writes.map((write) => [write.op, write.state ?? '', write.reason ?? ''].filter(Boolean).join(':'));

describe('the card road and its purchase record', () => {
  it('goes dispatching → approved → committing → cleared, the record holding the order it pays for and then the order sent', async () => {
    const { flow, sent, payload } = await sellByCard(approval(), { success: true, orderId: 'o-1', orderNumber: '003' });
    expect(flow.screen.kind).toBe('done');
    expect(steps()).toEqual(['begin:dispatching', 'update:approved', 'update:committing', 'clear']);
    const order = payload('card', null);
    expect(journal.begun).toMatchObject({
      method: 'card',
      amount: 4500,
      clientOrderId: order.clientOrderId,
      fingerprint: fingerprintOf({ items: order.items, total: 4500, discount: 0, paymentMethod: 'card', pickupType: 'store' }),
      commitPayload: order,
    });
    const approved = journal.writes[1]!.record;
    expect(approved.approval).toEqual({ approval_no: '40871925', transaction_id: 'TX-1', transaction_date: '261217103000', card_name: '신한카드' });
    expect(approved.commitPayload).toMatchObject({ paymentMethod: 'card', clientOrderId: order.clientOrderId, cardInfo: { kicc_terminal: { approval_no: '40871925' } } });
    // The record holds exactly the order that was sent, receipt snapshot included.
    expect(journal.writes[2]!.record.commitPayload).toEqual(sent[0]);
  });

  it.each<[string, PaymentResult, string[], string, number]>([
    ['a card company decline', declined('8001', { SUC: '01', RS04: '8001' }), ['begin:dispatching', 'update:manual_review:TERMINAL_CANCELLATION_STARTED:TERMINAL_EXPLICIT_REJECTION', 'clear'], '거절 사유', 0],
    // The native side answers this code without a raw reply: still a decline, never looked up.
    ['an agent that is not running', declined('EASYCARD_NOT_RUNNING', null), ['begin:dispatching', 'update:manual_review:TERMINAL_CANCELLATION_STARTED:TERMINAL_EXPLICIT_REJECTION', 'clear'], '거절 사유', 0],
    ['an agent time-out nobody can settle: the record stays, the checkout message is shown', declined('EASYCARD_TIMEOUT', null), ['begin:dispatching'], DEFAULT_CHECKOUT_MESSAGE, 3],
  ])('%s', async (_name, answer, expected, message, lookups) => {
    const { flow, sent, recovery } = await sellByCard(answer, { success: true });
    expect(steps()).toEqual(expected);
    expect(errorMessage(flow.screen)).toBe(message);
    expect(terminal.lookups).toBe(lookups);
    expect(sent).toEqual([]);
    expect(recovery.markOutcomeUnconfirmed).toHaveBeenCalledTimes(lookups ? 1 : 0);
  });

  it('an order the database refuses is held for review, cancelled at the terminal, then cleared', async () => {
    const { flow } = await sellByCard(approval(), { success: false, error: '주문 생성 실패' });
    expect(steps()).toEqual(['begin:dispatching', 'update:approved', 'update:committing', 'update:manual_review:TERMINAL_CANCELLATION_STARTED:ORDER_CREATE_FAILED', 'clear']);
    expect(terminal.cancels).toBe(1);
    expect(errorMessage(flow.screen)).toBe('주문 생성 실패 결제는 자동 취소했습니다.');
  });
});

describe('a card sale the record could not follow', () => {
  it('hands an approval the record could not keep to the recovery, which cancels it or reports it, and never orders it', async () => {
    journal.approvedFails = true;
    const { flow, sent, recovery } = await sellByCard(approval(), { success: true });
    expect(sent).toEqual([]);
    // Nothing is cancelled here: the approval is among the approvals seen, which the deferral cancels.
    expect(terminal.cancels).toBe(0);
    expect(recovery.enterAutoRecovery).toHaveBeenCalledWith('승인된 결제 복구 기록 저장 실패: TERMINAL_WAL_WRITE_FAILED: disk full');
    expect(errorMessage(flow.screen)).toBe(DEFAULT_CHECKOUT_MESSAGE);
  });

  it.each([
    ['undone', true, ['begin:dispatching', 'update:manual_review:TERMINAL_CANCELLATION_STARTED:SESSION_SUPERSEDED_BEFORE_TERMINAL_DISPATCH', 'clear']],
    ['not undone', false, ['begin:dispatching', 'update:manual_review:SESSION_SUPERSEDED_BEFORE_TERMINAL_DISPATCH_COMPENSATION_INCOMPLETE']],
  ])('undoes the side effects of a sale that ended before the request went out before it lets go of the record (%s)', async (_name, undone, expected) => {
    const { steps: done } = await sellByCard(approval(), { success: true }, { undone, endAtBegin: true });
    expect(terminal.requests).toBe(0);
    expect(done).toEqual(['undo side effects']);
    expect(steps()).toEqual(expected);
  });
});
