import type { PaymentResult } from '../native/types';
import { TERMINAL_APPROVAL_UNCONFIRMED, TERMINAL_CHECKOUT_TIMEOUT } from '../payment/terminalCheckout';
import { PAYMENT_NOT_COMPLETED, PAYMENT_NOT_COMPLETED_RETURN_CASH } from '../rules/simplePay';
import { amountRefusal, approvalCheck, cardAnswer, CASH_RETURN_REVIEW, CHECK_AMOUNT, giveBackEnd, heldEnd, ORDER_SAVE_UNCONFIRMED, WAIT_FOR_LINE } from './splitRules';

const result = (fields: Partial<PaymentResult> = {}): PaymentResult => ({
  success: true,
  error_code: null,
  approval_no: '30871',
  transaction_id: 'T1',
  transaction_date: '261217103002',
  card_name: '신한카드',
  card_no: '536148******7788',
  message: '정상승인',
  easy_pay_brand: null,
  raw_response: { SUC: '00', RS04: '0000', RQ01: 'D1', RQ07: '10000' },
  ...fields,
});

describe('when a line may start', () => {
  it.each([
    [10_000, 30_000, false, null],
    [30_000, 30_000, false, null],
    [30_001, 30_000, false, CHECK_AMOUNT],
    [0, 30_000, false, CHECK_AMOUNT],
    [1.5, 30_000, false, CHECK_AMOUNT],
    [10_000, 30_000, true, WAIT_FOR_LINE],
  ])('%d of %d remaining, a line running: %s', (amount, remaining, running, refusal) => {
    expect(amountRefusal(amount, remaining, running)).toBe(refusal);
  });
});

describe("the terminal's answer to a card line", () => {
  it.each([
    ['an approval', result(), 'approved'],
    ['an approval the terminal did not confirm', result({ error_code: TERMINAL_APPROVAL_UNCONFIRMED }), 'held'],
    ['no answer in time', result({ success: false, error_code: TERMINAL_CHECKOUT_TIMEOUT }), 'held'],
    ['a connection lost after the request', result({ success: false, error_code: 'EASYCARD_HTTP_TIMEOUT' }), 'look_up'],
    ['a decline', result({ success: false, error_code: 'CARD_DECLINED', approval_no: null }), 'declined'],
  ])('%s', (_name, answer, meaning) => {
    expect(cardAnswer(answer)).toBe(meaning);
  });
});

describe('an approval becoming a line', () => {
  it.each([
    ['a clear approval of the amount', result(), { kind: 'line' }],
    ['an echoed amount other than the line', result({ raw_response: { SUC: '00', RQ07: '9000' } }), { kind: 'rejected' }],
    ['a refused result code', result({ raw_response: { SUC: '00', RS04: '8037' } }), { kind: 'rejected' }],
    [
      'an approval without its transaction id',
      result({ transaction_id: ' ' }),
      { kind: 'incomplete', missing: expect.any(String), toCancel: { approvalNo: '30871', transactionId: '', transactionDate: '261217103002', amount: 10_000, paymentMethod: 'credit' } },
    ],
  ])('%s', (_name, answer, check) => {
    expect(approvalCheck(answer, 10_000, 'credit')).toEqual(check);
  });
});

describe('how a sale ends', () => {
  it.each([
    ['held', false, false, { message: PAYMENT_NOT_COMPLETED }],
    ['held with cash paid', true, false, { message: PAYMENT_NOT_COMPLETED_RETURN_CASH }],
    ['held while the order may exist', true, true, { message: ORDER_SAVE_UNCONFIRMED, ambiguous: true }],
  ])('%s', (_name, cash, ambiguous, fields) => {
    expect(heldEnd('SPLIT_LINE_WRITE_FAILED', cash, ambiguous)).toEqual({ kind: 'failed', retry: false, recovery: 'SPLIT_PURCHASE_UNRESOLVED:SPLIT_LINE_WRITE_FAILED', ...fields });
  });

  const recovery = (review: string) => `RECOVER:${review}`;
  it.each([
    ['everything back after a refused order', { allGiven: true, clearable: true, cashToReturn: false }, '주문 실패', { clear: true, end: { kind: 'failed', message: '주문 실패', retry: true } }],
    ['everything back after a cancel', { allGiven: true, clearable: true, cashToReturn: false }, null, { clear: true, end: { kind: 'cancelled' } }],
    [
      'a card the terminal would not cancel',
      { allGiven: false, clearable: false, cashToReturn: false },
      null,
      { clear: false, reviewReason: 'INCOMPLETE', end: { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false, recovery: 'RECOVER:INCOMPLETE' } },
    ],
    [
      'cash to hand back',
      { allGiven: true, clearable: false, cashToReturn: true },
      '주문 실패',
      { clear: false, reviewReason: CASH_RETURN_REVIEW, end: { kind: 'failed', message: PAYMENT_NOT_COMPLETED_RETURN_CASH, retry: false, recovery: `RECOVER:${CASH_RETURN_REVIEW}` } },
    ],
    [
      'everything back but the record not clearable',
      { allGiven: true, clearable: false, cashToReturn: false },
      null,
      { clear: false, reviewReason: 'INCOMPLETE', end: { kind: 'failed', message: PAYMENT_NOT_COMPLETED, retry: false, recovery: 'RECOVER:INCOMPLETE' } },
    ],
  ])('given back: %s', (_name, facts, done, ending) => {
    expect(giveBackEnd(facts, done, 'INCOMPLETE', recovery)).toEqual(ending);
  });
});
