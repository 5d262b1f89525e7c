import { cancelTargetOf, RecoveryApprovals } from './paymentRecoveryApprovals';
import { approvalResult } from './paymentRecoveryTestkit';

describe('the cancel target of an approval', () => {
  it.each([
    ['the amount the terminal echoed', { RQ07: '2,800' }, 3000, 2800],
    ['the amount asked without an echo', {}, 3000, 3000],
    ['the amount asked for an echo of zero', { RQ07: '0' }, 3000, 3000],
    ['the amount asked for an echo that is no number', { RQ07: '2.8k' }, 3000, 3000],
  ])('%s', (_name, raw, requested, amount) => {
    expect(cancelTargetOf(approvalResult('1', raw), requested, 'easy')).toEqual({ approvalNo: '1', transactionId: 'T1', transactionDate: '261217103000', amount, paymentMethod: 'easy' });
  });

  it('is none without the approval number', () => {
    expect(cancelTargetOf({ ...approvalResult(), approval_no: ' ' }, 2800, 'credit')).toBeNull();
  });
});

describe('the approvals the recovery knows', () => {
  it('keeps each approval seen once, and forgets one ordered or cancelled for good, for its amount only', () => {
    const approvals = new RecoveryApprovals();
    approvals.note(approvalResult('1'), 2800, 'credit');
    approvals.note(approvalResult('1'), 2800, 'credit');
    approvals.note(approvalResult('2'), 2800, 'credit');
    expect(approvals.list().map((target) => target.approvalNo)).toEqual(['1', '2']);
    const first = approvals.list()[0]!;
    approvals.settle(first);
    expect(approvals.list().map((target) => target.approvalNo)).toEqual(['2']);
    approvals.clear();
    expect(approvals.list()).toEqual([]);
    expect(approvals.isSettled(first)).toBe(true);
    expect(approvals.isSettled({ ...first, amount: 2900 })).toBe(false);
  });
});
