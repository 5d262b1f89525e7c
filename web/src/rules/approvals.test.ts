import {
  approvalKey,
  approvalsToCompensate,
  cardApprovalEvidence,
  hasCashToReturn,
  isSafeToAutoCancel,
  uniqueApprovals,
  type AutoCancelFacts,
} from './approvals';

describe('card approval evidence', () => {
  const valid = { approvalNo: ' 3001 ', transactionId: 'T1', transactionDate: '250314101010', amount: 4500, paymentMethod: 'credit' };

  it('trims the texts and keys the approval', () => {
    const evidence = cardApprovalEvidence(valid)!;
    expect(evidence).toEqual({ ...valid, approvalNo: '3001' });
    expect(approvalKey(evidence)).toBe('3001:T1:250314101010');
  });

  it.each([
    { approvalNo: '' },
    { transactionId: '  ' },
    { transactionDate: null },
    { amount: 0 },
    { amount: 4500.5 },
    { amount: '4500' },
    { paymentMethod: 'simple_pay' },
  ])('is none with %j', (change) => {
    expect(cardApprovalEvidence({ ...valid, ...change })).toBeNull();
  });

  it('keeps the first of repeated approvals, in order', () => {
    const a = cardApprovalEvidence(valid)!;
    const b = cardApprovalEvidence({ ...valid, approvalNo: '3002' })!;
    expect(uniqueApprovals([a, null, b, { ...a, amount: 1 }])).toEqual([a, b]);
  });

  it('lists the approvals of card and simple-pay lines still to compensate', () => {
    const terminal = (approval_no: string, payment_method?: string) => ({
      kicc_terminal: { approval_no, transaction_id: 'T', transaction_date: '250314', ...(payment_method ? { payment_method } : {}) },
    });
    const lines = [
      { method: 'card', amount: 1000, cardInfo: terminal('A') },
      { method: 'easy', amount: 2000, cardInfo: terminal('B') },
      { method: 'card', amount: 3000, cardInfo: terminal('C'), compensationCompleted: true },
      { method: 'cash', amount: 4000 },
      { method: 'card', amount: 1000, cardInfo: terminal('A') },
      { method: 'card', amount: 5000, cardInfo: terminal('') },
      { method: 'easy', amount: 6000, cardInfo: terminal('D', 'credit') },
    ];
    expect(approvalsToCompensate(lines).map((evidence) => [evidence.approvalNo, evidence.paymentMethod])).toEqual([
      ['A', 'credit'],
      ['B', 'easy'],
      ['D', 'credit'],
    ]);
    expect(hasCashToReturn(lines)).toBe(true);
    expect(hasCashToReturn([{ method: 'cash', amount: 4000, compensationCompleted: true }, { method: 'cash', amount: 0 }])).toBe(false);
  });
});

describe('isSafeToAutoCancel', () => {
  const now = Date.parse('2025-03-14T10:00:00Z');
  const safe: AutoCancelFacts = {
    serverChecked: true,
    serverHasOrder: false,
    offlineMatchKind: 'none',
    hasExternalSideEffects: false,
    alreadyCancelled: false,
    lastActivityAt: '2025-03-14T09:59:00Z',
    nowMs: now,
  };

  it.each([
    ['everything proven', {}, true],
    ['59 s of inactivity', { lastActivityAt: '2025-03-14T09:59:01Z' }, false],
    ['an unparseable activity time', { lastActivityAt: 'yesterday' }, false],
    ['no activity time', { lastActivityAt: null }, false],
    ['the server not asked', { serverChecked: false }, false],
    ['the order on the server', { serverHasOrder: true }, false],
    ['a matching offline order', { offlineMatchKind: 'exact' }, false],
    ['external side effects', { hasExternalSideEffects: true }, false],
    ['already cancelled', { alreadyCancelled: true }, false],
    ['a shorter minimum age', { lastActivityAt: now - 10_000, minAgeMs: 10_000 }, true],
  ])('%s → %s', (_, change, expected) => {
    expect(isSafeToAutoCancel({ ...safe, ...change })).toBe(expected);
  });
});
