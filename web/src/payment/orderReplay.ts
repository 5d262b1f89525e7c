// Whether an order waiting in the offline queue that failed again is retried
// later (with a growing, jittered back-off) or handed to manual review.
import { dbErrorCodes, isDefinitiveDbRejection } from '../db/errors';
import { isPlainObject } from '../rules/values';

export const REPLAY_ATTEMPT_CEILING = 24;
export const REPLAY_MIN_AGE_FOR_EXHAUSTION_MS = 30 * 60_000;
export const REPLAY_DEADLINE_MS = 24 * 3_600_000;
export const COUPON_REPLAY_DEADLINE_MS = 6 * 3_600_000;
export const REPLAY_BACKOFF_BASE_MS = 30_000;
export const REPLAY_BACKOFF_CEILING_MS = 900_000;

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;
const KST_OFFSET_MS = 9 * HOUR_MS;

const ALREADY_CLAIMED_MARKERS = [
  'TERMINAL_TRANSACTION_ALREADY_CLAIMED',
  'ORDERS_CLIENT_ORDER_ID_UNIQUE',
  'DUPLICATE KEY VALUE VIOLATES UNIQUE CONSTRAINT',
];
const BUSINESS_REJECTIONS = [
  'INVALID_STAMP_REWARD_COUPON_SET',
  'DUPLICATE_STAMP_COUPON_ID',
  'STAMP_COUPON_OWNER_MISMATCH',
  'STAMP_COUPON_EXCEEDS_ELIGIBLE_ITEMS',
  'COUPON_OWNER_REQUIRED',
  'USER_COUPON_DISCOUNT_MISMATCH',
  'COUPON_RESERVED_FOR_PAYMENT',
  'INVALID_TOTAL',
  'MENU_SOLD_OUT',
  'STORE_CONTEXT_MISMATCH',
  'INUMBER_OFFLINE_FALLBACK_FORBIDDEN',
];

export type ReplayBlockReason =
  | 'ALREADY_CLAIMED'
  | 'PERMANENT_BUSINESS_REJECTION'
  | 'REPLAY_DEADLINE_EXCEEDED'
  | 'REPLAY_ATTEMPTS_EXHAUSTED';

export type ReplayDecision =
  | { action: 'retry'; delayMs: number }
  | { action: 'block'; reason: ReplayBlockReason; detail: string };

export interface ReplayFacts {
  failure: unknown;
  failedAttemptCount: number;
  queuedAt: unknown;
  hasCouponBinding: boolean;
  now: number;
  random: () => number;
  delay?: (attempt: number, random: number) => number;
}

/** Milliseconds before retry n: 30 s doubling per attempt up to 15 min, ±20 % by the random value. */
export function replayBackoffDelay(attempt: number, random: number): number {
  const n = Number.isFinite(attempt) ? Math.max(1, Math.floor(attempt)) : 1;
  const base = Math.min(REPLAY_BACKOFF_CEILING_MS, REPLAY_BACKOFF_BASE_MS * 2 ** Math.min(n - 1, 20));
  const r = Number.isFinite(random) ? Math.min(1, Math.max(0, random)) : 0.5;
  return Math.min(REPLAY_BACKOFF_CEILING_MS, Math.round(base * (0.8 + 0.4 * r)));
}

/** True when the queued order's parameters carry a stamp coupon or a user coupon code. */
export function orderHasCouponBinding(params: unknown): boolean {
  if (!isPlainObject(params)) return false;
  const stampCoupons = params.stampCouponIds;
  const couponCode = params.userCouponCode;
  return (Array.isArray(stampCoupons) && stampCoupons.length > 0) || (typeof couponCode === 'string' && couponCode !== '');
}

/** Every text of the failure, upper-cased and joined. */
function failureText(failure: unknown): string {
  const texts: unknown[] = [];
  if (isPlainObject(failure) || failure instanceof Error) {
    const outer = failure as unknown as Record<string, unknown>;
    texts.push(outer.message, outer.details, outer.hint, outer.code);
    if (typeof outer.error === 'string') texts.push(outer.error);
    else if (isPlainObject(outer.error)) texts.push(outer.error.message, outer.error.details, outer.error.hint, outer.error.code);
  } else {
    texts.push(failure);
  }
  return texts
    .filter((text): text is string => typeof text === 'string' && text !== '')
    .join(' ')
    .toUpperCase();
}

function timeOf(value: unknown): number | null {
  const ms = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isFinite(ms) ? ms : null;
}

/** The first midnight in Korea time after the instant. */
export function nextKstMidnight(ms: number): number {
  return Math.floor((ms + KST_OFFSET_MS) / DAY_MS) * DAY_MS + DAY_MS - KST_OFFSET_MS;
}

/** Retry later, or stop and hand the order to manual review; the first rule that applies wins. */
export function decideOrderReplay({
  failure,
  failedAttemptCount,
  queuedAt,
  hasCouponBinding,
  now,
  random,
  delay = replayBackoffDelay,
}: ReplayFacts): ReplayDecision {
  const text = failureText(failure);
  const claimed = ALREADY_CLAIMED_MARKERS.find((marker) => text.includes(marker));
  if (claimed) {
    return {
      action: 'block',
      reason: 'ALREADY_CLAIMED',
      detail: `이미 등록된 승인/주문키입니다 (${claimed}). 중복 생성 위험이 있어 재시도를 멈춥니다.`,
    };
  }
  const rejection = BUSINESS_REJECTIONS.find((code) => text.includes(code));
  if (rejection) {
    return {
      action: 'block',
      reason: 'PERMANENT_BUSINESS_REJECTION',
      detail: `서버가 업무 규칙으로 거부했습니다 (${rejection}). 재시도해도 결과가 바뀌지 않습니다.`,
    };
  }
  if (isDefinitiveDbRejection(failure)) {
    return {
      action: 'block',
      reason: 'PERMANENT_BUSINESS_REJECTION',
      detail: `서버가 확정 실패로 회신했습니다 (${dbErrorCodes(failure).join(', ')}). 재시도 대상이 아닙니다.`,
    };
  }
  const queued = timeOf(queuedAt);
  if (queued !== null) {
    const deadline = hasCouponBinding
      ? Math.min(queued + COUPON_REPLAY_DEADLINE_MS, nextKstMidnight(queued))
      : queued + REPLAY_DEADLINE_MS;
    if (now >= deadline) {
      return {
        action: 'block',
        reason: 'REPLAY_DEADLINE_EXCEEDED',
        detail: hasCouponBinding
          ? '쿠폰이 묶인 주문의 재생 기한(KST 영업일 경계)이 지났습니다. 쿠폰이 만료되어 재생이 불가능합니다.'
          : '재생 기한이 지났습니다. 승인 대사가 필요합니다.',
      };
    }
  }
  const age = queued === null ? Infinity : now - queued;
  if (failedAttemptCount >= REPLAY_ATTEMPT_CEILING && age >= REPLAY_MIN_AGE_FOR_EXHAUSTION_MS) {
    return {
      action: 'block',
      reason: 'REPLAY_ATTEMPTS_EXHAUSTED',
      detail: `재시도 상한(${REPLAY_ATTEMPT_CEILING}회)에 도달했습니다. 마지막 오류: ${text.slice(0, 200)}`,
    };
  }
  return { action: 'retry', delayMs: delay(failedAttemptCount, random()) };
}
