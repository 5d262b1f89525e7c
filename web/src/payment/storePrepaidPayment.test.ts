import { describe, expect, it, vi } from 'vitest';
import type { StorePrepaidRecord } from '../journals/storePrepaidJournal';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import { payWithStorePrepaid, PREPAID_RESTORED, PREPAID_UNRESOLVED, type StorePrepaidJournal } from './storePrepaidPayment';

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
      return { ...record, ...changes };
    },
    clear: async () => {
      cleared = true;
      return true;
    },
    handOver: async (_record, reason) => void handedOver.push(reason),
  };
  return { fake, states, handedOver, wasCleared: () => cleared };
}

const sale = (rpc: (name: string) => { data: unknown; error: unknown }, createOrder: (request: CreateOrderRequest) => Promise<CreateOrderResult>, j: StorePrepaidJournal) =>
  payWithStorePrepaid({
    request,
    userId: USER,
    storeId: STORE,
    balance: 50000,
    fingerprint: 'fp',
    proofs: { p_device_order_token: 't' },
    rpc: vi.fn(async (name: string) => rpc(name)),
    createOrder,
    journal: j,
  });

const debited = { data: { success: true, transaction_id: TXN, used_amount: 2800, new_balance: 47200 }, error: null };

describe('a store prepaid sale', () => {
  it('debits, creates the order with the debit as evidence, links it and clears the record', async () => {
    const j = journal();
    const createOrder = vi.fn(async (_request: CreateOrderRequest) => ({ success: true, orderId: 'order-1', orderNumber: '013' }));
    const outcome = await sale(
      (name) => (name === 'pos_use_store_prepaid' ? debited : { data: { success: true, linked: true }, error: null }),
      createOrder,
      j.fake,
    );
    expect(outcome).toMatchObject({ kind: 'created', balanceBefore: 50000, balanceAfter: 47200 });
    expect(createOrder.mock.calls[0]![0]).toMatchObject({ cardInfo: { store_prepaid_transaction_id: TXN, store_prepaid_amount: 2800 } });
    expect(j.states).toEqual(['debiting', 'debited', 'committing', 'linking']);
    expect(j.wasCleared()).toBe(true);
  });

  it('restores the balance when the database refuses the order', async () => {
    const j = journal();
    const calls: string[] = [];
    const outcome = await sale(
      (name) => {
        calls.push(name);
        return name === 'pos_use_store_prepaid' ? debited : { data: { success: true, delta: 2800, new_balance: 50000 }, error: null };
      },
      async () => ({ success: false, error: 'INVALID_TOTAL' }),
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
      message: PREPAID_UNRESOLVED,
    });
    expect(lost.handedOver).toEqual(['STORE_PREPAID_PURCHASE_UNRESOLVED:STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS']);

    const ambiguous = journal();
    const rpc = vi.fn((name: string) => (name === 'pos_use_store_prepaid' ? debited : { data: null, error: null }));
    expect((await sale(rpc, async () => ({ success: false, commitAmbiguous: true }), ambiguous.fake)).kind).toBe('unresolved');
    expect(rpc.mock.calls.map(([name]) => name)).toEqual(['pos_use_store_prepaid']);
  });

  it('refuses without debiting when the balance says no, and names a vanished account', async () => {
    const j = journal();
    const short = await sale(() => ({ data: { success: false, error: 'INSUFFICIENT_PREPAID_BALANCE' }, error: null }), vi.fn(), j.fake);
    expect(short).toMatchObject({ kind: 'failed', message: 'INSUFFICIENT_PREPAID_BALANCE' });
    const gone = await sale(() => ({ data: { success: false, error: 'PREPAID_ACCOUNT_NOT_FOUND' }, error: null }), vi.fn(), journal().fake);
    expect(gone).toMatchObject({ kind: 'failed', accountGone: true });
  });
});
