import { describe, expect, it } from 'vitest';
import { installFakeTerminalJournal } from '../testkit/fakeTerminalJournal';
import {
  beginPrepaidChargeWal,
  updatePrepaidChargeWal,
  type PrepaidChargeRecord,
  type PrepaidChargeState,
} from './prepaidChargeJournal';
import {
  beginPurchaseWal,
  commitPayloadHasSideEffects,
  loadPurchaseWal,
  matchOfflineOrder,
  updatePurchaseWal,
  type PurchaseRecord,
} from './purchaseJournal';
import {
  archiveAndClearPurchaseWal,
  archivePurchaseWal,
  listPaymentRecoveryCandidates,
  listStrandedApprovalCandidates,
  pruneRecoveryArchive,
  recordStrandedApproval,
  strandedApprovalId,
  terminalDateToIso,
} from './recoveryArchive';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const ORDER = '0d7c1e52-8a43-4f0e-9b1a-6c2d3e4f5a6b';

const approved = (record: PurchaseRecord) =>
  updatePurchaseWal(record, {
    state: 'approved',
    approval: { approval_no: '30871925', transaction_id: '241217030871', transaction_date: '241217103000' },
    commitPayload: { total: 15000 },
  });

const archive = (journal: ReturnType<typeof installFakeTerminalJournal>) =>
  (journal.read('purchase-archive') as { entries: Array<{ reason: string; entry: { operationId: string } }> }).entries;

describe('purchase record', () => {
  it('moves through its states and keeps its identity and amount', async () => {
    const journal = installFakeTerminalJournal();
    const begun = await beginPurchaseWal({ clientOrderId: ORDER, fingerprint: 'fnv1a32:1:1', method: 'card', amount: 15000 });
    const next = await updatePurchaseWal(await approved(begun), { state: 'committing', amount: 1, operationId: 'other' });
    expect(next).toMatchObject({ state: 'committing', amount: 15000, operationId: begun.operationId });
    expect(await loadPurchaseWal()).toEqual(next);
    expect(journal.read('purchase')).toEqual(next);
  });

  it.each([
    ['approved without commitPayload', { state: 'approved', approval: { approval_no: '1', transaction_id: 't', transaction_date: 'd' } }],
    ['a card approval without transaction date', { approval: { approval_no: '1', transaction_id: 't' } }],
    ['an unknown state', { state: 'done' }],
    ['a blank approval number', { approval: { approval_no: ' ', transaction_id: 't', transaction_date: 'd' } }],
  ])('refuses to write %s and keeps the last good record', async (_, changes) => {
    const journal = installFakeTerminalJournal();
    const begun = await beginPurchaseWal({ clientOrderId: ORDER, fingerprint: 'f', method: 'card', amount: 15000 });
    await expect(updatePurchaseWal(begun, changes as Partial<PurchaseRecord>)).rejects.toThrow('PURCHASE_WAL_CORRUPT');
    expect(journal.read('purchase')).toEqual(begun);
    // The same record stored by an older version fails to load with the same code.
    journal.put('purchase', { ...begun, ...changes });
    await expect(loadPurchaseWal()).rejects.toThrow('PURCHASE_WAL_CORRUPT');
  });

  it.each([
    [{ inumberRedemption: {} }, true],
    [{ cardInfo: { cash_receipt: {} } }, true],
    [{ cardInfo: { cash_receipts: [{}] } }, true],
    [{ cardInfo: { cash_receipts: [] } }, false],
    [{ cardInfo: { kicc_terminal: {} } }, false],
  ])('side effects of %j: %s', (commitPayload, expected) => {
    expect(commitPayloadHasSideEffects({ commitPayload })).toBe(expected);
  });
});

describe('matching a purchase against the offline queue', () => {
  const record = {
    clientOrderId: ORDER,
    amount: 15000,
    method: 'card',
    approval: { approval_no: '30871925', transaction_id: 'T1', transaction_date: '241217' },
  } as PurchaseRecord;
  const order = (params: Record<string, unknown>) => ({
    id: ORDER,
    params: {
      storeId: STORE,
      total: 15000,
      paymentMethod: 'card',
      cardInfo: { kicc_terminal: { payment_method: 'credit', approval_no: '30871925', transaction_id: 'T1', transaction_date: '241217' } },
      ...params,
    },
  });
  it.each([
    [[], { kind: 'none' }],
    [[order({})], { kind: 'match' }],
    [[order({}), order({})], { kind: 'mismatch', reason: 'OFFLINE_ORDER_DUPLICATE' }],
    [[order({ storeId: ORDER })], { kind: 'mismatch', reason: 'OFFLINE_ORDER_STORE_MISMATCH' }],
    [[order({ total: 15001 })], { kind: 'mismatch', reason: 'OFFLINE_ORDER_AMOUNT_MISMATCH' }],
    [[order({ paymentMethod: 'cash' })], { kind: 'mismatch', reason: 'OFFLINE_ORDER_METHOD_MISMATCH' }],
    [
      [order({ cardInfo: { kicc_terminal: { payment_method: 'credit', approval_no: '9', transaction_id: 'T1', transaction_date: '241217' } } })],
      { kind: 'mismatch', reason: 'OFFLINE_ORDER_PAYMENT_EVIDENCE_MISMATCH' },
    ],
  ])('%#', (orders, expected) => {
    expect(matchOfflineOrder(record, orders, STORE)).toEqual(expected);
  });
});

describe('prepaid charge record', () => {
  const moves: Array<[PrepaidChargeState, PrepaidChargeState, boolean]> = [
    ['dispatching', 'approved', true],
    ['dispatching', 'committing', false],
    ['approved', 'committing', true],
    ['committing', 'approved', false],
    ['committing', 'manual_review', true],
    ['manual_review', 'dispatching', false],
  ];
  it.each(moves)('%s → %s allowed: %s', async (from, to, allowed) => {
    const journal = installFakeTerminalJournal();
    const begun = await beginPrepaidChargeWal({ storeId: STORE, amount: 50000 });
    const record: PrepaidChargeRecord = { ...begun, state: from, approval: { approval_no: '12345678' } };
    journal.put('prepaid-charge', record);
    const moving = updatePrepaidChargeWal(record, { state: to });
    if (allowed) await expect(moving).resolves.toMatchObject({ state: to });
    else await expect(moving).rejects.toThrow('PREPAID_CHARGE_WAL_INVALID_TRANSITION');
  });

  it('refuses a bad intent, a second charge and an approval without its number', async () => {
    installFakeTerminalJournal();
    await expect(beginPrepaidChargeWal({ storeId: 'store', amount: 1 })).rejects.toThrow('PREPAID_CHARGE_WAL_INVALID_INTENT');
    await expect(beginPrepaidChargeWal({ storeId: STORE, amount: 0 })).rejects.toThrow('PREPAID_CHARGE_WAL_INVALID_INTENT');
    const begun = await beginPrepaidChargeWal({ storeId: STORE, amount: 50000 });
    await expect(beginPrepaidChargeWal({ storeId: STORE, amount: 1 })).rejects.toThrow('PREPAID_CHARGE_WAL_ALREADY_ACTIVE');
    await expect(updatePrepaidChargeWal(begun, { state: 'approved' })).rejects.toThrow('PREPAID_CHARGE_WAL_CORRUPT');
  });
});

describe('purchase archive', () => {
  const entry = (n: number) => ({ operationId: `op-${n}`, state: 'manual_review' });

  it('keeps one entry per operation, the newest 32, with a cut or default reason', async () => {
    const journal = installFakeTerminalJournal();
    await archivePurchaseWal(entry(0), '   ');
    await archivePurchaseWal(entry(0), 'again');
    expect(archive(journal)).toEqual([expect.objectContaining({ reason: 'OPERATOR_DEFERRED_RECONCILIATION' })]);
    await archivePurchaseWal(entry(1), 'x'.repeat(300));
    expect(archive(journal)[1]!.reason).toHaveLength(256);
    await Promise.all(Array.from({ length: 32 }, (_, n) => archivePurchaseWal(entry(n + 2), 'r')));
    const ids = archive(journal).map((item) => item.entry.operationId);
    expect(ids).toHaveLength(32);
    expect(ids[0]).toBe('op-2');
    expect(ids.at(-1)).toBe('op-33');
  });

  it('refuses to use an archive of another shape', async () => {
    const journal = installFakeTerminalJournal();
    journal.put('purchase-archive', { version: 2, operationId: 'legacy-simple-pay-archive-v1', entries: [] });
    await expect(archivePurchaseWal(entry(1), 'r')).rejects.toThrow('PURCHASE_WAL_ARCHIVE_CORRUPT');
    expect(await pruneRecoveryArchive(['op-1'])).toBe(0);
  });

  it('archives and clears the live purchase; a lost clear is a conflict', async () => {
    const journal = installFakeTerminalJournal();
    const begun = await beginPurchaseWal({ clientOrderId: ORDER, fingerprint: 'f', method: 'easy', amount: 3000 });
    await archiveAndClearPurchaseWal(begun, 'OPERATOR_DEFERRED_RECONCILIATION');
    expect(journal.read('purchase')).toBeNull();
    await expect(archiveAndClearPurchaseWal(begun, 'r')).rejects.toThrow('PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT');
    expect(archive(journal)).toHaveLength(1);
  });

  it('prunes only the named operations and counts them', async () => {
    const journal = installFakeTerminalJournal();
    for (const n of [1, 2, 3]) await archivePurchaseWal(entry(n), 'r');
    expect(await pruneRecoveryArchive(['op-1', 'op-3', '', 7, 'op-9'])).toBe(2);
    expect(archive(journal).map((item) => item.entry.operationId)).toEqual(['op-2']);
    expect(await pruneRecoveryArchive([])).toBe(0);
  });
});

describe('stranded approvals', () => {
  it.each([
    [{ approvalNo: '30871925', transactionDate: '241217103000', amount: 15000 }, '7dcfc75b-3830-86d5-a718-813f4e198e2d'],
    // Only the date's first six characters count.
    [{ approvalNo: '30871925', transactionDate: '241217999999', amount: 15000 }, '7dcfc75b-3830-86d5-a718-813f4e198e2d'],
    [{ approvalNo: '40112233', transactionDate: '241218', amount: 8000 }, '4dea8d05-a421-8f53-afa1-b719ed7bf0bb'],
  ])('%j has the id %s', (approval, id) => {
    expect(strandedApprovalId(approval)).toBe(id);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    ['241217103000', '2024-12-17T01:30:00.000Z'],
    ['250101000000', '2024-12-31T15:00:00.000Z'],
    ['241317103000', null],
    ['2412', null],
  ])('terminal date %s reads as %s', (text, iso) => {
    expect(terminalDateToIso(text)).toBe(iso);
  });

  it('offers card and simple-pay approvals for reversal only with their evidence, and forgets them', async () => {
    const journal = installFakeTerminalJournal();
    const card = { approvalNo: '30871925', transactionId: 'T1', transactionDate: '241217103000', amount: 15000, paymentMethod: 'credit' };
    const easyWithoutId = { approvalNo: '55', transactionDate: '241217103000', amount: 2000, paymentMethod: 'easy' };
    await recordStrandedApproval(card, 'ORDER_COMMIT_FAILED', ORDER);
    await recordStrandedApproval(card, 'ORDER_COMMIT_FAILED', ORDER);
    await recordStrandedApproval(easyWithoutId, 'x'.repeat(400));
    const [first, second] = archive(journal);
    expect(archive(journal)).toHaveLength(2);
    expect(first!.entry).toMatchObject({
      kind: 'stranded-terminal-approval',
      clientOrderId: ORDER,
      method: 'card',
      dispatchedAt: '2024-12-17T01:30:00.000Z',
      reason: 'STRANDED_TERMINAL_APPROVAL:ORDER_COMMIT_FAILED',
    });
    expect(second!.reason).toHaveLength(256);
    const ids = [strandedApprovalId(card), strandedApprovalId(easyWithoutId)];
    expect(await listStrandedApprovalCandidates(ids)).toEqual([
      {
        operationId: ids[0],
        target: { approvalNo: '30871925', transactionId: 'T1', transactionDate: '241217103000', amount: 15000, paymentMethod: 'credit' },
      },
    ]);
    expect(await pruneRecoveryArchive([ids[0]])).toBe(1);
    expect(await listStrandedApprovalCandidates(ids)).toEqual([]);
  });
});

describe('payment recovery candidates', () => {
  it('lists the live purchase once, the archive and the live charge', async () => {
    const journal = installFakeTerminalJournal();
    const purchase = await beginPurchaseWal({ clientOrderId: ORDER, fingerprint: 'f', method: 'card', amount: 15000 });
    await archivePurchaseWal(purchase, 'r');
    await archivePurchaseWal({ operationId: 'blocked', kind: 'pos-session-payment-block' }, 'r');
    journal.live.delete('purchase');
    const charge = await beginPrepaidChargeWal({ storeId: STORE, amount: 50000 });
    journal.put('purchase', purchase);
    const candidates = await listPaymentRecoveryCandidates();
    expect(candidates).toEqual([
      expect.objectContaining({ operationId: purchase.operationId, operationKind: 'order', source: 'purchase', clientOrderId: ORDER }),
      expect.objectContaining({ operationId: charge.operationId, operationKind: 'prepaid_charge', storeId: STORE, source: 'prepaid_charge' }),
    ]);
    expect(candidates[0]).not.toHaveProperty('approvalNo');
  });

  it('skips a damaged source and still lists the others', async () => {
    const journal = installFakeTerminalJournal();
    journal.put('purchase-archive', 'garbage');
    journal.put('purchase', { operationId: 'p', method: 'easy', amount: 1000, dispatchedAt: '2026-12-17T00:00:00Z', state: 'dispatching' });
    expect(await listPaymentRecoveryCandidates()).toEqual([expect.objectContaining({ operationId: 'p', source: 'purchase' })]);
  });
});
