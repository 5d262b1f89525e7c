import { describe, expect, it, vi } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import {
  announcePrepaidAccountInvalidated,
  beginStorePrepaidWal,
  classifyStorePrepaidDebit,
  isPrepaidAccountGone,
  isSameStorePrepaidIntent,
  linkStorePrepaidUse,
  loadStorePrepaidWal,
  recordStorePrepaidDebit,
  updateStorePrepaidWal,
  type StorePrepaidRecord,
} from './storePrepaidJournal';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const USER = '7a1e2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';
const TXN = '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e';
const DB_ORDER = 'a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d';
const intent = { clientOrderId: ORDER, fingerprint: 'fnv1a32:00000000:2', userId: USER, storeId: STORE, amount: 12000 };

async function linking(): Promise<StorePrepaidRecord> {
  const debited = await recordStorePrepaidDebit(await beginStorePrepaidWal(intent), { transactionId: TXN, usedAmount: 12000, newBalance: 3000 });
  const committing = await updateStorePrepaidWal(debited, { state: 'committing', commitPayload: { total: 12000 } });
  return updateStorePrepaidWal(committing, { state: 'linking', order: { orderId: DB_ORDER, recordedAt: new Date().toISOString() } });
}

describe('store-prepaid purchase record', () => {
  it('walks debit, commit, order and link, and reads back', async () => {
    installFakeTerminalJournal();
    const record = await linking();
    const linked = await updateStorePrepaidWal(record, { link: { transactionId: TXN, orderId: DB_ORDER, confirmedAt: new Date().toISOString() } });
    expect(await loadStorePrepaidWal()).toEqual(linked);
    expect(isSameStorePrepaidIntent(linked, { ...intent, transactionId: TXN, commitPayload: { total: 12000 } })).toBe(true);
    expect(isSameStorePrepaidIntent(linked, { ...intent, commitPayload: { total: 12001 } })).toBe(false);
  });

  it.each([
    ['changing the debit balance', (r: StorePrepaidRecord) => ({ debit: { ...r.debit!, newBalance: 2999 } }), 'STORE_PREPAID_PURCHASE_WAL_IMMUTABLE_EVIDENCE'],
    ['linking → compensating', () => ({ state: 'compensating' as const }), 'STORE_PREPAID_PURCHASE_WAL_IMMUTABLE_EVIDENCE'],
    [
      'compensation beside an order',
      (r: StorePrepaidRecord) => ({ state: 'manual_review' as const, compensation: { originalTransactionId: TXN, restoredAmount: r.amount, confirmedAt: r.createdAt } }),
      'STORE_PREPAID_PURCHASE_WAL_CORRUPT',
    ],
    ['a link to another order', (r: StorePrepaidRecord) => ({ link: { transactionId: TXN, orderId: ORDER, confirmedAt: r.createdAt } }), 'STORE_PREPAID_PURCHASE_WAL_CORRUPT'],
  ])('refuses %s and keeps the record', async (_, change, code) => {
    const journal = installFakeTerminalJournal();
    const record = await linking();
    await expect(updateStorePrepaidWal(record, change(record))).rejects.toThrow(code);
    expect(journal.read('store-prepaid-purchase')).toEqual(record);
  });

  it('refuses a bad intent, debit evidence of another amount, and a damaged stored record', async () => {
    const journal = installFakeTerminalJournal();
    await expect(beginStorePrepaidWal({ ...intent, userId: 'someone' })).rejects.toThrow('STORE_PREPAID_PURCHASE_WAL_INVALID_INTENT');
    const begun = await beginStorePrepaidWal(intent);
    await expect(recordStorePrepaidDebit(begun, { transactionId: TXN, usedAmount: 11999 })).rejects.toThrow(
      'STORE_PREPAID_PURCHASE_WAL_DEBIT_EVIDENCE_INVALID',
    );
    journal.put('store-prepaid-purchase', { ...begun, state: 'linking' });
    await expect(loadStorePrepaidWal()).rejects.toThrow('STORE_PREPAID_PURCHASE_WAL_CORRUPT');
  });
});

describe('reading the debit answer', () => {
  it.each([
    [{ transportError: new Error('offline') }, { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS' }],
    [{ response: 'ok' }, { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_MALFORMED' }],
    [{ response: { success: false, used_amount: 1000 } }, { outcome: 'manual_review', reason: 'STORE_PREPAID_REJECTION_CONTAINS_DEBIT_EVIDENCE' }],
    [{ response: { success: false, error: 'INSUFFICIENT_BALANCE' } }, { outcome: 'definitive_rejection', reason: 'INSUFFICIENT_BALANCE' }],
    [{ response: { success: false } }, { outcome: 'definitive_rejection', reason: 'STORE_PREPAID_DEBIT_REJECTED' }],
    [{ response: { success: 'true' } }, { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESULT_UNCONFIRMED' }],
    [{ response: { success: true, transaction_id: TXN, used_amount: 12001 } }, { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_EVIDENCE_MISMATCH' }],
    [
      { response: { success: true, transaction_id: TXN, used_amount: 12000, new_balance: 0 } },
      { outcome: 'approved', transactionId: TXN, usedAmount: 12000, newBalance: 0 },
    ],
  ])('%j', (input, expected) => {
    expect(classifyStorePrepaidDebit({ expectedAmount: 12000, ...input })).toEqual(expected);
  });
});

describe('linking the debit', () => {
  it.each([
    [10, [{ transportError: 'x' }], 3, false],
    [0, [{ transportError: 'x' }], 1, false],
    [3, [{ response: { success: true, already_linked: true } }], 1, true],
    [3, [{ response: { success: true } }], 1, false],
    [3, ['throw', { response: { success: true, linked: true } }], 2, true],
  ])('tries %s with answers %j: %s calls, linked %s', async (tries, answers, calls, linked) => {
    const attempt = vi.fn(async () => {
      const answer = answers[Math.min(attempt.mock.calls.length - 1, answers.length - 1)];
      if (answer === 'throw') throw new Error('network');
      return answer as { response?: unknown; transportError?: unknown };
    });
    expect(await linkStorePrepaidUse(attempt, tries)).toBe(linked);
    expect(attempt).toHaveBeenCalledTimes(calls);
  });
});

describe('a prepaid account that is gone', () => {
  it.each([
    [[{ details: 'lookup failed: reason=STORE_PREPAID_CUSTOMER_NOT_FOUND' }], true],
    [['prepaid_account_deleted'], true],
    [[{ error: { nested: ['CUSTOMER_NOT_FOUND'] } }], true],
    [['MY_ACCOUNT_NOT_FOUNDX'], false],
    [[null, 42], false],
  ])('%j: %s', (values, gone) => {
    expect(isPrepaidAccountGone(...values)).toBe(gone);
  });

  it('tells the screens which customer lost the account', () => {
    const heard = vi.fn();
    window.addEventListener('pos:prepaid-account-invalidated', (event) => heard((event as CustomEvent).detail));
    announcePrepaidAccountInvalidated(null);
    announcePrepaidAccountInvalidated(USER);
    expect(heard.mock.calls).toEqual([[{ userId: USER }]]);
  });
});
