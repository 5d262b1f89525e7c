import { commitOrderWithRecovery, type CommitOrderOptions } from './orderCommit';
import { useFakeClock } from '../testkit/fakeClock';

const created = { data: { success: true, order_id: 'o-1' }, error: null };
const fault = (code: string, message = code) => ({ data: null, error: { code, message } });
const FETCH_FAILED = { data: null, error: { message: 'TypeError: Failed to fetch' } };

function commit(sends: unknown[], lookups: unknown[] = [], extra: Partial<CommitOrderOptions> = {}) {
  const invoke = vi.fn();
  for (const send of sends) invoke.mockImplementationOnce(() => (send instanceof Error ? Promise.reject(send) : Promise.resolve(send)));
  const lookup = vi.fn();
  for (const found of lookups) lookup.mockImplementationOnce(() => (found instanceof Error ? Promise.reject(found) : Promise.resolve(found)));
  const waits: number[] = [];
  const onLookupError = vi.fn();
  const outcome = commitOrderWithRecovery({
    invoke,
    lookup,
    failureFallbackMessage: '주문 생성 실패',
    onLookupError,
    sleep: async (ms) => void waits.push(ms),
    ...extra,
  });
  return { outcome, invoke, lookup, waits, onLookupError };
}

describe('order commit with recovery', () => {
  it.each([
    ['a created order', [created], [], { kind: 'committed', result: created.data, recovered: false }, 1, 0, []],
    ['a business refusal', [{ data: { success: false, error: 'MENU_SOLD_OUT' }, error: null }], [], { kind: 'failed', error: 'MENU_SOLD_OUT' }, 1, 0, []],
    ['a refusal without words', [{ data: { success: false }, error: null }], [], { kind: 'failed', error: '주문 생성 실패' }, 1, 0, []],
    ['a unique violation', [fault('23505', 'duplicate key')], [], { kind: 'failed', error: 'duplicate key' }, 1, 0, []],
    ['a failed fetch found by the look-up', [FETCH_FAILED], [{ success: true, order_id: 'o-1' }], { kind: 'committed', recovered: true }, 1, 1, [150]],
    [
      'a failed fetch not found',
      [FETCH_FAILED],
      [null],
      { kind: 'ambiguous', commitMayExist: true, error: 'ORDER_COMMIT_STATUS_AMBIGUOUS: TypeError: Failed to fetch; immediate retry deferred' },
      1,
      1,
      [150],
    ],
    ['a serialization failure resent once', [fault('40001'), created], [], { kind: 'committed', recovered: true }, 2, 0, [150]],
    ['a resend refused', [fault('40001'), { data: { success: false }, error: null }], [], { kind: 'failed', error: 'retry result unavailable' }, 2, 0, [150]],
    ['a resend rejected for good', [fault('40001'), fault('P0001', 'INVALID_TOTAL')], [], { kind: 'failed', error: 'INVALID_TOTAL' }, 2, 0, [150]],
    [
      'a resend lost on the network, then found',
      [fault('40001'), FETCH_FAILED],
      [{ success: true }],
      { kind: 'committed', recovered: true },
      2,
      1,
      [150, 350],
    ],
    [
      'a resend lost on the network, not found',
      [fault('40001', 'could not serialize'), FETCH_FAILED],
      [null],
      {
        kind: 'ambiguous',
        commitMayExist: true,
        error: 'ORDER_COMMIT_STATUS_AMBIGUOUS: could not serialize; retry: TypeError: Failed to fetch',
      },
      2,
      1,
      [150, 350],
    ],
    [
      'two deadlocks: certainly not created, no look-up',
      [fault('40P01', 'deadlock'), fault('40P01', 'deadlock')],
      [],
      { kind: 'ambiguous', commitMayExist: false, error: 'ORDER_COMMIT_STATUS_AMBIGUOUS: deadlock; retry: deadlock' },
      2,
      0,
      [150],
    ],
  ])('%s', async (_, sends, lookups, expected, sent, looked, waits) => {
    const run = commit(sends, lookups);
    expect(await run.outcome).toMatchObject(expected);
    expect(run.invoke).toHaveBeenCalledTimes(sent);
    expect(run.lookup).toHaveBeenCalledTimes(looked);
    expect(run.waits).toEqual(waits);
  });

  it('reports a failing look-up and counts it as not found', async () => {
    const failure = new Error('lookup down');
    const run = commit([FETCH_FAILED], [failure]);
    expect(await run.outcome).toMatchObject({ kind: 'ambiguous', commitMayExist: true });
    expect(run.onLookupError).toHaveBeenCalledWith(failure);
  });

  it('gives a hanging request 30 s, then looks the order up', async () => {
    const clock = useFakeClock();
    const lookup = vi.fn().mockResolvedValue(null);
    const outcome = commitOrderWithRecovery({ invoke: () => new Promise(() => undefined), lookup, failureFallbackMessage: '주문 생성 실패' });
    await clock.advance(30_000 + 150);
    expect(await outcome).toEqual({
      kind: 'ambiguous',
      commitMayExist: true,
      error: 'ORDER_COMMIT_STATUS_AMBIGUOUS: Order request timeout; commit outcome unknown; immediate retry deferred',
    });
    expect(lookup).toHaveBeenCalledTimes(1);
  });
});
