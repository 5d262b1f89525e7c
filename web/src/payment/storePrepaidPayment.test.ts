import { describe, expect, it, vi } from 'vitest';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import type { PaymentStepKit } from './saleInHand';
import { payStorePrepaid, payWithStorePrepaid, PREPAID_RESTORED, type StorePrepaidJournal } from './storePrepaidPayment';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const USER = '5b1c0de0-0000-4000-8000-0000000000c1';
const TXN = '6b1c0de0-0000-4000-8000-000000000123';
const request: CreateOrderRequest = {
  items: [],
  subtotal: 2800,
  discount: 0,
  total: 2800,
  paymentMethod: 'store_prepaid',
  clientOrderId: '11111111-2222-4333-8444-555555555555',
};

function journal() {
  const states: string[] = [];
  const handedOver: string[] = [];
  const written: StorePrepaidRecord[] = [];
  let cleared = false;
  const fake: StorePrepaidJournal = {
    begin: async (intent) => {
      states.push('debiting');
      return { version: 1, operationId: 'op-1', state: 'debiting', createdAt: '', updatedAt: '', ...intent } as StorePrepaidRecord;
    },
    recordDebit: async (record, debit) => {
      states.push('debited');
      return { ...record, state: 'debited', debit: { ...debit, newBalance: debit.newBalance ?? undefined, recordedAt: '' } };
    },
    update: async (record, changes) => {
      states.push(changes.state ?? record.state);
      written.push({ ...record, ...changes });
      return { ...record, ...changes };
    },
    clear: async () => {
      cleared = true;
      return true;
    },
    handOver: async (_record, reason) => void handedOver.push(reason),
  };
  return { fake, states, handedOver, written, wasCleared: () => cleared };
}

// The order as the dialog sends it: the record is given the very order before it goes.
const sending =
  (answer: CreateOrderResult) =>
  async (request: CreateOrderRequest, keep?: (sent: CreateOrderRequest) => Promise<void>): Promise<CreateOrderResult> => {
    await keep?.({ ...request, cardInfo: { ...(request.cardInfo as object), receipt_snapshot: { version: 1 } } });
    return answer;
  };

const sale = (
  rpc: (name: string, args: Record<string, unknown>) => { data: unknown; error: unknown },
  createOrder: (request: CreateOrderRequest, keep?: (sent: CreateOrderRequest) => Promise<void>) => Promise<CreateOrderResult>,
  j: StorePrepaidJournal,
  nativeProtection = true,
) =>
  payWithStorePrepaid({
    nativeProtection,
    request,
    userId: USER,
    storeId: STORE,
    balance: 50000,
    fingerprint: 'fp',
    proofs: { p_device_order_token: 't' },
    rpc: vi.fn(async (name: string, args: Record<string, unknown>) => rpc(name, args)),
    createOrder,
    journal: j,
  });

const debited = { data: { success: true, transaction_id: TXN, used_amount: 2800, new_balance: 47200 }, error: null };

describe('a store prepaid sale', () => {
  it('debits, creates the order with the debit as evidence, links it and clears the record', async () => {
    const j = journal();
    const createOrder = vi.fn(sending({ success: true, orderId: 'order-1', orderNumber: '013' }));
    const rpc = vi.fn((name: string, _args: Record<string, unknown>) =>
      name === 'pos_use_store_prepaid' ? debited : { data: { success: true, linked: true }, error: null },
    );
    const outcome = await sale(rpc, createOrder, j.fake);
    expect(outcome).toMatchObject({ kind: 'created', balanceBefore: 50000, balanceAfter: 47200 });
    // The record's id keys the debit, so that a resend answers the first debit.
    expect(rpc.mock.calls[0]).toEqual(['pos_use_store_prepaid', expect.objectContaining({ p_request_id: 'op-1', p_amount: 2800 })]);
    expect(createOrder.mock.calls[0]![0]).toMatchObject({ cardInfo: { store_prepaid_transaction_id: TXN, store_prepaid_amount: 2800 } });
    // The order, then its link: two "linking" writes before the record is cleared.
    expect(j.states).toEqual(['debiting', 'debited', 'committing', 'linking', 'linking']);
    expect(j.written[0]!.commitPayload).toMatchObject({ cardInfo: { store_prepaid_transaction_id: TXN, receipt_snapshot: { version: 1 } } });
    expect(j.written.at(-1)).toMatchObject({ order: { orderId: 'order-1', orderNumber: '013' }, link: { transactionId: TXN, orderId: 'order-1' } });
    expect(j.wasCleared()).toBe(true);
    expect(j.handedOver).toEqual([]);
  });

  it.each([
    ['the link never confirmed', { data: null, error: { message: 'Failed to fetch' } }, ['debiting', 'debited', 'committing', 'linking'], 'STORE_PREPAID_ORDER_LINK_UNCONFIRMED'],
  ])('keeps the record of an order that exists for headquarters when %s', async (_name, linkAnswer, states, reason) => {
    const j = journal();
    const outcome = await sale((name) => (name === 'pos_use_store_prepaid' ? debited : linkAnswer), sending({ success: true, orderId: 'order-1' }), j.fake);
    expect(outcome.kind).toBe('created');
    expect(j.states).toEqual(states);
    expect(j.handedOver).toEqual([reason]);
    expect(j.wasCleared()).toBe(false);
  });

  it('restores the balance when the database refuses the order', async () => {
    const j = journal();
    const calls: string[] = [];
    const outcome = await sale(
      (name) => {
        calls.push(name);
        return name === 'pos_use_store_prepaid' ? debited : { data: { success: true, delta: 2800, new_balance: 50000 }, error: null };
      },
      sending({ success: false, error: 'INVALID_TOTAL' }),
      j.fake,
    );
    expect(outcome).toEqual({ kind: 'failed', message: `INVALID_TOTAL${PREPAID_RESTORED}` });
    expect(calls).toEqual(['pos_use_store_prepaid', 'pos_adjust_store_prepaid']);
    expect(j.wasCleared()).toBe(true);
  });

  it('hands an unknown debit or order outcome to headquarters and never restores it blindly', async () => {
    const lost = journal();
    expect(await sale(() => ({ data: null, error: { message: 'Failed to fetch' } }), vi.fn(), lost.fake)).toEqual({
      kind: 'unresolved',
      recovery: 'STORE_PREPAID_PURCHASE_UNRESOLVED:STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS',
    });
    // Held for review with the reason before the recovery takes it.
    expect(lost.states).toEqual(['debiting', 'manual_review']);
    expect(lost.written[0]).toMatchObject({ state: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS' });

    const ambiguous = journal();
    const rpc = vi.fn((name: string) => (name === 'pos_use_store_prepaid' ? debited : { data: null, error: null }));
    expect(await sale(rpc, sending({ success: false, commitAmbiguous: true }), ambiguous.fake)).toEqual({
      kind: 'unresolved',
      recovery: 'STORE_PREPAID_PURCHASE_UNRESOLVED:ORDER_COMMIT_RESULT_AMBIGUOUS',
      ambiguous: true,
    });
    expect(rpc.mock.calls.map(([name]) => name)).toEqual(['pos_use_store_prepaid']);
  });

  it('debits nothing outside the desktop program, whose journal protects the record', async () => {
    const j = journal();
    const rpc = vi.fn(() => debited);
    expect(await sale(rpc, vi.fn(), j.fake, false)).toEqual({
      kind: 'unresolved',
      recovery: '선입금 차감 전 OS 보호 복구 원장을 저장하지 못했습니다 (STORE_PREPAID_PURCHASE_WAL_NATIVE_PROTECTION_REQUIRED).',
    });
    expect(rpc).not.toHaveBeenCalled();
    expect(j.states).toEqual([]);
  });

  it('refuses without debiting when the balance says no, and names a vanished account', async () => {
    const j = journal();
    const short = await sale(() => ({ data: { success: false, error: 'INSUFFICIENT_PREPAID_BALANCE' }, error: null }), vi.fn(), j.fake);
    expect(short).toMatchObject({ kind: 'failed', message: 'INSUFFICIENT_PREPAID_BALANCE' });
    // The refusal is held for review before the record is cleared.
    expect(j.written).toEqual([expect.objectContaining({ state: 'manual_review', reason: 'DEBIT_DEFINITIVE_REJECTION:INSUFFICIENT_PREPAID_BALANCE' })]);
    expect(j.wasCleared()).toBe(true);
    const gone = await sale(() => ({ data: { success: false, error: 'PREPAID_ACCOUNT_NOT_FOUND' }, error: null }), vi.fn(), journal().fake);
    expect(gone).toMatchObject({ kind: 'failed', accountGone: true });
  });
});

describe('the store prepaid tender', () => {
  function road(facts: { balance?: number; hasDatabase?: boolean; rpc?: (name: string) => { data: unknown; error: unknown }; order?: CreateOrderResult }) {
    const said: string[] = [];
    const sent: string[] = [];
    const j = journal();
    const kit = {
      sale: { busy: null, clientOrderId: request.clientOrderId, receipts: [], lastResult: null, orderCardInfo: null },
      live: () => ({
        props: { grandTotal: 2800, prepaidContext: { userId: USER, storeId: STORE, balance: facts.balance ?? 50000 } },
        storeId: STORE,
        recovery: { markOrderAmbiguous: () => said.push('ambiguous') },
      }),
      send: (event: { type: string }) => sent.push(event.type),
      fail: (message: string) => said.push(`fail:${message}`),
      payload: () => request,
      createOrder: sending(facts.order ?? { success: true, orderId: 'order-1' }),
      holdForRecovery: (reason: string) => said.push(`recovery:${reason}`),
      rpc: async (name: string) => (facts.rpc ?? (() => debited))(name),
      proofs: () => ({}),
    } as unknown as PaymentStepKit;
    const run = () => payStorePrepaid(kit, { hasDatabase: () => facts.hasDatabase ?? true, nativeProtection: () => true, journal: j.fake });
    return { run, said, sent, j };
  }

  it.each<[string, Parameters<typeof road>[0], string[], string[]]>([
    ['a balance below the total', { balance: 2799 }, ['fail:선입금 잔액이 부족합니다. (잔액 2799원)'], []],
    ['no database client', { hasDatabase: false }, ['fail:DB 연결이 없습니다.'], []],
    // The recovery machine takes the sale; the cashier reads its checkout message, not a text of this road.
    ['a debit answer that was lost', { rpc: () => ({ data: null, error: { message: 'Failed to fetch' } }) },
      ['recovery:STORE_PREPAID_PURCHASE_UNRESOLVED:STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS'], ['storePrepaidStarted']],
    ['an order that may exist: marked ambiguous first', { order: { success: false, commitAmbiguous: true } },
      ['ambiguous', 'recovery:STORE_PREPAID_PURCHASE_UNRESOLVED:ORDER_COMMIT_RESULT_AMBIGUOUS'], ['storePrepaidStarted']],
    ['a sale that went through', {}, [], ['storePrepaidStarted', 'prepaidAnswered']],
  ])('%s', async (_name, facts, said, sent) => {
    const { run, said: heard, sent: events } = road(facts);
    await run();
    expect(heard).toEqual(said);
    expect(events).toEqual(sent);
  });
});
