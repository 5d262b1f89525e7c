import { debitSplitPrepaid, linkPrepaidLines, restoreSplitPrepaidLine, SPLIT_PREPAID_DEBIT_UNCONFIRMED, type SplitPrepaid } from './splitPrepaid';
import { testLine } from './splitTestkit';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

type Answer = { data: unknown; error: unknown };
const TXN = '4f8a2c1e-5b3d-4e6f-8a9b-0c1d2e3f4a5b';

function prepaid(answers: Array<Answer | Error>): SplitPrepaid & { calls: Array<[string, Record<string, unknown>]> } {
  const calls: Array<[string, Record<string, unknown>]> = [];
  return {
    userId: 'member-1',
    storeId: 'store-1',
    balance: 8_000,
    proofs: { p_device_id: 'pos-1' },
    onAccountGone: vi.fn(),
    calls,
    rpc: async (name, args) => {
      calls.push([name, args]);
      const answer = answers.shift() ?? { data: null, error: null };
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
}

describe("a prepaid line's debit", () => {
  it.each([
    ['debited, with the new balance', { data: { success: true, transaction_id: TXN, used_amount: 3_000, new_balance: 4_000 }, error: null }, { kind: 'debited', transactionId: TXN, balanceAfter: 4_000 }],
    ['debited, the balance worked out', { data: { success: true, transaction_id: TXN, used_amount: 3_000 }, error: null }, { kind: 'debited', transactionId: TXN, balanceAfter: 5_000 }],
    ['refused', { data: { success: false, error: '잔액 부족' }, error: null }, { kind: 'refused', message: '잔액 부족', accountGone: false }],
    ['refused for a deleted account', { data: null, error: { message: 'PREPAID_ACCOUNT_DELETED' } }, { kind: 'refused', message: expect.stringContaining('고객 연결을 해제했습니다'), accountGone: true }],
    ['unreadable', { data: null, error: { message: 'timeout' } }, { kind: 'held', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS', detail: SPLIT_PREPAID_DEBIT_UNCONFIRMED }],
    ['debited for another amount', { data: { success: true, transaction_id: TXN, used_amount: 2_000 }, error: null }, { kind: 'held', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS', detail: SPLIT_PREPAID_DEBIT_UNCONFIRMED }],
    ['thrown', new Error('socket closed'), { kind: 'held', reason: 'STORE_PREPAID_DEBIT_RESULT_AMBIGUOUS', detail: expect.stringContaining('socket closed') }],
  ])('%s', async (_name, answer, debit) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const customer = prepaid([answer]);
    expect(await debitSplitPrepaid(customer, 3_000, 8_000, 'effect-1')).toEqual(debit);
    expect(customer.calls[0]).toEqual(['pos_use_store_prepaid', expect.objectContaining({ p_amount: 3_000, p_request_id: 'effect-1', p_device_id: 'pos-1' })]);
    expect(customer.onAccountGone).not.toHaveBeenCalled();
  });
});

describe("the prepaid lines' link to the order", () => {
  const lines = [testLine('card', 10_000), testLine('store_prepaid', 3_000), testLine('store_prepaid', 2_000)];
  const linked = { data: { success: true, linked: true }, error: null };

  it('links each prepaid line and leaves the others', async () => {
    const customer = prepaid([linked, linked]);
    const result = await linkPrepaidLines(customer, lines, 'order-1');
    expect(result?.linked).toBe(true);
    expect(result?.lines.map((line) => line.storePrepaidLinkedOrderId)).toEqual([undefined, 'order-1', 'order-1']);
    expect(customer.calls.map(([name, args]) => [name, args.p_txn_id])).toEqual([
      ['pos_link_store_prepaid_use', 'txn-3000'],
      ['pos_link_store_prepaid_use', 'txn-2000'],
    ]);
  });

  it('stops at a link it could not confirm, keeping the links made', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const refused = { data: { success: false, error: 'PREPAID_TRANSACTION_NOT_FOUND' }, error: null };
    const result = await linkPrepaidLines(prepaid([linked, refused, refused, refused]), lines, 'order-1');
    expect(result?.linked).toBe(false);
    expect(result?.lines.map((line) => line.storePrepaidLinkedOrderId)).toEqual([undefined, 'order-1', undefined]);
  });

  it('cannot link without the customer', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await linkPrepaidLines(null, lines, 'order-1')).toBeNull();
    expect(await linkPrepaidLines(null, [testLine('card', 10_000)], 'order-1')).toEqual({ lines: [testLine('card', 10_000)], linked: true });
  });
});

describe('a prepaid line put back', () => {
  it.each([
    ['confirmed', { data: { success: true }, error: null }, true],
    ['refused', { data: { success: false }, error: null }, false],
    ['thrown', new Error('down'), false],
  ])('%s', async (_name, answer, restored) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const customer = prepaid([answer]);
    expect(await restoreSplitPrepaidLine(customer, testLine('store_prepaid', 3_000))).toBe(restored);
    expect(customer.calls[0]).toEqual(['pos_adjust_store_prepaid', expect.objectContaining({ p_delta: 3_000, p_transaction_id: 'txn-3000' })]);
  });
});
