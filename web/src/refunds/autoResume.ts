// The automatic resume of refunds: every 15 s, and when the window comes
// online or into focus, it finishes what only needs the server, tells
// headquarters of the jobs that need it (clearing those it resolved), settles
// jobs the server had already reversed, and keeps the notices the order screen
// shows: the last refund it finished, and the jobs left for review. It never
// sends a terminal cancellation: only a staff member's press does. On its
// first pass (and on a recheck) it reads the terminal's memory for lost
// answers and marks the dispatches a restart interrupted.
import { alreadyReversedCode } from './outcomeRules';
import { refundAlertRows, resolvedRefundOperations, type RefundJob } from './outbox';
import { reconcileRefundNotice, type RefundRecoveryNotice } from './notices';
import { jobSteps, type RefundJobs } from './refundJobs';
import type { ReversalCalls, ReversalContext } from './reversalCalls';
import { allEffectsSucceeded, finalizeOutcome, messageOf, textOf } from './reversalRules';
import type { TerminalEffects } from './terminalEffects';

export const AUTO_RESUME_INTERVAL_MS = 15_000;
const CLEANUP_DELAYED_LOG = '[POS refund recovery] completed WAL cleanup delayed';

/** What a pass does with a job it finds. */
export type ResumeAction =
  | { kind: 'delete' }
  | { kind: 'settle'; code: string }
  /** `toServer`: every effect is done at the terminal and the job moves on to the server. */
  | { kind: 'finish'; toServer: boolean; allDone: boolean };

export function resumeAction(job: RefundJob): ResumeAction {
  if (job.phase === 'server_completed') return { kind: 'delete' };
  const reversed = alreadyReversedCode(job.lastErrorCode ?? '');
  if (reversed) return { kind: 'settle', code: reversed };
  const allDone = allEffectsSucceeded(job);
  const toServer = allDone && job.phase !== 'server_pending' && job.phase !== 'manual_review' && job.phase !== 'local_prepared';
  return { kind: 'finish', toServer, allDone };
}

/** The jobs the staff is warned of: in review, or with an effect whose outcome is unknown. */
export const jobsInReview = (jobs: readonly RefundJob[]) =>
  jobs.filter((job) => job.phase === 'manual_review' || job.effects.some((effect) => effect.state === 'ambiguous'));

export interface AutoResumeDeps {
  isOnline(): boolean;
}

export class RefundAutoResume {
  private notice: RefundRecoveryNotice | null = null;
  private warning: RefundRecoveryNotice | null = null;
  private firstPass = true;
  private listedAtStart = false;

  constructor(
    private readonly deps: AutoResumeDeps,
    private readonly parts: { calls: ReversalCalls; jobs: RefundJobs; terminal: TerminalEffects },
  ) {}

  /** The last success notice of the automatic resume, when there is one. */
  get successNotice(): RefundRecoveryNotice | null {
    return this.notice;
  }

  get reviewNotice(): RefundRecoveryNotice | null {
    return this.warning;
  }

  dismissSuccess(): void {
    this.notice = null;
  }

  /**
   * Finalizes a job whose terminal part is done; a finish is announced by the
   * success notice. Answers how it ended; a refusal leaves the job waiting
   * (or in review when no retry can mend it).
   */
  async finishInterrupted(job: RefundJob): Promise<'completed' | 'already_reversed' | 'pending'> {
    const { calls, jobs } = this.parts;
    const answered = await calls.server(job, 'finalize');
    const outcome = finalizeOutcome(answered);
    if (outcome.kind === 'settle') {
      await jobs.settleAlreadyReversed(job, outcome.code);
      return 'already_reversed';
    }
    if (outcome.kind !== 'finished') {
      const manual = outcome.kind === 'manual';
      await jobs.update(job, jobSteps.stopped(outcome.code, manual ? 'manual_review' : 'server_pending'));
      if (manual) jobs.evidence(`finalize_manual:${outcome.code}`, job, job.orderId);
      return 'pending';
    }
    await jobs.complete(job, CLEANUP_DELAYED_LOG);
    const number = textOf(answered.answer.order_number);
    this.notice = {
      id: `refund-recovery-completed-${job.operationId}`,
      type: 'success',
      message: `중단됐던 환불 처리가 자동으로 완료되었습니다${number ? ` (주문 ${number})` : ''}.`,
    };
    return 'completed';
  }

  /** One pass over the store's jobs; `recheck` reads the terminal's memory again. Never fails. */
  async pass(context: ReversalContext & { storeId: string }, recheck: boolean): Promise<void> {
    const { jobs, terminal } = this.parts;
    const first = this.firstPass || recheck;
    this.firstPass = false;
    if (!this.listedAtStart) {
      this.listedAtStart = true;
      await this.listAtStart();
    }
    try {
      await jobs.quarantineUnreadable('[POS refund recovery] unreadable outbox quarantined', 'refund_recovery_wal_quarantined', '');
      const found = await jobs.ofStore(context.storeId);
      const online = Boolean(this.deps.isOnline() && context.deviceOrderToken && context.operatorToken && context.staffId);
      if (online) await this.reportToHeadquarters(context.storeId, found);
      if (first) {
        for (const job of await jobs.ofStore(context.storeId)) {
          if (job.phase === 'terminal_dispatch' || job.phase === 'manual_review') await terminal.recoverLostEvidence(job);
        }
        await jobs.markInterruptedDispatches();
      }
      for (const job of await jobs.ofStore(context.storeId)) {
        const action = resumeAction(job);
        if (action.kind === 'delete') {
          await jobs.deleteCompleted(job);
          continue;
        }
        if (action.kind === 'settle') {
          await jobs.settleAlreadyReversed(job, action.code);
          continue;
        }
        const current = action.toServer ? await jobs.update(job, jobSteps.waitsForServer) : job;
        if (current.phase === 'server_pending' && action.allDone && online && current.serverRequest.staffId === context.staffId) {
          await this.finishInterrupted(current);
        }
      }
      this.warning = reconcileRefundNotice(this.warning, jobsInReview(await jobs.ofStore(context.storeId)));
    } catch (error) {
      console.warn('[POS refund recovery] automatic resume failed closed', messageOf(error) || 'REFUND_RECOVERY_AUTO_RESUME_FAILED');
    }
  }

  /** Lists the outbox once at the start: what a previous run left unsettled at the terminal is logged. Never fails. */
  private async listAtStart(): Promise<void> {
    try {
      const inReview = (await this.parts.jobs.list()).filter((job) => job.phase === 'manual_review').length;
      if (inReview > 0) console.warn('[POS 환불 복구] 이전 실행의 단말 결과 미확정 건이 있습니다.', inReview);
    } catch (error) {
      console.warn('[POS 환불 복구] WAL 초기 점검 실패:', messageOf(error) || 'REFUND_RECOVERY_WAL_READ_FAILED');
    }
  }

  /** Tells headquarters of the jobs that need it and completes those it resolved; a failure only delays it. */
  private async reportToHeadquarters(storeId: string, found: RefundJob[]): Promise<void> {
    const { calls, jobs } = this.parts;
    try {
      const alerts = refundAlertRows(found);
      if (alerts.length === 0) return;
      const { data, error } = await calls.syncAlerts(storeId, alerts);
      if (error) throw error;
      for (const id of resolvedRefundOperations(data, alerts.map((alert) => alert.operation_id))) {
        const job = found.find((candidate) => candidate.operationId === id);
        if (!job) continue;
        await jobs.complete(job, CLEANUP_DELAYED_LOG, 'hq_resolution');
        console.info('[POS refund recovery] HQ reconciliation cleared local WAL', id.slice(-8));
      }
    } catch (error) {
      console.warn('[POS refund recovery] HQ reconciliation sync delayed', messageOf(error) || 'REFUND_RECOVERY_SYNC_FAILED');
    }
  }
}
