import type { RefundJob } from './outbox';
import type { Answer } from './reversalCalls';
import { jobsInReview, RefundAutoResume, resumeAction } from './autoResume';
import { TerminalEffects } from './terminalEffects';
import { cardEffect, succeededEffect, TEST_STAFF, TEST_START, testContext, testJob, testJobs } from './reversalTestkit';

const other = '5b1c0de0-0000-4000-8000-0000000000a3';

describe('what a pass does with a job', () => {
  it.each([
    ['finished', testJob({ phase: 'server_completed', effects: [succeededEffect()] }), { kind: 'delete' }],
    ['already reversed at the server', testJob({ lastErrorCode: 'ORDER_ALREADY_CANCELLED: x' }), { kind: 'settle', code: 'ORDER_ALREADY_CANCELLED' }],
    ['done at the terminal, not yet moved on', testJob({ phase: 'terminal_dispatch', effects: [succeededEffect()] }), { kind: 'finish', toServer: true, allDone: true }],
    ['waiting for the server', testJob({ phase: 'server_pending', effects: [succeededEffect()] }), { kind: 'finish', toServer: false, allDone: true }],
    ['in review though done', testJob({ phase: 'manual_review', effects: [succeededEffect()] }), { kind: 'finish', toServer: false, allDone: true }],
    ['not sent yet', testJob({ phase: 'local_prepared', effects: [] }), { kind: 'finish', toServer: false, allDone: true }],
    ['open at the terminal', testJob(), { kind: 'finish', toServer: false, allDone: false }],
  ])('%s', (_name, job, action) => {
    expect(resumeAction(job)).toEqual(action);
  });

  it('warns of the jobs in review and those with an unknown effect', () => {
    const review = testJob({ phase: 'manual_review' });
    const unknown = testJob({ effects: [cardEffect({ state: 'ambiguous' })] });
    expect(jobsInReview([review, unknown, testJob()])).toEqual([review, unknown]);
  });
});

function resumeWorld(jobs: RefundJob[], finalize: Answer = { data: { success: true, order_number: ' A-7 ' }, error: null }, online = true) {
  const world = testJobs(jobs, { finalize });
  const terminal = new TerminalEffects(
    { cancelPayment: vi.fn(), cancelCashReceipt: vi.fn(), requestIdentifierInput: vi.fn(), resendLastTransaction: vi.fn(async () => Promise.reject(new Error('agent down'))), now: () => TEST_START },
    world.jobs,
  );
  const resumer = new RefundAutoResume({ isOnline: () => online }, { calls: world.calls, jobs: world.jobs, terminal });
  const pass = (staffId = TEST_STAFF, recheck = false) => resumer.pass({ ...testContext, storeId: testContext.storeId!, staffId }, recheck);
  return { ...world, resumer, pass };
}

describe('the automatic pass', () => {
  const waiting = testJob({ phase: 'terminal_dispatch', effects: [succeededEffect()] });

  it.each([
    ['finalizes a job of its staff member and says so', true, TEST_STAFF, 1, '중단됐던 환불 처리가 자동으로 완료되었습니다 (주문 A-7).'],
    ['leaves a job of another staff member waiting', true, other, 0, null],
    ['leaves it waiting offline', false, TEST_STAFF, 0, null],
  ])('%s', async (_name, online, staffId, finalized, notice) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const world = resumeWorld([waiting], undefined, online);
    await world.pass(staffId);
    expect(world.bodies.filter((body) => body.phase === 'finalize')).toHaveLength(finalized);
    expect(world.resumer.successNotice?.message ?? null).toBe(notice);
    expect(await world.outbox.listRefundJobs()).toHaveLength(finalized ? 0 : 1);
    if (!finalized) expect((await world.outbox.listRefundJobs())[0]!.phase).toBe('server_pending');
  });

  it('completes the jobs headquarters resolved and warns of the rest in review', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const resolved = testJob({ phase: 'manual_review', lastErrorCode: 'TIMEOUT' });
    const [order, operationId] = ['22222222-2222-4333-8444-555555555555', '0f0e0d0c-0000-4000-8000-00000000abce'];
    const open = testJob({ id: `pos:reversal:${order}`, orderId: order, operationId, operationRef: operationId.slice(-8), phase: 'manual_review' });
    const world = resumeWorld([resolved, open]);
    world.deps.rpc.mockResolvedValueOnce({ data: { ok: true, resolved_operation_ids: [resolved.operationId] }, error: null });
    await world.pass();
    expect(world.deps.rpc).toHaveBeenCalledWith('pos_sync_refund_recovery_alerts', expect.objectContaining({ p_alerts: [expect.objectContaining({ operation_id: resolved.operationId }), expect.anything()] }));
    expect((await world.outbox.listRefundJobs()).map((job) => job.operationId)).toEqual([open.operationId]);
    expect(world.resumer.reviewNotice).toMatchObject({ type: 'warning' });
  });

  it('marks a dispatch a restart interrupted on its first pass and on a recheck only', async () => {
    const dispatching = testJob({ phase: 'terminal_dispatch', effects: [cardEffect({ state: 'dispatching', attempts: 1, dispatchStartedAt: new Date(TEST_START).toISOString() })] });
    const world = resumeWorld([dispatching]);
    const phase = async () => (await world.outbox.listRefundJobs())[0]!.phase;
    await world.pass();
    expect(await phase()).toBe('manual_review');
    await world.outbox.updateRefundJob(dispatching.operationId, () => dispatching);
    await world.pass();
    expect(await phase()).toBe('terminal_dispatch');
    await world.pass(TEST_STAFF, true);
    expect(await phase()).toBe('manual_review');
  });
});

describe('a job finished by the automatic resume', () => {
  const done = testJob({ phase: 'server_pending', effects: [succeededEffect()] });

  it.each([
    ['finalized', { data: { success: true }, error: null }, 'completed', null, []],
    ['already reversed', { data: { success: false, error: 'ORDER_ALREADY_REFUNDED' }, error: null }, 'already_reversed', null, ['already_reversed:ORDER_ALREADY_REFUNDED']],
    ['refused for review', { data: { success: false, error: 'REVERSAL_OPERATION_PAYLOAD_CONFLICT' }, error: null }, 'pending', 'manual_review', ['finalize_manual:REVERSAL_OPERATION_PAYLOAD_CONFLICT']],
    ['not reached', { data: null, error: { name: 'FunctionsFetchError' } }, 'pending', 'server_pending', []],
  ])('%s', async (_name, finalize, outcome, phase, evidence) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const world = resumeWorld([done], finalize);
    expect(await world.resumer.finishInterrupted(done)).toBe(outcome);
    expect((await world.outbox.listRefundJobs())[0]?.phase ?? null).toBe(phase);
    expect(world.evidence).toEqual(evidence);
  });
});
