// The reversal's pure rules: what a refund or cancel press asks of the refund
// service, how the service's "prepare" and "finalize" answers and the
// terminal's answer to a cancellation are read, and what the staff member is
// told. Plain data in, a decision out; the reversal (reversal.ts) acts on it.
import type { PaymentResult } from '../native/types';
import { isPlainObject } from '../rules/values';
import {
  alreadyReversedCode,
  ALREADY_REFUNDED_TEXT,
  classifyPrepareFailure,
  classifyServerFailure,
  classifyTerminalFailure,
  GENERIC_REFUND_FAILURE,
  isResendRejectedAfterUncertain,
  RESEND_REJECTED_AFTER_UNCERTAIN,
  serverFailureMessage,
  type RefundEvidence,
} from './outcomeRules';
import { applyPrepareExclusions, isRefundJobDiscardable, type RefundEffect, type RefundJob } from './outbox';

export const REFUND_REASON_LABELS: Record<string, string> = { damage: '파손', quality: '품질불만', wrong: '오주문', etc: '기타' };
export const SERVER_DELAYED_TEXT = '단말 취소는 완료됐고 서버 반영이 지연되고 있습니다. 잠시 후 다시 눌러 주세요.';
export const IN_FLIGHT_TEXT = '다른 환불/취소가 처리 중입니다. 잠시 후 다시 시도해 주세요.';
export const NO_STORE_TEXT = '연결된 매장 ID가 없습니다';
export const OTHER_STAFF_TEXT = '이 환불을 시작한 동일 직원의 PIN으로 다시 로그인한 뒤 시도해 주세요. 단말 취소는 실행하지 않았습니다.';
const NOT_REACHED_TEXT = '카드 단말과 연결하지 못해 취소를 보내지 못했습니다. 단말 연결을 확인한 뒤 다시 시도해 주세요.';
const REJECTED_TEXT = '카드 단말이 취소를 거절했습니다. 잠시 후 다시 시도해 주세요.';

/** Finalize refusals that no retry can mend: the job goes to review. */
const FINALIZE_MANUAL = [
  'INVALID_ORIGIN_PLAN',
  'ORIGIN_PLAN_COUNT_MISMATCH',
  'ORIGIN_PLAN_EVIDENCE_MISMATCH',
  'REVERSAL_OPERATION_MANUAL_REVIEW',
  'REVERSAL_OPERATION_PAYLOAD_CONFLICT',
  'REVERSAL_ORIGIN_EVIDENCE_CONFLICT',
  'REVERSAL_FOLLOW_UP_MANUAL_REVIEW',
];

export const textOf = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
export const isRealText = (value: unknown): value is string => textOf(value) !== '';
export const messageOf = (error: unknown) => (error instanceof Error ? error.message : isPlainObject(error) && typeof error.message === 'string' ? error.message : '');
/** A failure code as the outbox and the evidence keep it: before the first colon, at most 120 characters. */
export const cutCode = (code: string) => code.split(':')[0]!.slice(0, 120);
/** A job that may have reached a terminal: it is settled or resumed, never thrown away. */
export const hasDispatchTrace = (job: RefundJob) => !isRefundJobDiscardable(job);
export const allEffectsSucceeded = (job: Pick<RefundJob, 'effects'>) => job.effects.every((effect) => effect.state === 'succeeded');

// ------------------------------------------------------------------ request

export interface RefundLine {
  orderItemId?: string;
  menuName?: string;
  quantity: number;
  amount: number;
}

export interface RefundRequestDetails {
  reason: string;
  reasonMemo?: string;
  orderStatus?: string;
  amount?: number;
  items?: RefundLine[];
  isFullSelection?: boolean;
}

/** What a press asks: the mode, the service's fields, whether the whole payment goes back, and the cash receipt's cancel reason. */
export interface ReversalRequest {
  mode: 'cancel' | 'refund';
  fields: Record<string, unknown>;
  full: boolean;
  cashReason: '1' | '2' | '3';
}

/** A refund press: "cancel" before pickup (always whole), "refund" of a finished order (whole or the lines chosen). */
export function refundRequestOf(request: RefundRequestDetails | string): ReversalRequest {
  const details: RefundRequestDetails = typeof request === 'string' ? { reason: request } : request;
  const mode = ['pending', 'accepted', 'preparing'].includes(details.orderStatus ?? '') ? 'cancel' : 'refund';
  const label = REFUND_REASON_LABELS[details.reason] ?? (typeof request === 'string' ? request : '환불');
  const memo = (details.reasonMemo ?? '').trim();
  const reasonText = memo ? `${label}: ${memo}` : label;
  const extra: Record<string, unknown> =
    mode === 'cancel'
      ? { reasonCode: details.reason === 'wrong' ? 'other' : 'operational_issue', reasonDetail: memo }
      : {
          refundReason: REFUND_REASON_LABELS[details.reason] ? details.reason : 'etc',
          reasonMemo: memo || reasonText,
          ...(typeof details.amount === 'number' ? { amount: details.amount } : {}),
          ...(details.items ? { refundItems: details.items } : {}),
        };
  const full = mode === 'cancel' ? true : details.isFullSelection ?? !(details.items && details.items.length > 0);
  const cashReason = typeof request === 'string' ? '1' : details.reason === 'wrong' ? '2' : details.reason === 'etc' ? '3' : '1';
  return { mode, fields: { reason: reasonText, ...extra }, full, cashReason };
}

/** A cancel of an order before it was made, with the reason code and the words typed (trimmed). */
export function cancelRequestOf(request: { reasonCode: string; detail: string }): ReversalRequest {
  const detail = request.detail.trim();
  return { mode: 'cancel', fields: { reason: detail, reasonCode: request.reasonCode, reasonDetail: detail }, full: true, cashReason: '1' };
}

// ------------------------------------------------------------------ results

export type RecoveryState = 'terminal_retryable' | 'server_pending' | 'manual_reconciliation' | 'wal_blocked';

export interface ReversalResult {
  success: boolean;
  error?: string;
  message?: string;
  alreadyRefunded?: boolean;
  operationId?: string;
  idempotentReplay?: boolean;
  orderNumber?: string;
  refundAmount?: number;
  /** The mode the server used: a cancel of an order made meanwhile is a refund. */
  mode?: 'cancel' | 'refund';
  paymentMethod?: string | null;
  refundApprovalNo?: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
  recovery?: { state: RecoveryState; operationRef: string; safeToRetry: true; completedEffects: number; totalEffects: number };
}

/** A reversal that did not finish: where its job stands and how far it got; a press may always try again. */
export function failureResult(job: RefundJob | null, state: RecoveryState, error = GENERIC_REFUND_FAILURE): ReversalResult {
  return {
    success: false,
    error,
    operationId: job?.operationId,
    recovery: {
      state,
      operationRef: job?.operationRef ?? '--------',
      safeToRetry: true,
      completedEffects: job ? job.effects.filter((effect) => effect.state === 'succeeded').length : 0,
      totalEffects: job?.effects.length ?? 0,
    },
  };
}

export const alreadyRefundedResult = (job: RefundJob): ReversalResult => ({ success: true, alreadyRefunded: true, operationId: job.operationId, message: ALREADY_REFUNDED_TEXT });

/** The mode of a finished reversal: the server's answer, else the one asked for. */
export function serverMode(answered: unknown, asked: unknown): 'cancel' | 'refund' | undefined {
  if (answered === 'cancel' || answered === 'refund') return answered;
  return asked === 'cancel' || asked === 'refund' ? asked : undefined;
}

/** The result of a finalized reversal, from the service's answer and the first card cancellation's evidence. */
export function finishedResult(job: RefundJob, answer: Record<string, unknown>): ReversalResult {
  const first = job.effects.find((effect) => effect.kind === 'card_d4')?.evidence;
  const mode = serverMode(answer.mode, job.serverRequest.mode);
  return {
    success: true,
    operationId: job.operationId,
    idempotentReplay: answer.idempotentReplay === true,
    ...(mode ? { mode } : {}),
    orderNumber: typeof answer.order_number === 'string' ? answer.order_number : undefined,
    refundAmount: typeof answer.refund_amount === 'number' ? answer.refund_amount : typeof answer.cancelledAmount === 'number' ? answer.cancelledAmount : undefined,
    paymentMethod: typeof answer.payment_method === 'string' ? answer.payment_method : null,
    message: textOf(answer.message) || '환불/취소가 완료되었습니다.',
    refundApprovalNo: first?.refundApprovalNo,
    refundTransactionId: first?.refundTransactionId,
    refundTransactionDate: first?.refundTransactionDate,
  };
}

// ------------------------------------------------------------------ the service's answers

/** The service's answer to a call: its record (empty when none) and the failure's code, or null. */
export interface ServerAnswer {
  answer: Record<string, unknown>;
  detail: string | null;
}

/** What follows the service's answer to "prepare". */
export type PrepareOutcome =
  /** The service already reversed the order (or finished this very operation): the job is settled. */
  | { kind: 'settle'; code: string }
  /** Refused before anything reached a terminal: the job is thrown away. */
  | { kind: 'discard'; code: string }
  /** Refused: a `retry` keeps the job's phase for the next press, else it goes to review. */
  | { kind: 'refused'; code: string; retry: boolean; message: string }
  /** The service's exclusions or count do not fit the plan: the job goes to review. */
  | { kind: 'mismatch'; code: string }
  /** Prepared: the effects the terminal still has to cancel. */
  | { kind: 'prepared'; effects: RefundEffect[] };

export function prepareOutcome(job: RefundJob, { answer, detail }: ServerAnswer): PrepareOutcome {
  if (!detail && answer.success === true && answer.prepared !== true && answer.idempotentReplay === true) {
    return { kind: 'settle', code: 'REVERSAL_OPERATION_ALREADY_COMPLETED' };
  }
  if (detail || answer.success !== true || answer.prepared !== true) {
    const raw = detail ?? (textOf(answer.error) || 'REVERSAL_PREPARE_UNAVAILABLE');
    const kind = classifyPrepareFailure(raw);
    const code = cutCode(raw);
    const reversed = alreadyReversedCode(raw);
    if (kind === 'already_reversed' && reversed) return { kind: 'settle', code: reversed };
    if (kind === 'discard_before_dispatch' && !hasDispatchTrace(job)) return { kind: 'discard', code };
    return { kind: 'refused', code, retry: kind === 'retry', message: serverFailureMessage(classifyServerFailure(raw)) };
  }
  const excluded = applyPrepareExclusions(job.effects, answer.excludedOriginEffects);
  if (!excluded.ok) return { kind: 'mismatch', code: excluded.error };
  if (!Number.isSafeInteger(answer.expectedOriginEffectCount) || answer.expectedOriginEffectCount !== excluded.effects.length) {
    return { kind: 'mismatch', code: 'REFUND_PREPARE_EFFECTIVE_COUNT_MISMATCH' };
  }
  return { kind: 'prepared', effects: excluded.effects };
}

/** What follows the service's answer to "finalize". */
export type FinalizeOutcome =
  | { kind: 'finished' }
  | { kind: 'settle'; code: string }
  /** Refused in a way no retry mends: the job goes to review. */
  | { kind: 'manual'; code: string }
  /** Not finalized yet: the job waits for the next try. */
  | { kind: 'retry'; code: string };

export function finalizeOutcome({ answer, detail }: ServerAnswer): FinalizeOutcome {
  if (!detail && answer.success === true) return { kind: 'finished' };
  const code = cutCode(detail ?? (textOf(answer.error) || 'REVERSAL_FINALIZE_UNAVAILABLE'));
  const reversed = alreadyReversedCode(code);
  if (reversed) return { kind: 'settle', code: reversed };
  return FINALIZE_MANUAL.some((manual) => code.includes(manual)) ? { kind: 'manual', code } : { kind: 'retry', code };
}

// ------------------------------------------------------------------ the terminal's answer

/** What the terminal's answer to one cancellation means for its effect. */
export type TerminalOutcome =
  | { kind: 'succeeded'; evidence: RefundEvidence }
  /** A success without an approval number proves nothing: the effect is unknown. */
  | { kind: 'no_evidence' }
  /**
   * Not cancelled: `ambiguous` when it may have been, `resendRejected` when a
   * resend after an unknown outcome was refused (journaled), and what the
   * staff member is told.
   */
  | { kind: 'failed'; code: string; ambiguous: boolean; resendRejected: boolean; message: string };

export function terminalOutcome(effect: RefundEffect, result: PaymentResult): TerminalOutcome {
  if (!result.success) {
    const outcome = classifyTerminalFailure(result);
    const candidate = result.error_code ?? result.raw_response?.SUC ?? result.raw_response?.RESULT_CODE ?? '';
    const code = /^[A-Za-z0-9_-]{1,32}$/.test(candidate) ? candidate : 'TERMINAL_REJECTED';
    const resendRejected = isResendRejectedAfterUncertain(effect, outcome);
    const message = resendRejected
      ? GENERIC_REFUND_FAILURE
      : outcome === 'retryable_before_dispatch'
        ? NOT_REACHED_TEXT
        : outcome === 'explicit_rejection'
          ? REJECTED_TEXT
          : GENERIC_REFUND_FAILURE;
    return { kind: 'failed', code: resendRejected ? `${RESEND_REJECTED_AFTER_UNCERTAIN}:${code}` : code, ambiguous: outcome === 'ambiguous', resendRejected, message };
  }
  if (!isRealText(result.approval_no)) return { kind: 'no_evidence' };
  return {
    kind: 'succeeded',
    evidence: {
      refundApprovalNo: textOf(result.approval_no),
      ...(isRealText(result.transaction_id) ? { refundTransactionId: textOf(result.transaction_id) } : {}),
      ...(isRealText(result.transaction_date) ? { refundTransactionDate: textOf(result.transaction_date) } : {}),
    },
  };
}
