import { decideOrderReplay, orderHasCouponBinding, replayBackoffDelay, type ReplayFacts } from './orderReplay';

const MIN = 60_000;
const HOUR = 60 * MIN;
// 23:00 Korean time on 14 March 2025.
const QUEUED = Date.parse('2025-03-14T14:00:00.000Z');

const decide = (facts: Partial<ReplayFacts>) =>
  decideOrderReplay({
    failure: { message: 'TypeError: Failed to fetch' },
    failedAttemptCount: 1,
    queuedAt: new Date(QUEUED).toISOString(),
    hasCouponBinding: false,
    now: QUEUED + MIN,
    random: () => 0.5,
    ...facts,
  });

describe('order replay decisions', () => {
  it.each([
    [
      'an approval already claimed',
      { failure: { error: { message: 'TERMINAL_TRANSACTION_ALREADY_CLAIMED' } } },
      'ALREADY_CLAIMED',
      '이미 등록된 승인/주문키입니다 (TERMINAL_TRANSACTION_ALREADY_CLAIMED). 중복 생성 위험이 있어 재시도를 멈춥니다.',
    ],
    [
      'a duplicate client order id',
      { failure: { code: '23505', message: 'duplicate key value violates unique constraint "x"' } },
      'ALREADY_CLAIMED',
      '이미 등록된 승인/주문키입니다 (DUPLICATE KEY VALUE VIOLATES UNIQUE CONSTRAINT). 중복 생성 위험이 있어 재시도를 멈춥니다.',
    ],
    [
      'a business rule in the answer',
      { failure: { error: 'menu_sold_out' } },
      'PERMANENT_BUSINESS_REJECTION',
      '서버가 업무 규칙으로 거부했습니다 (MENU_SOLD_OUT). 재시도해도 결과가 바뀌지 않습니다.',
    ],
    [
      'a definitive database refusal',
      { failure: { code: '42501', error: { code: 'p0001' } } },
      'PERMANENT_BUSINESS_REJECTION',
      '서버가 확정 실패로 회신했습니다 (42501, P0001). 재시도 대상이 아닙니다.',
    ],
    [
      'a coupon order at Korean midnight, an hour after queueing',
      { hasCouponBinding: true, now: QUEUED + HOUR },
      'REPLAY_DEADLINE_EXCEEDED',
      '쿠폰이 묶인 주문의 재생 기한(KST 영업일 경계)이 지났습니다. 쿠폰이 만료되어 재생이 불가능합니다.',
    ],
    ['a plain order after 24 h', { now: QUEUED + 24 * HOUR }, 'REPLAY_DEADLINE_EXCEEDED', '재생 기한이 지났습니다. 승인 대사가 필요합니다.'],
    [
      'the 24th failure 31 minutes after queueing',
      { failedAttemptCount: 24, now: QUEUED + 31 * MIN },
      'REPLAY_ATTEMPTS_EXHAUSTED',
      '재시도 상한(24회)에 도달했습니다. 마지막 오류: TYPEERROR: FAILED TO FETCH',
    ],
    [
      'the 24th failure of an order whose queue time cannot be read',
      { failedAttemptCount: 24, queuedAt: 'yesterday' },
      'REPLAY_ATTEMPTS_EXHAUSTED',
      '재시도 상한(24회)에 도달했습니다. 마지막 오류: TYPEERROR: FAILED TO FETCH',
    ],
  ])('blocks %s', (_, facts, reason, detail) => {
    expect(decide(facts)).toEqual({ action: 'block', reason, detail });
  });

  it.each([
    ['a coupon order a minute before Korean midnight', { hasCouponBinding: true, now: QUEUED + HOUR - 1 }, 30_000],
    ['a plain order just under 24 h', { now: QUEUED + 24 * HOUR - 1 }, 30_000],
    ['the 24th failure 10 minutes after queueing', { failedAttemptCount: 24, now: QUEUED + 10 * MIN }, 900_000],
    ['the 5th failure', { failedAttemptCount: 5 }, 480_000],
  ])('retries %s', (_, facts, delayMs) => {
    expect(decide(facts)).toEqual({ action: 'retry', delayMs });
  });

  it('caps a coupon order queued early in the day at 6 h', () => {
    const morning = Date.parse('2025-03-14T00:00:00.000Z'); // 09:00 in Korea
    expect(decide({ hasCouponBinding: true, queuedAt: morning, now: morning + 6 * HOUR - 1 }).action).toBe('retry');
    expect(decide({ hasCouponBinding: true, queuedAt: morning, now: morning + 6 * HOUR }).action).toBe('block');
  });

  it('passes the attempt and the random value to the given delay', () => {
    const delay = vi.fn().mockReturnValue(7);
    expect(decide({ failedAttemptCount: 3, random: () => 0.25, delay })).toEqual({ action: 'retry', delayMs: 7 });
    expect(delay).toHaveBeenCalledWith(3, 0.25);
  });
});

describe('back-off', () => {
  it.each([
    [1, 0.5, 30_000],
    [2, 0.5, 60_000],
    [5, 0.5, 480_000],
    [10, 0.5, 900_000],
    [1, 0, 24_000],
    [1, 1, 36_000],
    [1, -3, 24_000],
    [1, Number.NaN, 30_000],
    [0, 0.5, 30_000],
    [Number.NaN, 0.5, 30_000],
    [2.9, 0.5, 60_000],
    [200, 1, 900_000],
  ])('attempt %s with random %s waits %s ms', (attempt, random, delay) => {
    expect(replayBackoffDelay(attempt, random)).toBe(delay);
  });
});

describe('coupon binding', () => {
  it.each([
    [{ stampCouponIds: ['c-1'] }, true],
    [{ userCouponCode: 'WELCOME' }, true],
    [{ stampCouponIds: [], userCouponCode: '' }, false],
    [null, false],
  ])('%j: %s', (params, bound) => {
    expect(orderHasCouponBinding(params)).toBe(bound);
  });
});
