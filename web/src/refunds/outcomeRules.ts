// How the answers of the refund service and the card terminal are sorted
// during a refund: final, worth retrying, or unknown. Each rule is a pure test.
import type { PaymentResult } from '../native/types';
import { isPlainObject } from '../rules/values';

export const GENERIC_REFUND_FAILURE = '환불이 완료되지 않았습니다. 잠시 후 다시 시도해 주세요.';
export const ALREADY_REFUNDED_TEXT = '이미 환불된 주문입니다.';
export const REFUND_SERVER_UNREACHABLE_TEXT = '환불 서버에 연결하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주세요.';
export const REFUND_PERMISSION_TEXT =
  '현재 직원 계정에는 환불 권한이 없습니다. 환불 권한이 있는 직원으로 로그인한 뒤 다시 시도해 주세요.';
export const ACTIVE_CASH_RECEIPT_TEXT = '이 주문에 발급된 현금영수증이 있습니다. 현금영수증을 먼저 취소한 뒤 다시 시도해 주세요.';

export const RESEND_AFTER_UNCERTAIN_OUTCOME = 'RESEND_AFTER_UNCERTAIN_OUTCOME';
export const RESEND_REJECTED_AFTER_UNCERTAIN = 'RESEND_REJECTED_AFTER_UNCERTAIN';

const DISCARD_BEFORE_DISPATCH = [
  'INVALID_ORIGIN_PLAN',
  'ORIGIN_PLAN_COUNT_MISMATCH',
  'ORIGIN_PLAN_EVIDENCE_MISMATCH',
  'PARTIAL_TERMINAL_REVERSAL_NOT_SUPPORTED',
  'PARTIAL_REFUND_ORDER_STATE_INVALID',
  'INVALID_REFUND_ITEMS',
  'DUPLICATE_REFUND_ITEM',
  'INVALID_REFUND_AMOUNT',
  'REFUND_QUANTITY_EXCEEDED',
  // The refund service's own refusals at "prepare", before anything reached a terminal.
  'REFUND_ITEMS_EXCEED_LINE',
  'SPLIT_PARTIAL_REFUND_NOT_SUPPORTED',
];
const ALREADY_REVERSED = ['ORDER_ALREADY_CANCELLED', 'ORDER_ALREADY_REFUNDED'];
const MANUAL_REVIEW = [
  'PREPARE_REQUIRES_ORIGIN_PLAN',
  'INVALID_ORIGIN_PLAN',
  'ORIGIN_PLAN_COUNT_MISMATCH',
  'ORIGIN_PLAN_EVIDENCE_MISMATCH',
  'ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE',
  'ORIGIN_PAYMENT_EVIDENCE_DUPLICATED',
  'REVERSAL_FINGERPRINT_MISMATCH',
  'REVERSAL_OPERATION_PAYLOAD_CONFLICT',
  'REVERSAL_OPERATION_IN_PROGRESS',
  'REVERSAL_OPERATION_FINALIZING',
  'REVERSAL_OPERATION_MANUAL_REVIEW',
  'TERMINAL_REVERSAL_REQUIRES_MANUAL_RECONCILIATION',
  'KICC_REVERSAL_OWNERSHIP_AMBIGUOUS',
  'CASH_RECEIPT_ISSUE_STATE_REQUIRES_MANUAL_RECONCILIATION',
  'POSTPAY_CASH_RECEIPT_STATE_CONFLICT_REQUIRES_MANUAL_RECONCILIATION',
  'PAYMENT_SNAPSHOT_CASH_RECEIPT_CANCEL_STATE_REQUIRES_MANUAL_RECONCILIATION',
  'PAYMENT_SNAPSHOT_CASH_RECEIPT_ALREADY_CANCELLED_REQUIRES_MANUAL_RECONCILIATION',
  'PAYMENT_INTEGRITY_MISMATCH',
];
const TERMINAL_NOT_REACHED = ['EASYCARD_BUSY', 'EASYCARD_HTTP_CLIENT_ERROR', 'EASYCARD_NOT_RUNNING', 'NOT_DESKTOP_SHELL'];

const containsAny = (text: string, codes: readonly string[]) => codes.some((code) => text.includes(code));

export function alreadyReversedCode(text: string): string | null {
  return ALREADY_REVERSED.find((code) => text.includes(code)) ?? null;
}

export type PrepareFailureClass = 'discard_before_dispatch' | 'already_reversed' | 'manual_review' | 'retry';

export function classifyPrepareFailure(text: string): PrepareFailureClass {
  if (containsAny(text, DISCARD_BEFORE_DISPATCH)) return 'discard_before_dispatch';
  if (containsAny(text, ALREADY_REVERSED)) return 'already_reversed';
  if (containsAny(text, MANUAL_REVIEW)) return 'manual_review';
  return 'retry';
}

export type ServerFailureClass = 'auth_session' | 'edge_transport' | 'staff_permission' | 'active_postpay_cash_receipt' | 'server';

export function classifyServerFailure(text: string): ServerFailureClass {
  if (text.includes('POS_AUTH_SESSION_UNAVAILABLE')) return 'auth_session';
  if (text.includes('REVERSAL_EDGE_TRANSPORT_UNAVAILABLE')) return 'edge_transport';
  if (text.includes('FORBIDDEN')) return 'staff_permission';
  if (text.includes('ACTIVE_POSTPAY_CASH_RECEIPT_REQUIRES_CANCELLATION')) return 'active_postpay_cash_receipt';
  return 'server';
}

export function serverFailureMessage(failure: ServerFailureClass): string {
  switch (failure) {
    case 'auth_session':
    case 'edge_transport':
      return REFUND_SERVER_UNREACHABLE_TEXT;
    case 'staff_permission':
      return REFUND_PERMISSION_TEXT;
    case 'active_postpay_cash_receipt':
      return ACTIVE_CASH_RECEIPT_TEXT;
    default:
      return GENERIC_REFUND_FAILURE;
  }
}

/** The hosted client's errors for an edge function that could not be reached. */
export function isEdgeTransportError(error: unknown): boolean {
  const name = error instanceof Error ? error.name : isPlainObject(error) ? error.name : undefined;
  return name === 'FunctionsFetchError' || name === 'FunctionsRelayError';
}

/** Whether the terminal command's code means its request never left for the terminal. */
export function isTerminalNotReached(code: string | null | undefined): boolean {
  if (typeof code !== 'string') return false;
  const normalized = code.trim().toUpperCase();
  // The native side refuses a request it cannot put into the agent's slots
  // (EASYCARD_INVALID_…) before anything is sent.
  return TERMINAL_NOT_REACHED.includes(normalized) || normalized.startsWith('EASYCARD_INVALID_');
}

const rawValue = (raw: Record<string, string> | null | undefined, key: string) => (raw?.[key] ?? '').trim().toUpperCase();

/** The terminal's own refusal, read from its raw reply. */
export function isExplicitRejection(raw: Record<string, string> | null | undefined): boolean {
  if (!raw) return false;
  const suc = rawValue(raw, 'SUC');
  const rs04 = rawValue(raw, 'RS04');
  const resultCode = rawValue(raw, 'RESULT_CODE');
  return (suc !== '' && suc !== '00') || (rs04 !== '' && rs04 !== '0000') || (resultCode !== '' && resultCode !== '0000');
}

export type TerminalFailureClass = 'retryable_before_dispatch' | 'explicit_rejection' | 'ambiguous';

export function classifyTerminalFailure(result: PaymentResult): TerminalFailureClass {
  if (isTerminalNotReached(result.error_code)) return 'retryable_before_dispatch';
  if (isExplicitRejection(result.raw_response)) return 'explicit_rejection';
  return 'ambiguous';
}

export type EffectState = 'prepared' | 'dispatching' | 'succeeded' | 'rejected' | 'ambiguous';

interface EffectFacts {
  state: EffectState;
  lastErrorCode?: string;
  uncertainBefore?: boolean;
}

/** True when no cancellation can have reached the terminal: every ambiguous effect failed before it. */
export function ambiguityIsPreDispatch(effects: readonly EffectFacts[], fallbackCode?: string | null): boolean {
  if (effects.some((effect) => effect.state === 'dispatching')) return false;
  const ambiguous = effects.filter((effect) => effect.state === 'ambiguous');
  return ambiguous.length > 0 && ambiguous.every((effect) => isTerminalNotReached(effect.lastErrorCode ?? fallbackCode));
}

export const isEffectUncertain = (effect: EffectFacts) => effect.state === 'ambiguous' || effect.state === 'dispatching';
export const jobHasUncertainEffect = (job: { effects: readonly EffectFacts[] }) => job.effects.some(isEffectUncertain);
export const jobNeedsResume = (job: { phase: string; effects: readonly EffectFacts[] }) =>
  job.phase === 'manual_review' || jobHasUncertainEffect(job);

/**
 * Prepares a job whose effects' outcomes were unknown to be sent again: those
 * effects become rejected and remember that an earlier request may have
 * reached the terminal.
 */
export function prepareResendAfterUncertain<J extends { phase: string; effects: EffectFacts[]; lastErrorCode?: string }>(job: J): J {
  const effects = job.effects.map((effect) =>
    isEffectUncertain(effect)
      ? { ...effect, state: 'rejected' as const, uncertainBefore: true, lastErrorCode: RESEND_AFTER_UNCERTAIN_OUTCOME }
      : effect,
  );
  const next = { ...job, effects, phase: effects.every((effect) => effect.state === 'succeeded') ? 'server_pending' : 'server_prepared' };
  delete next.lastErrorCode;
  return next;
}

export const isResendRejectedAfterUncertain = (effect: EffectFacts, outcome: TerminalFailureClass) =>
  effect.uncertainBefore === true && outcome === 'explicit_rejection';

const KST_OFFSET_MS = 9 * 60 * 60 * 1000;

/** A terminal time (YYMMDDhhmmss, Korea time) as milliseconds since the epoch, or null. */
export function parseTerminalTime(text: string | null | undefined): number | null {
  const digits = (text ?? '').replace(/\D/g, '');
  if (digits.length < 12) return null;
  const part = (at: number) => Number(digits.slice(at, at + 2));
  const [yy, month, day, hour, minute, second] = [part(0), part(2), part(4), part(6), part(8), part(10)];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  const utc = Date.UTC(2000 + yy, month - 1, day, hour, minute, second);
  const check = new Date(utc);
  if (check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return null;
  return utc - KST_OFFSET_MS;
}

export interface RefundEvidence {
  refundApprovalNo: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
}

interface CardEffectFacts extends EffectFacts {
  kind: string;
  card?: { approvalNo: string; transactionId: string; amount: number };
  dispatchStartedAt?: string;
}

const firstRaw = (raw: Record<string, string>, keys: string[]) => {
  for (const key of keys) {
    const value = raw[key];
    if (value !== undefined && value.trim() !== '') return value.trim();
  }
  return '';
};

/** The evidence of a card cancellation whose answer was lost, found in the terminal's last transaction; or null. */
export function recoverD4Evidence(effect: CardEffectFacts, result: PaymentResult, now: number): RefundEvidence | null {
  if (effect.kind !== 'card_d4' || !isEffectUncertain(effect) || !effect.card || !effect.dispatchStartedAt) return null;
  if (!result.success) return null;
  const raw = result.raw_response ?? {};
  if (firstRaw(raw, ['RQ01', 'TRAN_TYPE']).toUpperCase() !== 'D4') return null;
  const amountDigits = firstRaw(raw, ['RQ07', 'TOTAL_AMOUNT']).replace(/\D/g, '');
  if (amountDigits === '' || Number(amountDigits) !== effect.card.amount) return null;
  const approvalNo = (result.approval_no ?? '').trim();
  const transactionId = (result.transaction_id ?? '').trim();
  const transactionDate = (result.transaction_date ?? '').trim();
  if (!approvalNo || !transactionId || !transactionDate) return null;
  const at = parseTerminalTime(transactionDate);
  const dispatched = Date.parse(effect.dispatchStartedAt);
  if (at === null || !Number.isFinite(dispatched)) return null;
  if (at < dispatched - 5_000 || at > dispatched + 130_000 || at > now + 5_000) return null;
  const originalApproval = firstRaw(raw, ['RQ06', 'ORIGINAL_APPROVAL_NUM', 'ORI_APPROVAL_NUM']);
  if (originalApproval && originalApproval !== effect.card.approvalNo) return null;
  const originalSerial = firstRaw(raw, ['RQ20', 'ORIGINAL_TRAN_SERIALNO', 'ORI_TRAN_SERIALNO']);
  if (originalSerial && originalSerial !== effect.card.transactionId) return null;
  return { refundApprovalNo: approvalNo, refundTransactionId: transactionId, refundTransactionDate: transactionDate };
}

const STAFF_ONLY_WORDS = ['복구번호', '관리자', '매니저', '대사', '재시도하지', '재전송하지'];

/** A bare code of the program or the server ("ORDER_NOT_FOUND", "REVERSAL_X: detail"): not for a cashier's eyes. */
const BARE_CODE = /^[A-Z][A-Z0-9_]+(:.*)?$/s;

/**
 * A refund failure as a cashier may see it: no recovery numbers, no
 * instructions meant for managers, no bare codes.
 */
export function cleanRefundMessage(text: string | null | undefined, fallback = GENERIC_REFUND_FAILURE): string {
  const cleaned = (text ?? '').replace(/\s*\(복구번호[^)]*\)/g, '').trim();
  if (cleaned === '' || BARE_CODE.test(cleaned) || STAFF_ONLY_WORDS.some((word) => cleaned.includes(word))) return fallback;
  return cleaned;
}

/** The digits of a cash receipt identifier typed with blanks or hyphens, when there are 10 or 11 of them. */
export function cashReceiptIdentifierDigits(text: string | null | undefined): string | null {
  if (typeof text !== 'string' || !/^[\d\s-]*$/.test(text)) return null;
  const digits = text.replace(/\D/g, '');
  return digits.length === 10 || digits.length === 11 ? digits : null;
}

export function withoutIdentifier<T extends Record<string, unknown>>(record: T): Omit<T, 'identifier'> {
  const { identifier: _identifier, ...rest } = record;
  return rest;
}

/** Whether a payment has a card or simple-pay part that the terminal must cancel. */
export function needsTerminalReversal(method: string, amount: number, cardAmount?: number): boolean {
  const positive = (value: number | undefined) => typeof value === 'number' && Number.isFinite(value) && value > 0;
  if (method === 'mixed') return positive(cardAmount ?? amount);
  if (method === 'card' || method === 'easy') return positive(amount);
  return false;
}
