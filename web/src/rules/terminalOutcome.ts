// How the interface reads the card terminal's answers.
import type { PaymentResult } from '../native/types';

/** A decline by the card company or the VAN, or a terminal agent that is not running: nothing was charged. */
export function isDefiniteDecline(code: string | null | undefined): boolean {
  const upper = (code ?? '').toUpperCase();
  if (upper === '') return false;
  if (upper.includes('EASYCARD_NOT_RUNNING')) return true;
  return !upper.includes('EASYCARD_') && !upper.startsWith('TERMINAL_');
}

/** Every failure that is not a definite decline leaves the outcome open. */
export function isUncertainTerminalOutcome(code: string | null | undefined): boolean {
  return !isDefiniteDecline(code);
}

export function isUncertainFailure(result: Pick<PaymentResult, 'error_code'>): boolean {
  return isUncertainTerminalOutcome(result.error_code);
}

export function hasApprovalNo(result: Pick<PaymentResult, 'approval_no'>): boolean {
  return (result.approval_no ?? '').trim() !== '';
}

/** A terminal date (YYMMDDhhmmss, in the computer's local time) as epoch milliseconds, or null. */
export function parseTerminalDate(text: string | null | undefined): number | null {
  const digits = (text ?? '').replace(/\D/g, '');
  if (digits.length < 12) return null;
  const [yy, month, day, hour, minute, second] = [0, 2, 4, 6, 8, 10].map((at) => Number(digits.slice(at, at + 2))) as [
    number, number, number, number, number, number,
  ];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  return new Date(2000 + yy, month - 1, day, hour, minute, second).getTime();
}

export const MAX_CLOCK_SKEW_MS = 5_000;

/** True only when the terminal's answer is the approval of this very request. */
export function isMatchingCardApproval(
  result: PaymentResult,
  { expectedAmount, sentAtMs, nowMs, clockSkewMs = MAX_CLOCK_SKEW_MS }: { expectedAmount: number; sentAtMs: number; nowMs: number; clockSkewMs?: number },
): boolean {
  if (!result.success) return false;
  const raw = result.raw_response ?? {};
  if ((raw.RQ01 ?? '').trim().toUpperCase() !== 'D1') return false;
  const echoed = (raw.RQ07 ?? '').replace(/\D/g, '');
  if (echoed === '' || Number(echoed) !== expectedAmount) return false;
  if (![result.approval_no, result.transaction_id, result.transaction_date].every((value) => (value ?? '').trim() !== '')) {
    return false;
  }
  const approvedAt = parseTerminalDate(result.transaction_date);
  if (approvedAt === null) return false;
  const skew = Math.min(MAX_CLOCK_SKEW_MS, Math.max(0, clockSkewMs));
  return approvedAt >= sentAtMs - skew && approvedAt <= nowMs + skew;
}

const ONNURI_WORDS = ['ONNURI', '온누리'];
export const ONNURI_MESSAGE = '온누리상품권은 이지페이 탭을 이용해주세요';

export function isOnnuriCode(text: string | null | undefined): boolean {
  const upper = (text ?? '').trim().toUpperCase();
  return ONNURI_WORDS.some((word) => upper.includes(word));
}

export function isOnnuriApproval({
  easyPayBrand,
  cardName,
  rawResponse,
}: {
  easyPayBrand?: string | null;
  cardName?: string | null;
  rawResponse?: Record<string, unknown> | null;
}): boolean {
  if (isOnnuriCode(easyPayBrand) || isOnnuriCode(cardName)) return true;
  return Object.values(rawResponse ?? {}).some((value) => typeof value === 'string' && isOnnuriCode(value));
}
