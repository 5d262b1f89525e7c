import type { RefundEffect, RefundJob } from './outbox';
import { jobSteps } from './refundJobs';
import { cardEffect, cashEffect, succeededEffect, testJob, testJobs } from './reversalTestkit';

const AT = '2026-12-17T01:00:05.000Z';
const EVIDENCE = { refundApprovalNo: '90001111' };

/** What a step leaves: the job's phase and code (null when it has none) and the first effects' fields. */
type Left = { phase: string; code: string | null; effects?: Record<string, unknown>[] };

describe('the steps of a job', () => {
  it.each<[string, RefundJob, (job: RefundJob) => RefundJob, Left]>([
    [
      'a resume before any dispatch counts the unknown effects as refused',
      testJob({ phase: 'manual_review', lastErrorCode: 'EASYCARD_NOT_RUNNING', effects: [cardEffect({ state: 'ambiguous', lastErrorCode: 'EASYCARD_NOT_RUNNING' })] }),
      jobSteps.resumedBeforeDispatch,
      { phase: 'server_prepared', code: null, effects: [{ state: 'rejected', lastErrorCode: 'EASYCARD_NOT_RUNNING' }] },
    ],
    [
      'a dispatch counts the attempt and clears the codes',
      testJob({ lastErrorCode: 'X', effects: [cardEffect({ state: 'rejected', attempts: 1, lastErrorCode: 'EASYCARD_BUSY' })] }),
      jobSteps.dispatching('d4:root', AT),
      { phase: 'terminal_dispatch', code: null, effects: [{ state: 'dispatching', attempts: 2, dispatchStartedAt: AT, lastErrorCode: undefined }] },
    ],
    [
      'a success keeps its evidence',
      testJob({ phase: 'terminal_dispatch', lastErrorCode: 'X', effects: [cardEffect({ state: 'dispatching', attempts: 1 }), cashEffect()] }),
      jobSteps.succeeded('d4:root', EVIDENCE, AT),
      { phase: 'terminal_dispatch', code: 'X', effects: [{ state: 'succeeded', evidence: EVIDENCE, succeededAt: AT }, { state: 'prepared' }] },
    ],
    [
      'a recovered last effect sends the job to the server',
      testJob({ phase: 'manual_review', lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN', effects: [cardEffect({ state: 'ambiguous', lastErrorCode: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' })] }),
      jobSteps.recovered('d4:root', EVIDENCE, AT),
      { phase: 'server_pending', code: null, effects: [{ state: 'succeeded', evidence: EVIDENCE, lastErrorCode: undefined }] },
    ],
    [
      'a recovered effect with another still open leaves the job at the terminal',
      testJob({ phase: 'manual_review', effects: [cardEffect({ state: 'ambiguous' }), cashEffect()] }),
      jobSteps.recovered('d4:root', EVIDENCE, AT),
      { phase: 'terminal_dispatch', code: null, effects: [{ state: 'succeeded' }, { state: 'prepared' }] },
    ],
    [
      'a failure in review takes its code onto the job',
      testJob({ lastErrorCode: 'OLD' }),
      jobSteps.effectFailed('d4:root', 'manual_review', 'ambiguous', 'TIMEOUT'),
      { phase: 'manual_review', code: 'TIMEOUT', effects: [{ state: 'ambiguous', lastErrorCode: 'TIMEOUT' }] },
    ],
    [
      'a refusal leaves the job its code',
      testJob({ lastErrorCode: 'OLD' }),
      jobSteps.effectFailed('d4:root', 'server_prepared', 'rejected', '01'),
      { phase: 'server_prepared', code: 'OLD', effects: [{ state: 'rejected', lastErrorCode: '01' }] },
    ],
    ['a stop keeps the phase unless given', testJob({ phase: 'server_pending' }), jobSteps.stopped('LATER'), { phase: 'server_pending', code: 'LATER' }],
    ['a job found done at the terminal waits for the server, its code kept', testJob({ lastErrorCode: 'X', effects: [succeededEffect()] }), jobSteps.waitsForServer, { phase: 'server_pending', code: 'X' }],
    ['the end of a dispatch clears the code', testJob({ lastErrorCode: 'X', effects: [succeededEffect()] }), jobSteps.serverPending, { phase: 'server_pending', code: null }],
  ])('%s', (_name, job, step, left) => {
    const next = step(job);
    expect(next.phase).toBe(left.phase);
    expect('lastErrorCode' in next ? next.lastErrorCode : null).toBe(left.code);
    for (const [index, fields] of (left.effects ?? []).entries()) {
      for (const [key, value] of Object.entries(fields)) expect(next.effects[index]![key as keyof RefundEffect], key).toEqual(value);
    }
  });
});

describe('the end of a job in the outbox', () => {
  it.each([
    ['a job that reached the terminal is settled with its evidence kept', testJob({ effects: [cardEffect({ state: 'rejected', attempts: 1 })] }), ['already_reversed:ORDER_ALREADY_REFUNDED'], []],
    ['a job that cannot have reached it is abandoned at the service', testJob(), [], ['abandon']],
  ])('%s', async (_name, job, evidence, phases) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const world = testJobs([job]);
    expect(await world.jobs.settleAlreadyReversed(job, 'ORDER_ALREADY_REFUNDED')).toMatchObject({ success: true, alreadyRefunded: true });
    expect(world.evidence).toEqual(evidence);
    expect(world.bodies.map((body) => body.phase)).toEqual(phases);
    expect(await world.outbox.listRefundJobs()).toEqual([]);
  });

  it('completes a finished job and removes it; a failed cleanup is only logged', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const world = testJobs([testJob({ phase: 'server_pending', effects: [succeededEffect()] })]);
    await world.jobs.complete(testJob(), 'cleanup delayed');
    expect(await world.outbox.listRefundJobs()).toEqual([]);
    await world.jobs.complete(testJob(), 'cleanup delayed');
    expect(warn).toHaveBeenCalledWith('cleanup delayed', 'REFUND_RECOVERY_OPERATION_NOT_FOUND');
  });
});
