// The terminal's part of a reversal: each planned card cancellation and cash
// receipt cancellation is put on record as dispatching, sent once, and
// recorded with its evidence or why it did not end well. An effect whose
// outcome is unknown is never sent again from here: only a staff member's
// press resumes it (after the reversal decided a resend is safe). A lost
// answer may be read back from the terminal's memory of its last transaction
// within a short window after the dispatch.
import { readPaymentResult } from '../native/paymentResult';
import type { IdentifierInputResult, PaymentResult } from '../native/types';
import { cashReceiptIdentifierDigits, isEffectUncertain, recoverD4Evidence } from './outcomeRules';
import type { RefundEffect, RefundJob } from './outbox';
import { jobSteps, type RefundJobs } from './refundJobs';
import { failureResult, terminalOutcome, type ReversalResult } from './reversalRules';

/** How long after a dispatch the terminal's last transaction can still prove a lost cancellation. */
export const EXACT_EVIDENCE_WINDOW_MS = 135_000;
const IDENTIFIER_INPUT_SECONDS = 60;
const INPUT_NOT_STARTED_TEXT = '현금영수증 원번호 입력을 시작하지 못했습니다. 다시 시도해 주세요.';
const INPUT_REFUSED_TEXT = '현금영수증 원번호 입력이 취소되었거나 올바르지 않습니다. 마스킹되지 않은 원번호로 다시 시도해 주세요.';

export interface TerminalEffectDeps {
  cancelPayment(card: NonNullable<RefundEffect['card']>, recovery: { operationId: string; effectId: string }): Promise<PaymentResult>;
  cancelCashReceipt(cash: NonNullable<RefundEffect['cash']>, identifier: string): Promise<PaymentResult>;
  requestIdentifierInput(prompt: string, timeoutSec: number): Promise<IdentifierInputResult>;
  resendLastTransaction(): Promise<PaymentResult>;
  now(): number;
}

/** The effect of a single card cancellation whose outcome is unknown and whose dispatch is within the window; else null. */
export function lostCardCancellation(job: RefundJob, now: number): RefundEffect | null {
  const [effect] = job.effects;
  if (job.effects.length !== 1 || !effect || effect.kind !== 'card_d4' || !isEffectUncertain(effect) || !effect.dispatchStartedAt) return null;
  return now - Date.parse(effect.dispatchStartedAt) > EXACT_EVIDENCE_WINDOW_MS ? null : effect;
}

export class TerminalEffects {
  constructor(
    private readonly deps: TerminalEffectDeps,
    private readonly jobs: RefundJobs,
  ) {}

  private stamp(): string {
    return new Date(this.deps.now()).toISOString();
  }

  /** Takes a lost card cancellation's evidence from the terminal's memory, within the window after its dispatch. Never fails. */
  async recoverLostEvidence(job: RefundJob): Promise<RefundJob> {
    const effect = lostCardCancellation(job, this.deps.now());
    if (!effect) return job;
    try {
      const last = readPaymentResult(await this.deps.resendLastTransaction());
      const evidence = recoverD4Evidence(effect, last, this.deps.now());
      if (!evidence) return job;
      const updated = await this.jobs.update(job, jobSteps.recovered(effect.id, evidence, this.stamp()));
      console.info('[POS refund recovery] recovered exact D4 evidence from terminal LA', job.operationRef);
      return updated;
    } catch {
      return job;
    }
  }

  /**
   * Sends every effect not yet succeeded, one after the other; a regular cash
   * receipt's cancellation first takes its identifier at the terminal. Answers
   * the job waiting for the server, or the failure to show.
   */
  async dispatch(start: RefundJob): Promise<{ job: RefundJob } | { failure: ReversalResult }> {
    let job = start;
    const regularCount = job.effects.filter((effect) => effect.cash?.mode === 'regular').length;
    let regularPosition = 0;
    for (const planned of start.effects) {
      if (planned.state === 'succeeded') continue;
      const effect = job.effects.find((item) => item.id === planned.id)!;
      if (isEffectUncertain(effect)) {
        console.warn('[POS 환불 복구] 재개되지 않은 미확정 단말 효과:', job.operationRef, effect.id);
        job = await this.jobs.update(job, jobSteps.stopped('TERMINAL_DISPATCH_OUTCOME_UNKNOWN', 'manual_review'));
        return { failure: failureResult(job, 'terminal_retryable') };
      }
      let identifier = '';
      if (effect.cash?.mode === 'regular') {
        regularPosition += 1;
        const typed = await this.typedIdentifier(regularPosition, regularCount);
        if ('refused' in typed) return { failure: failureResult(job, 'terminal_retryable', typed.refused) };
        identifier = typed.digits;
      }
      // The dispatch is on record before the terminal is asked.
      job = await this.jobs.update(job, jobSteps.dispatching(effect.id, this.stamp()));
      const sent = await this.send(job, effect, identifier);
      if ('failure' in sent) return sent;
      job = sent.job;
    }
    job = await this.jobs.update(job, jobSteps.serverPending);
    return { job };
  }

  /** The unmasked identifier of a regular cash receipt, typed at the terminal. */
  private async typedIdentifier(position: number, count: number): Promise<{ digits: string } | { refused: string }> {
    let input: IdentifierInputResult;
    try {
      input = await this.deps.requestIdentifierInput(`현금영수증 취소 원번호를 입력해 주세요 (${position}/${count})`, IDENTIFIER_INPUT_SECONDS);
    } catch {
      return { refused: INPUT_NOT_STARTED_TEXT };
    }
    const digits = input.success ? cashReceiptIdentifierDigits(input.identifier) : null;
    return digits ? { digits } : { refused: INPUT_REFUSED_TEXT };
  }

  /** One effect at the terminal, its outcome recorded. */
  private async send(dispatched: RefundJob, effect: RefundEffect, identifier: string): Promise<{ job: RefundJob } | { failure: ReversalResult }> {
    let job = dispatched;
    let result: PaymentResult;
    try {
      result = readPaymentResult(
        effect.card
          ? await this.deps.cancelPayment(effect.card, { operationId: job.operationId, effectId: effect.id })
          : await this.deps.cancelCashReceipt(effect.cash!, identifier),
      );
    } catch {
      console.warn('[POS 환불 복구] 단말 통신 중단 — 다음 시도에서 재확인/재전송:', job.operationRef, effect.id);
      job = await this.jobs.update(job, jobSteps.effectFailed(effect.id, 'manual_review', 'ambiguous', 'TERMINAL_TRANSPORT_AMBIGUOUS'));
      return { failure: failureResult(job, 'terminal_retryable') };
    }
    const outcome = terminalOutcome(effect, result);
    if (outcome.kind === 'failed') {
      console.warn('[POS 환불 복구] 단말 효과 미완료:', job.operationRef, effect.id, outcome.code);
      job = await this.jobs.update(
        job,
        outcome.ambiguous
          ? jobSteps.effectFailed(effect.id, 'manual_review', 'ambiguous', outcome.code)
          : jobSteps.effectFailed(effect.id, 'server_prepared', 'rejected', outcome.code),
      );
      if (outcome.resendRejected) this.jobs.evidence(outcome.code, job, job.orderId);
      return { failure: failureResult(job, 'terminal_retryable', outcome.message) };
    }
    if (outcome.kind === 'no_evidence') {
      console.warn('[POS 환불 복구] 단말 성공 응답에 승인번호 없음:', job.operationRef, effect.id);
      job = await this.jobs.update(job, jobSteps.effectFailed(effect.id, 'manual_review', 'ambiguous', 'TERMINAL_SUCCESS_EVIDENCE_MISSING'));
      return { failure: failureResult(job, 'terminal_retryable') };
    }
    // The native side may have written this outcome already; the update reads the record again first.
    job = await this.jobs.update(job, jobSteps.succeeded(effect.id, outcome.evidence, this.stamp()));
    console.info('[POS 환불 복구] 단말 효과 완료:', job.operationRef, effect.id);
    return { job };
  }
}
