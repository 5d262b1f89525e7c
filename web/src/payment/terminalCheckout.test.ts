import type { PaymentResult } from '../native/types';
import { useFakeClock } from '../testkit/fakeClock';
import {
  CHECKOUT_LIMIT_MS,
  CHECKOUT_TIMEOUT_MESSAGE,
  isApprovalConfirmed,
  runTerminalCheckout,
  unconfirmedState,
} from './terminalCheckout';

const approval = (fields: Partial<PaymentResult> = {}, raw: Record<string, string> = { RQ07: '1,000', RS04: '0000' }): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '30012345',
  transaction_id: 'T1',
  card_name: '신한카드',
  card_no: '4518-****',
  message: '결제 승인 완료',
  transaction_date: '250314100203',
  easy_pay_brand: null,
  raw_response: raw,
  ...fields,
});

describe('approval confirmation', () => {
  it.each([
    ['an approval with the amount echoed with a comma', approval(), true, 'approved'],
    ['an approval without an echoed amount or result code', approval({}, {}), true, 'approved'],
    ['a result code of four zeros and a blank', approval({}, { RQ07: '1000', RS04: '0000 ' }), true, 'approved'],
    ['another echoed amount', approval({}, { RQ07: '1,500' }), false, 'unconfirmed:evidence:amount_mismatch'],
    ['an unreadable echoed amount', approval({}, { RQ07: '1천원' }), false, 'unconfirmed:evidence:amount_mismatch'],
    ['a blank approval number', approval({ approval_no: '  ' }), false, 'unconfirmed:evidence:no_approval_no'],
    ['another result code', approval({}, { RS04: '8035' }), false, 'unconfirmed:evidence:van_code'],
    ['a decline with a code of odd characters', approval({ success: false, error_code: 'A B:1' }), false, 'unconfirmed:declined:AB1'],
    ['a decline without a code', approval({ success: false, error_code: null }), false, 'unconfirmed:declined:none'],
  ])('%s is %s', (_, result, confirmed, state) => {
    expect(isApprovalConfirmed(result, 1000)).toBe(confirmed);
    expect(confirmed ? 'approved' : unconfirmedState(result, 1000)).toBe(state);
  });

  it('cuts a long decline code to 64 characters', () => {
    expect(unconfirmedState(approval({ success: false, error_code: 'E'.repeat(80) }), 1000)).toBe(`unconfirmed:declined:${'E'.repeat(64)}`);
  });
});

describe('terminal checkout', () => {
  const run = (request: () => Promise<unknown>, onLate?: (result: PaymentResult) => void) => {
    const states: Array<[string, string | null | undefined]> = [];
    const outcome = runTerminalCheckout('attempt-1', 1000, request, (state, result) => {
      states.push([state, result?.approval_no]);
    }, onLate);
    return { outcome, states };
  };

  it.each([
    ['a confirmed approval', () => Promise.resolve(approval()), { success: true, approval_no: '30012345' }, 'approved'],
    [
      'a success with another amount',
      () => Promise.resolve(approval({}, { RQ07: '1,500' })),
      { success: false, error_code: 'TERMINAL_APPROVAL_UNCONFIRMED', message: '결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.' },
      'unconfirmed:evidence:amount_mismatch',
    ],
    [
      'a decline, passed on with its own code',
      () => Promise.resolve({ success: false, error_code: '8326', message: '한도초과' }),
      { success: false, error_code: '8326', message: '한도초과' },
      'unconfirmed:declined:8326',
    ],
    ['an answer of no known shape', () => Promise.resolve('garbage'), { success: false, error_code: null }, 'unconfirmed:declined:none'],
    [
      'a rejected command',
      () => Promise.reject('Command request_payment not allowed'),
      { success: false, error_code: 'TERMINAL_CHECKOUT_TRANSPORT_ERROR', approval_no: null },
      'transport_error',
    ],
  ])('answers %s once, with the attempt id and its evidence', async (_, request, expected, state) => {
    const { outcome, states } = run(request);
    expect(await outcome).toMatchObject({ ...expected, checkout_attempt_id: 'attempt-1' });
    expect(states.map(([written]) => written)).toEqual(['requested', state]);
  });

  it('times out at 130 s without telling the cashier to charge again, and cancels a late approval once', async () => {
    const clock = useFakeClock();
    let answer!: (value: unknown) => void;
    const onLate = vi.fn();
    const { outcome, states } = run(() => new Promise((resolve) => (answer = resolve)), onLate);
    const settled = vi.fn();
    void outcome.then(settled);
    await clock.advance(CHECKOUT_LIMIT_MS - 1);
    expect(settled).not.toHaveBeenCalled();
    await clock.advance(1);
    expect(await outcome).toMatchObject({ success: false, error_code: 'TERMINAL_CHECKOUT_TIMEOUT', checkout_attempt_id: 'attempt-1' });
    expect(CHECKOUT_TIMEOUT_MESSAGE).not.toContain('다시 결제하거나');

    await clock.advance(1_000);
    answer(approval());
    await clock.advance(0);
    expect(states).toEqual([['requested', undefined], ['timeout', undefined], ['late_approved', '30012345']]);
    expect(onLate).toHaveBeenCalledTimes(1);
    expect(onLate.mock.calls[0]![0]).toMatchObject({ approval_no: '30012345', transaction_id: 'T1' });
  });

  it.each([
    ['a late decline', (settle: { resolve(v: unknown): void }) => settle.resolve({ success: false, error_code: '8326' })],
    ['a late rejection', (settle: { reject(v: unknown): void }) => settle.reject('lost')],
  ])('only records %s after the time-out', async (_, finish) => {
    const clock = useFakeClock();
    let settle!: { resolve(v: unknown): void; reject(v: unknown): void };
    const onLate = vi.fn();
    const { outcome, states } = run(() => new Promise((resolve, reject) => (settle = { resolve, reject })), onLate);
    await clock.advance(CHECKOUT_LIMIT_MS);
    await outcome;
    finish(settle);
    await clock.advance(0);
    expect(states.map(([state]) => state)).toEqual(['requested', 'timeout', 'late_result']);
    expect(onLate).not.toHaveBeenCalled();
  });

  it('is not disturbed by a recorder that fails or a request that throws at once', async () => {
    const outcome = runTerminalCheckout(
      'attempt-2',
      1000,
      () => {
        throw new Error('bridge gone');
      },
      () => {
        throw new Error('storage full');
      },
    );
    expect(await outcome).toMatchObject({ success: false, error_code: 'TERMINAL_CHECKOUT_TRANSPORT_ERROR' });
    const rejecting = runTerminalCheckout('attempt-3', 1000, () => Promise.resolve(approval()), () => Promise.reject(new Error('x')));
    expect(await rejecting).toMatchObject({ success: true });
  });
});
