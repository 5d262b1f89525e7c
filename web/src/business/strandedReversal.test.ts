import { describe, expect, it, vi } from 'vitest';
import { strandedApprovalId, type StrandedCandidate } from '../journals/recoveryArchive';
import { ATTEMPTS_KEY, REVERSED_KEY, reverseStrandedApprovals, type ReversalDeps } from './strandedReversal';

const NOW = 1_760_000_000_000;
const candidate = (operationId: string, approvalNo: string): StrandedCandidate => ({
  operationId,
  target: { approvalNo, transactionId: `T${approvalNo}`, transactionDate: '250314120000', amount: 5000, paymentMethod: 'credit' },
});
const A = candidate('op-a', '111');
const B = candidate('op-b', '222');

function setUp(change: Partial<ReversalDeps> = {}, stored: Record<string, string> = {}) {
  const storage = new Map(Object.entries(stored));
  const rpc = vi.fn(async () => ({ data: { success: true }, error: null }));
  const deps: ReversalDeps = {
    listCandidates: async () => [A, B],
    prune: vi.fn(async () => 1),
    cancel: vi.fn(async () => ({ success: true }) as never),
    isIdle: () => true,
    storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    now: () => NOW,
    ...change,
  };
  const context = { rpc, storeId: 'store', deviceOrderToken: 'tok', deviceId: 'dev' };
  const reported = () => rpc.mock.calls.map((call) => [(call as unknown[])[1] as Record<string, unknown>].map((a) => [a.p_operation_id, a.p_reversed, a.p_message])[0]);
  return { deps, context, storage, reported, run: () => reverseStrandedApprovals(context, ['op-a', 'op-b'], deps) };
}

describe('stranded approval reversal', () => {
  it('cancels the first approval only, remembers it, reports it and prunes it', async () => {
    const t = setUp();
    await t.run();
    expect(t.deps.cancel).toHaveBeenCalledTimes(1);
    expect(t.deps.cancel).toHaveBeenCalledWith(A.target);
    expect(t.reported()).toEqual([['op-a', true, null]]);
    expect(t.deps.prune).toHaveBeenCalledWith(['op-a']);
    expect(JSON.parse(t.storage.get(REVERSED_KEY)!)).toEqual({ [strandedApprovalId(A.target)]: NOW });
  });

  it('reports an approval already reversed as a duplicate and never sends it again', async () => {
    const t = setUp({}, { [REVERSED_KEY]: JSON.stringify({ [strandedApprovalId(A.target)]: NOW - 1000 }) });
    await t.run();
    expect(t.reported()).toEqual([
      ['op-a', true, 'DUPLICATE_OF_REVERSED_APPROVAL'],
      ['op-b', true, null],
    ]);
    expect(t.deps.cancel).toHaveBeenCalledWith(B.target);
  });

  it.each([
    ['a refusal with code and message', async () => ({ success: false, error_code: 'E12', message: '거절' }), 'E12:거절'],
    ['a refusal without either', async () => ({ success: false }), 'D4_REJECTED'],
    ['an exception', async () => Promise.reject(new Error('port closed')), 'D4_EXCEPTION:port closed'],
  ])('reports %s and waits 30 minutes before trying the operation again', async (_, cancel, message) => {
    const t = setUp({ cancel: vi.fn(cancel) as never, listCandidates: async () => [A] });
    await t.run();
    expect(t.reported()).toEqual([['op-a', false, message]]);
    expect(JSON.parse(t.storage.get(ATTEMPTS_KEY)!)).toEqual({ 'op-a': NOW });
    await t.run();
    expect(t.deps.cancel).toHaveBeenCalledTimes(1);
  });

  it('sends nothing while the terminal is busy or was busy within 90 s', async () => {
    const isIdle = vi.fn(() => false);
    const t = setUp({ isIdle });
    await t.run();
    expect(isIdle).toHaveBeenCalledWith(90_000);
    expect(t.deps.cancel).not.toHaveBeenCalled();
    expect(t.storage.get(ATTEMPTS_KEY)).toBeUndefined();
  });
});
