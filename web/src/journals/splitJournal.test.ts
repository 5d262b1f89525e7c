import { describe, expect, it } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import {
  archiveAndClearSplitWal,
  beginSplitWal,
  finishSplitEffect,
  isSplitCompensationClearable,
  isSplitRecord,
  loadSplitWal,
  matchOfflineSplitOrder,
  startSplitEffect,
  storePrepaidLinesClearable,
  updateSplitWal,
  type SplitLine,
  type SplitRecord,
} from './splitJournal';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';
const AT = '2026-12-17T06:00:00.000Z';

const cardLine = (effectId: string, amount: number, approvalNo = '30871925'): SplitLine => ({
  id: `effect:${effectId}`,
  method: 'card',
  label: '카드',
  amount,
  paidAt: AT,
  walEffect: { effectId, kind: 'terminal', method: 'card', requestedAmount: amount, startedAt: AT },
  cardInfo: {
    kicc_terminal: { approval_no: approvalNo, transaction_id: 'T1', transaction_date: '241217', payment_method: 'credit', requested_amount: amount },
  },
});
const cashLine = (amount: number): SplitLine => ({ id: 'cash-1', method: 'cash', label: '현금', amount, paidAt: AT, cashReceived: amount });
const prepaidLine = (amount: number, linked?: string): SplitLine => ({
  id: 'effect:p1',
  method: 'store_prepaid',
  label: '선결제',
  amount,
  paidAt: AT,
  walEffect: { effectId: 'p1', kind: 'store_prepaid', method: 'store_prepaid', requestedAmount: amount, startedAt: AT },
  storePrepaidTransactionId: '3f2b8c1e-4d5a-4b6c-9d7e-1f2a3b4c5d6e',
  ...(linked ? { storePrepaidLinkedOrderId: linked } : {}),
});
const record = (changes: Partial<SplitRecord>): SplitRecord => ({
  version: 1,
  operationId: 'split-op',
  clientOrderId: ORDER,
  fingerprint: 'f',
  state: 'active',
  total: 10000,
  createdAt: AT,
  updatedAt: AT,
  lines: [],
  ...changes,
});

describe('split purchase record rules', () => {
  it.each([
    ['an active record with a card and a cash line', record({ lines: [cardLine('e1', 7000), cashLine(3000)] }), true],
    ['two card lines with the same evidence', record({ lines: [cardLine('e1', 4000), cardLine('e2', 4000)] }), false],
    ['two card lines with their own evidence', record({ lines: [cardLine('e1', 4000), cardLine('e2', 4000, '2')] }), true],
    ['committing short of the total', record({ state: 'committing', lines: [cardLine('e1', 7000)] }), false],
    ['lines above the total', record({ lines: [cardLine('e1', 7000), cashLine(3001)] }), false],
    ['a card line whose echoed amount differs', record({ lines: [{ ...cardLine('e1', 7000), cardInfo: { kicc_terminal: { ...cardLine('e1', 7000).cardInfo!.kicc_terminal as object, response_amount: 6999 } } }] }), false],
    ['a cash line that claims an effect id', record({ lines: [{ ...cashLine(1000), id: 'effect:x' }] }), false],
    [
      'a cash receipt request with stray keys',
      record({ pendingEffect: { effectId: 'c', kind: 'cash_receipt', method: 'cash', amount: 1000, startedAt: AT, request: { identifier: '010' } } }),
      false,
    ],
  ])('%s: %s', (_, value, valid) => {
    expect(isSplitRecord(value)).toBe(valid);
  });
});

describe('effects of a split purchase', () => {
  it('brackets one effect at a time within what is unpaid', async () => {
    const journal = installFakeTerminalJournal();
    const begun = await beginSplitWal({ clientOrderId: ORDER, fingerprint: 'f', total: 10000 });
    const paid = await updateSplitWal(begun, { lines: [cashLine(7000)] });
    await expect(startSplitEffect(paid, { kind: 'terminal', method: 'card', amount: 4000 })).rejects.toThrow(
      'SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING',
    );
    const gifticon = await startSplitEffect(paid, {
      kind: 'cash_receipt',
      method: 'cash',
      amount: 4000,
      request: { cashReceiptScope: 'gifticon_exchange', couponType: 'GS' },
    });
    await expect(startSplitEffect(gifticon, { kind: 'terminal', method: 'card', amount: 1000 })).rejects.toThrow(
      'SPLIT_PURCHASE_WAL_UNRESOLVED_EFFECT',
    );
    await expect(finishSplitEffect(gifticon, 'other', {})).rejects.toThrow('SPLIT_PURCHASE_WAL_EFFECT_MISMATCH');
    const card = await startSplitEffect(await finishSplitEffect(gifticon, gifticon.pendingEffect!.effectId, {}), {
      kind: 'terminal',
      method: 'card',
      amount: 3000,
    });
    const effectId = card.pendingEffect!.effectId;
    const done = await finishSplitEffect(card, effectId, { lines: [...card.lines, cardLine(effectId, 3000)] });
    expect(done.pendingEffect).toBeUndefined();
    const committing = await updateSplitWal(done, { state: 'committing' });
    expect(await loadSplitWal()).toEqual(committing);
    journal.put('split-purchase', { ...committing, lines: [cashLine(7000)] });
    await expect(loadSplitWal()).rejects.toThrow('SPLIT_PURCHASE_WAL_CORRUPT');
  });

  it('archives once and still clears the live record', async () => {
    const journal = installFakeTerminalJournal();
    const first = await beginSplitWal({ clientOrderId: ORDER, fingerprint: 'f', total: 10000 });
    await archiveAndClearSplitWal(first, '');
    journal.put('split-purchase', first);
    await archiveAndClearSplitWal(first, 'again');
    const archive = journal.read('split-purchase-archive') as { operationId: string; entries: Array<{ reason: string }> };
    expect(archive.operationId).toBe('split-purchase-archive-v1');
    expect(archive.entries.map((entry) => entry.reason)).toEqual(['MANAGER_DEFERRED_RECONCILIATION']);
    expect(journal.read('split-purchase')).toBeNull();
  });
});

describe('clearing a split purchase', () => {
  it.each([
    [record({ lines: [cashLine(1000)] }), undefined, 'clearable'],
    [record({ lines: [prepaidLine(1000, 'db-1')] }), 'db-1', 'clearable'],
    [record({ lines: [prepaidLine(1000, 'db-1')] }), 'db-2', 'manual_review'],
    [record({ lines: [prepaidLine(1000)] }), undefined, 'manual_review'],
  ])('prepaid lines %#', (value, orderId, expected) => {
    expect(storePrepaidLinesClearable(value, orderId)).toBe(expected);
  });

  it.each([
    [record({ state: 'compensating', lines: [{ ...cardLine('e1', 5000), compensationCompleted: true }] }), 'clearable'],
    [record({ state: 'compensating', lines: [{ ...cashLine(5000), compensationCompleted: true }] }), 'manual_review'],
    [record({ state: 'compensating', lines: [cardLine('e1', 5000)] }), 'manual_review'],
    [record({ state: 'active', lines: [] }), 'manual_review'],
  ])('compensation %#', (value, expected) => {
    expect(isSplitCompensationClearable(value)).toBe(expected);
  });
});

describe('matching a split purchase against the offline queue', () => {
  const lines = [cardLine('e1', 7000), cashLine(3000)];
  const split = record({ lines });
  const payments = [
    { method: 'card', amount: 7000, wal_effect_id: 'e1', wal_requested_amount: 7000, kicc_terminal: lines[0]!.cardInfo!.kicc_terminal },
    { method: 'cash', amount: 3000, cash_received: 3000 },
  ];
  const order = (cardInfo: Record<string, unknown>) => ({
    id: ORDER,
    params: {
      storeId: STORE,
      total: 10000,
      paymentMethod: 'mixed',
      cardInfo: {
        split_wal: { operation_id: 'split-op', client_order_id: ORDER, fingerprint: 'f' },
        split_total: 10000,
        split_paid_total: 10000,
        split_payments: payments,
        ...cardInfo,
      },
    },
  });
  it.each([
    [[order({})], { kind: 'match' }],
    [[order({ split_paid_total: 7000 })], { kind: 'mismatch', reason: 'OFFLINE_ORDER_SPLIT_PAYMENT_EVIDENCE_MISMATCH' }],
    [[order({ split_payments: [payments[0], { ...payments[1], cash_received: 5000 }] })], { kind: 'mismatch', reason: 'OFFLINE_ORDER_SPLIT_PAYMENT_EVIDENCE_MISMATCH' }],
    [[{ ...order({}), params: { ...order({}).params, paymentMethod: 'card' } }], { kind: 'mismatch', reason: 'OFFLINE_ORDER_METHOD_MISMATCH' }],
  ])('%#', (orders, expected) => {
    expect(matchOfflineSplitOrder(split, orders, STORE)).toEqual(expected);
  });
});
