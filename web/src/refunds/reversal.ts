// Reversal of a paid order: the refund service prepares it, the terminal
// cancels each approval and cash receipt once, and the service finalizes it.
// Every step is written to the refund outbox before it is taken, so a refund
// interrupted anywhere is resumed by the next press (terminal steps) or by the
// automatic resume (the server step only).
//
// The steps are parts of their own:
// - reversalRules.ts: what a press asks, and how each answer is read (pure);
// - reversalCalls.ts: the database and refund service calls with the proofs;
// - refundJobs.ts: the job in the outbox, changed only by its named steps;
// - easyApprovalRestore.ts: a simple-pay approval given too late, restored
//   before the plan (reversalPlan.ts);
// - terminalEffects.ts: each cancellation at the terminal;
// - autoResume.ts: the automatic resume and its notices.
// This class composes them: a press (`refundOrder`, `cancelOrder`) runs one
// reversal at a time, and no automatic pass runs beside it.
import type { IdentifierInputResult, PaymentResult } from '../native/types';
import { isPlainObject } from '../rules/values';
import { RefundAutoResume } from './autoResume';
import { restoreEasyApproval } from './easyApprovalRestore';
import { alreadyReversedCode, ambiguityIsPreDispatch, GENERIC_REFUND_FAILURE, jobNeedsResume, prepareResendAfterUncertain } from './outcomeRules';
import { refundRequestFingerprint, type RefundEffect, type RefundJob, type RefundOutbox } from './outbox';
import type { RefundRecoveryNotice } from './notices';
import { jobSteps, RefundJobs } from './refundJobs';
import { ReversalCalls, type Answer, type ReversalContext } from './reversalCalls';
import { planReversal } from './reversalPlan';
import {
  alreadyRefundedResult,
  allEffectsSucceeded,
  cancelRequestOf,
  failureResult,
  finalizeOutcome,
  finishedResult,
  hasDispatchTrace,
  IN_FLIGHT_TEXT,
  messageOf,
  NO_STORE_TEXT,
  OTHER_STAFF_TEXT,
  prepareOutcome,
  refundRequestOf,
  SERVER_DELAYED_TEXT,
  cutCode,
  textOf,
  type RefundRequestDetails,
  type ReversalRequest,
  type ReversalResult,
} from './reversalRules';
import { TerminalEffects } from './terminalEffects';

export { AUTO_RESUME_INTERVAL_MS } from './autoResume';
export type { ReversalContext } from './reversalCalls';
export { IN_FLIGHT_TEXT, NO_STORE_TEXT, REFUND_REASON_LABELS, SERVER_DELAYED_TEXT } from './reversalRules';
export type { RecoveryState, RefundLine, RefundRequestDetails, ReversalResult } from './reversalRules';

export interface ReversalDeps {
  outbox: RefundOutbox;
  context(): ReversalContext;
  rpc(name: string, args: Record<string, unknown>): Promise<Answer>;
  invokeFunction(name: string, body: Record<string, unknown>): Promise<Answer>;
  /** Makes sure of the anonymous database session; fails when none can be had. */
  ensureSession(): Promise<unknown>;
  cancelPayment(card: NonNullable<RefundEffect['card']>, recovery: { operationId: string; effectId: string }): Promise<PaymentResult>;
  cancelCashReceipt(cash: NonNullable<RefundEffect['cash']>, identifier: string): Promise<PaymentResult>;
  requestIdentifierInput(prompt: string, timeoutSec: number): Promise<IdentifierInputResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  isDesktopShell(): boolean;
  isOnline(): boolean;
  /** Records a refund recovery evidence event (state "refund_recovery:" + code). */
  recordEvidence(code: string, job: RefundJob | null, orderId: string): void;
  newOperationId(): string;
  now(): number;
}

/** One press's reversal: the job it works on, as far as it got. */
interface Press {
  job: RefundJob | null;
}

export class RefundReversal {
  private inFlight = false;
  private readonly calls: ReversalCalls;
  private readonly jobs: RefundJobs;
  private readonly terminal: TerminalEffects;
  private readonly resumer: RefundAutoResume;

  constructor(private readonly deps: ReversalDeps) {
    const calls = (this.calls = new ReversalCalls(deps));
    const jobs = (this.jobs = new RefundJobs(deps, calls));
    const terminal = (this.terminal = new TerminalEffects(deps, jobs));
    this.resumer = new RefundAutoResume(deps, { calls, jobs, terminal });
  }

  get isInFlight(): boolean {
    return this.inFlight;
  }

  /** The last success notice of the automatic resume, when there is one. */
  get refundRecoveryNotice(): RefundRecoveryNotice | null {
    return this.resumer.successNotice;
  }

  get manualReviewNotice(): RefundRecoveryNotice | null {
    return this.resumer.reviewNotice;
  }

  dismissRefundRecoveryNotice(): void {
    this.resumer.dismissSuccess();
  }

  /** Reverses the order: "refund" for a finished order, "cancel" before pickup. */
  refundOrder(orderId: string, request: RefundRequestDetails | string): Promise<ReversalResult> {
    return this.run(orderId, refundRequestOf(request));
  }

  cancelOrder(orderId: string, request: { reasonCode: string; detail: string }): Promise<ReversalResult> {
    return this.run(orderId, cancelRequestOf(request));
  }

  /**
   * Finishes what only needs the server, reports what needs the head office,
   * and marks dispatches a restart interrupted. Never sends a terminal
   * cancellation: only a staff member's press does. `recheck` (the window
   * coming online or into focus) runs the start's pass again: the terminal's
   * memory of a lost answer may be readable only now.
   */
  async autoResume(recheck = false): Promise<void> {
    const context = this.deps.context();
    if (this.inFlight || !context.storeId) return;
    this.inFlight = true;
    try {
      await this.resumer.pass({ ...context, storeId: context.storeId }, recheck);
    } finally {
      this.inFlight = false;
    }
  }

  // ------------------------------------------------------------ a press

  /** `requested` is the order's database id or, for an order the queue does not hold, its number. */
  private async run(requested: string, request: ReversalRequest): Promise<ReversalResult> {
    const context = this.deps.context();
    if (!context.storeId) return { success: false, error: NO_STORE_TEXT };
    if (this.inFlight) return { success: false, error: IN_FLIGHT_TEXT };
    this.inFlight = true;
    // The job this press works on, as far as it got: a failure names it.
    const press: Press = { job: null };
    let orderId = requested;
    try {
      const found = await this.calls.orderIdOf(requested, context.storeId);
      if (!found) return { success: false, error: 'ORDER_NOT_FOUND' };
      orderId = found;
      const serverRequest: Record<string, unknown> = {
        orderId,
        mode: request.mode,
        staffId: context.staffId,
        processedBy: context.staffName,
        ...request.fields,
      };
      await this.jobs.quarantineUnreadable('[POS 환불 복구] 읽을 수 없는 환불 outbox 를 격리 후 복원했습니다:', 'wal_quarantined', orderId);
      const fingerprint = await refundRequestFingerprint(serverRequest);
      press.job = (await this.jobs.list()).find((candidate) => candidate.orderId === orderId) ?? null;
      if (press.job) {
        const answered = await this.settleEarlierJob(press, press.job, fingerprint, context.storeId, context.staffId);
        if (answered) return answered;
      }
      if (!press.job) {
        const refused = await this.newJob(press, orderId, context.storeId, fingerprint, serverRequest, request);
        if (refused) return refused;
      }
      return await this.resume(press.job!);
    } catch (error) {
      const code = messageOf(error) || 'REFUND_RECOVERY_WAL_FAILED';
      console.error('[POS 환불 복구] fail-closed:', press.job?.operationRef ?? '--------', code);
      this.jobs.evidence(`wal_blocked:${code}`, press.job, orderId);
      return failureResult(press.job, 'wal_blocked');
    } finally {
      this.inFlight = false;
    }
  }

  /**
   * An unfinished job of the order found by a press: one of another store or
   * staff member is left alone; one of another request is finished, resumed
   * (when it may have reached a terminal) or abandoned first. Leaves the job
   * to go on with in `press` (none for a new one), or answers the result to show.
   */
  private async settleEarlierJob(press: Press, found: RefundJob, fingerprint: string, storeId: string, staffId: string | null): Promise<ReversalResult | null> {
    let job: RefundJob | null = found;
    if (job.storeId !== storeId) {
      console.warn('[POS 환불 복구] 다른 매장의 미완료 환불 작업:', job.operationRef);
      this.jobs.evidence('foreign_store_job', job, job.orderId);
      return failureResult(job, 'manual_reconciliation');
    }
    if (job.serverRequest.staffId !== staffId) {
      console.warn('[POS 환불 복구] 다른 직원이 시작한 환불 작업:', job.operationRef);
      return failureResult(job, 'server_pending', OTHER_STAFF_TEXT);
    }
    job = press.job = await this.terminal.recoverLostEvidence(job);
    if (job.requestFingerprint !== fingerprint && job.phase === 'server_pending' && job.effects.length > 0 && allEffectsSucceeded(job)) {
      const outcome = await this.resumer.finishInterrupted(job);
      if (outcome === 'already_reversed') return alreadyRefundedResult(job);
      if (outcome === 'completed') return { success: true, operationId: job.operationId, message: '중단됐던 이전 환불이 완료되었습니다.' };
      const operationId = job.operationId;
      job = press.job = (await this.jobs.list()).find((candidate) => candidate.operationId === operationId) ?? null;
    }
    if (!job || job.requestFingerprint === fingerprint) return null;
    if (hasDispatchTrace(job)) {
      console.info('[POS 환불 복구] 단말 전송 흔적이 있는 이전 작업을 먼저 정리합니다:', job.operationRef);
      return this.resume(job);
    }
    const { answer, detail } = await this.calls.server(job, 'abandon');
    if (!detail && answer.success === true && (answer.abandoned === true || answer.missing === true)) {
      await this.jobs.discard(job);
      console.info('[POS 환불 복구] 미전송 이전 작업을 폐기하고 새 요청으로 전환합니다.');
      press.job = null;
      return null;
    }
    const code = cutCode(detail ?? (textOf(answer.error) || 'REVERSAL_ABANDON_UNAVAILABLE'));
    if (code.includes('REVERSAL_OPERATION_NOT_SAFE_TO_ABANDON')) return this.resume(job);
    await this.jobs.update(job, jobSteps.stopped(code));
    return failureResult(job, 'server_pending');
  }

  /** Plans the reversal from the server's payment row and writes the job (into `press`) before anything is sent; answers a refusal. */
  private async newJob(
    press: Press,
    orderId: string,
    storeId: string,
    fingerprint: string,
    serverRequest: Record<string, unknown>,
    request: ReversalRequest,
  ): Promise<ReversalResult | null> {
    const payment = await this.calls.readPayment(storeId, orderId);
    if (payment.error) return { success: false, error: `결제 조회 실패 — ${messageOf(payment.error)}. 잠시 후 다시 시도해 주세요.` };
    let paymentRow = isPlainObject(payment.data) ? payment.data : null;
    if (paymentRow && request.full) paymentRow = await restoreEasyApproval(this.deps, this.calls, orderId, paymentRow);
    const plan = planReversal(paymentRow, request.full, request.cashReason, this.deps.isDesktopShell());
    if (!plan.ok) {
      this.jobs.evidence('plan_blocked', null, orderId);
      return { success: false, error: plan.error };
    }
    press.job = await this.jobs.create({
      operationId: this.deps.newOperationId(),
      orderId,
      storeId,
      requestFingerprint: fingerprint,
      serverRequest,
      phase: 'local_prepared',
      effects: plan.effects,
    });
    return null;
  }

  // ------------------------------------------------------------ the steps of a job

  /** Takes the job from where it stands: prepare at the service, cancel at the terminal, finalize at the service. */
  private async resume(start: RefundJob): Promise<ReversalResult> {
    let job = start;
    const already = alreadyReversedCode(job.lastErrorCode ?? '');
    if (already) return this.jobs.settleAlreadyReversed(job, already);
    const uncertain = job.phase === 'manual_review' || job.effects.some((effect) => effect.state === 'ambiguous');
    if (uncertain && ambiguityIsPreDispatch(job.effects, job.lastErrorCode)) {
      console.info('[POS 환불 복구] 단말 미전송 실패 WAL 안전 재개:', job.operationRef);
      job = await this.jobs.update(job, jobSteps.resumedBeforeDispatch);
    }
    if (jobNeedsResume(job)) {
      console.info('[POS 환불 복구] 미확정/격리 작업을 재시도 가능 상태로 재개:', job.lastErrorCode ?? '');
      job = await this.jobs.update(job, (current) => prepareResendAfterUncertain(current) as RefundJob);
      this.jobs.evidence('resend_after_uncertain', job, job.orderId);
    }

    if (job.phase === 'local_prepared' || job.phase === 'server_prepared') {
      const prepared = await this.prepare(job);
      if ('result' in prepared) return prepared.result;
      job = prepared.job;
    }
    if (job.phase === 'server_prepared' || job.phase === 'terminal_dispatch') {
      const dispatched = await this.terminal.dispatch(job);
      if ('failure' in dispatched) return dispatched.failure;
      job = dispatched.job;
    }
    if (job.phase === 'server_completed') job = await this.jobs.update(job, jobSteps.reopened);
    if (job.phase !== 'server_pending') return failureResult(job, 'server_pending');
    return this.finalize(job);
  }

  private async prepare(start: RefundJob): Promise<{ job: RefundJob } | { result: ReversalResult }> {
    let job = start;
    const outcome = prepareOutcome(job, await this.calls.server(job, 'prepare'));
    switch (outcome.kind) {
      case 'settle':
        return { result: await this.jobs.settleAlreadyReversed(job, outcome.code) };
      case 'discard':
        await this.jobs.discard(job);
        return { result: { success: false, error: outcome.code, operationId: job.operationId } };
      case 'refused':
        job = await this.jobs.update(job, jobSteps.stopped(outcome.code, outcome.retry ? undefined : 'manual_review'));
        console.warn('[POS 환불 복구] 서버 준비 실패:', job.operationRef, outcome.code);
        if (outcome.retry) return { result: failureResult(job, 'server_pending', outcome.message) };
        this.jobs.evidence(`prepare_manual:${outcome.code}`, job, job.orderId);
        return { result: failureResult(job, 'manual_reconciliation') };
      case 'mismatch':
        job = await this.jobs.update(job, jobSteps.stopped(outcome.code, 'manual_review'));
        this.jobs.evidence(`prepare_manual:${outcome.code}`, job, job.orderId);
        return { result: failureResult(job, 'manual_reconciliation') };
      case 'prepared':
        return { job: await this.jobs.update(job, jobSteps.prepared(outcome.effects)) };
    }
  }

  private async finalize(start: RefundJob): Promise<ReversalResult> {
    let job = start;
    const answered = await this.calls.server(job, 'finalize');
    const outcome = finalizeOutcome(answered);
    if (outcome.kind !== 'finished') console.warn('[POS 환불 복구] 서버 확정 미완료:', job.operationRef, outcome.code);
    switch (outcome.kind) {
      case 'settle':
        return this.jobs.settleAlreadyReversed(job, outcome.code);
      case 'manual':
        job = await this.jobs.update(job, jobSteps.stopped(outcome.code, 'manual_review'));
        this.jobs.evidence(`finalize_manual:${outcome.code}`, job, job.orderId);
        return failureResult(job, 'manual_reconciliation');
      case 'retry':
        job = await this.jobs.update(job, jobSteps.stopped(outcome.code));
        return failureResult(job, 'server_pending', job.effects.length > 0 ? SERVER_DELAYED_TEXT : GENERIC_REFUND_FAILURE);
      case 'finished': {
        await this.jobs.complete(job, '[POS 환불 복구] 완료 WAL 정리 지연:');
        const result = finishedResult(job, answered.answer);
        // The evidence journal keeps a reversal the server made otherwise than asked.
        if (result.mode && result.mode !== job.serverRequest.mode) this.jobs.evidence(`mode_changed:${String(job.serverRequest.mode)}>${result.mode}`, job, job.orderId);
        return result;
      }
    }
  }
}
