// The reversal's memory: its job in the refund outbox and the evidence
// journal. Every change of a job is one of the pure steps below, applied by
// the outbox to the record it reads again first (the native side writes a card
// cancellation's outcome into the same record), so a step never works on a
// stale copy. The reversal reaches the outbox only through `RefundJobs`.
import type { RefundEvidence } from './outcomeRules';
import type { NewRefundJob, RefundEffect, RefundJob, RefundOutbox } from './outbox';
import type { ReversalCalls } from './reversalCalls';
import { alreadyRefundedResult, hasDispatchTrace, messageOf, type ReversalResult } from './reversalRules';

type JobChange = (job: RefundJob) => RefundJob;

const withoutError = <T extends { lastErrorCode?: string }>(value: T): T => {
  const copy = { ...value };
  delete copy.lastErrorCode;
  return copy;
};

const eachEffect = (job: RefundJob, effectId: string, change: (effect: RefundEffect) => RefundEffect) =>
  job.effects.map((effect) => (effect.id === effectId ? change(effect) : effect));

/** The steps a job takes; each answers the next job from the current one. */
export const jobSteps = {
  /** A press resumes a job whose uncertainty arose before any dispatch: its unknown effects count as refused. */
  resumedBeforeDispatch: (job: RefundJob): RefundJob =>
    withoutError({
      ...job,
      phase: 'server_prepared',
      effects: job.effects.map((effect) => (effect.state === 'ambiguous' ? { ...effect, state: 'rejected' as const } : effect)),
    }),
  /** The service prepared the reversal; `effects` are those the terminal still has to cancel. */
  prepared: (effects: RefundEffect[]): JobChange => (job) => withoutError({ ...job, phase: 'server_prepared', effects }),
  /** The effect goes to the terminal: on record before the terminal is asked. */
  dispatching: (effectId: string, at: string): JobChange => (job) =>
    withoutError({
      ...job,
      phase: 'terminal_dispatch',
      effects: eachEffect(job, effectId, (effect) => withoutError({ ...effect, state: 'dispatching', attempts: effect.attempts + 1, dispatchStartedAt: at })),
    }),
  /** The terminal cancelled the effect. */
  succeeded: (effectId: string, evidence: RefundEvidence, at: string): JobChange => (job) => ({
    ...job,
    phase: 'terminal_dispatch',
    effects: eachEffect(job, effectId, (effect) => withoutError({ ...effect, state: 'succeeded', evidence, succeededAt: at })),
  }),
  /** A lost cancellation's evidence found in the terminal's memory; the job waits for the server once every effect succeeded. */
  recovered: (effectId: string, evidence: RefundEvidence, at: string): JobChange => (job) => {
    const effects = eachEffect(job, effectId, (effect) => ({ ...effect, state: 'succeeded', evidence, succeededAt: at, lastErrorCode: undefined }));
    return withoutError({ ...job, effects, phase: effects.every((effect) => effect.state === 'succeeded') ? 'server_pending' : 'terminal_dispatch' });
  },
  /** The effect did not end well: its state and code; the job's phase, and its code when it goes to review. */
  effectFailed: (effectId: string, phase: RefundJob['phase'], state: RefundEffect['state'], code: string): JobChange => (job) => ({
    ...job,
    phase,
    lastErrorCode: phase === 'manual_review' ? code : job.lastErrorCode,
    effects: eachEffect(job, effectId, (effect) => ({ ...effect, state, lastErrorCode: code })),
  }),
  /** The dispatch ended with every effect done at the terminal: the server's part is next. */
  serverPending: (job: RefundJob): RefundJob => withoutError({ ...job, phase: 'server_pending' }),
  /** Found with every effect done at the terminal: the server's part is next, the last code kept. */
  waitsForServer: (job: RefundJob): RefundJob => ({ ...job, phase: 'server_pending' }),
  /** A job marked finished that is still in the outbox is finalized again (the service answers a replay). */
  reopened: (job: RefundJob): RefundJob => ({ ...job, phase: 'server_pending', completionSource: undefined }),
  /** The job stops with a code; in `phase` when given, else where it is. */
  stopped: (code: string, phase?: RefundJob['phase']): JobChange => (job) => ({ ...job, phase: phase ?? job.phase, lastErrorCode: code }),
  completed: (source?: 'hq_resolution'): JobChange => (job) => ({ ...job, phase: 'server_completed', ...(source ? { completionSource: source } : {}) }),
};

export interface RefundJobDeps {
  outbox: RefundOutbox;
  /** Records a refund recovery evidence event (state "refund_recovery:" + code). */
  recordEvidence(code: string, job: RefundJob | null, orderId: string): void;
}

export class RefundJobs {
  constructor(
    private readonly deps: RefundJobDeps,
    private readonly calls: ReversalCalls,
  ) {}

  /** Every job in the outbox. */
  list(): Promise<RefundJob[]> {
    return this.deps.outbox.listRefundJobs();
  }

  /** Writes a new job before anything of it is sent. */
  create(job: NewRefundJob): Promise<RefundJob> {
    return this.deps.outbox.createRefundJob(job);
  }

  update(job: RefundJob, change: JobChange): Promise<RefundJob> {
    return this.deps.outbox.updateRefundJob(job.operationId, change);
  }

  /** Throws away a job that cannot have reached a terminal (the outbox refuses any other). */
  discard(job: RefundJob): Promise<void> {
    return this.deps.outbox.discardRefundJob(job.operationId);
  }

  /** Removes a job marked finished. */
  deleteCompleted(job: RefundJob): Promise<void> {
    return this.deps.outbox.deleteCompletedRefundJob(job.operationId);
  }

  /** A restart interrupted every dispatch still under way: its outcome is unknown. */
  async markInterruptedDispatches(): Promise<void> {
    await this.deps.outbox.markInterruptedDispatches();
  }

  evidence(code: string, job: RefundJob | null, orderId: string): void {
    this.deps.recordEvidence(code.slice(0, 128), job, orderId);
  }

  /** The jobs of the store. */
  async ofStore(storeId: string): Promise<RefundJob[]> {
    return (await this.list()).filter((job) => job.storeId === storeId);
  }

  /** Logs and journals an unreadable outbox put aside (and what could be kept of it). */
  async quarantineUnreadable(log: string, evidencePrefix: string, orderId: string): Promise<void> {
    const quarantine = await this.deps.outbox.quarantineUnreadableOutbox();
    if (quarantine?.quarantined) {
      console.warn(log, quarantine.code);
      this.evidence(`${evidencePrefix}:${quarantine.code}:kept${quarantine.salvagedJobs}:dropped${quarantine.droppedJobs}`, null, orderId);
    }
  }

  /** The server finished the job: it is marked so and leaves the outbox; a failure of either only delays the cleanup. */
  async complete(job: RefundJob, delayedLog: string, source?: 'hq_resolution'): Promise<void> {
    try {
      await this.update(job, jobSteps.completed(source));
      await this.deleteCompleted(job);
    } catch (error) {
      console.warn(delayedLog, messageOf(error) || 'WAL_CLEANUP_FAILED');
    }
  }

  /**
   * The server had already reversed the order: a job that may have reached a
   * terminal is settled with its evidence kept, one that cannot have is
   * abandoned at the server and thrown away.
   */
  async settleAlreadyReversed(job: RefundJob, code: string): Promise<ReversalResult> {
    try {
      if (hasDispatchTrace(job)) {
        await this.deps.outbox.settleRefundJob(job.operationId, code);
        this.evidence(`already_reversed:${code}`, job, job.orderId);
      } else {
        await this.calls.server(job, 'abandon');
        await this.discard(job);
      }
    } catch (error) {
      console.warn('[POS 환불 복구] 이미 환불된 주문의 WAL 정리 지연:', messageOf(error) || 'WAL_SETTLE_FAILED');
    }
    console.info('[POS 환불 복구] 서버가 이미 환불/취소를 확정한 작업을 정리했습니다:', job.operationRef);
    return alreadyRefundedResult(job);
  }
}
