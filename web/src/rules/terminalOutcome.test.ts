import {
  hasApprovalNo,
  isDefiniteDecline,
  isMatchingCardApproval,
  isOnnuriApproval,
  isOnnuriCode,
  isUncertainFailure,
  isUncertainTerminalOutcome,
  parseTerminalDate,
} from './terminalOutcome';
import type { PaymentResult } from '../native/types';

describe('terminal failure classes', () => {
  it.each([
    ['EASYCARD_NOT_RUNNING', true],
    ['easycard_not_running', true],
    ['EASYCARD_TIMEOUT', false],
    ['EASYCARD_UI_TIMEOUT', false],
    ['EASYCARD_HTTP_STATUS_502', false],
    ['EASYCARD_BUSY', false],
    ['TERMINAL_CHECKOUT_TIMEOUT', false],
    ['', false],
    [null, false],
    ['8760', true],
    ['51', true],
  ])('%j is a definite decline: %s', (code, definite) => {
    expect(isDefiniteDecline(code)).toBe(definite);
    expect(isUncertainTerminalOutcome(code)).toBe(!definite);
  });

  it('reads the class and the approval number of a result', () => {
    expect(isUncertainFailure({ error_code: null })).toBe(true);
    expect(hasApprovalNo({ approval_no: '  ' })).toBe(false);
    expect(hasApprovalNo({ approval_no: '12345678' })).toBe(true);
  });
});

/** A terminal date text for a local time. */
function terminalDate(at: Date): string {
  const two = (value: number) => String(value).padStart(2, '0');
  return `${two(at.getFullYear() - 2000)}${two(at.getMonth() + 1)}${two(at.getDate())}${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
}

describe('parseTerminalDate', () => {
  it('reads YYMMDDhhmmss in local time from the digits', () => {
    expect(parseTerminalDate('25-03-14 10:20:30')).toBe(new Date(2025, 2, 14, 10, 20, 30).getTime());
  });

  it.each(['2503141020', '251314102030', '250300102030', '250314242030', '250314106030', null])('refuses %j', (text) => {
    expect(parseTerminalDate(text)).toBeNull();
  });
});

describe('isMatchingCardApproval', () => {
  const sentAt = new Date(2025, 2, 14, 10, 0, 0).getTime();
  const now = sentAt + 30_000;
  const approvedAt = (offsetMs: number) => terminalDate(new Date(sentAt + offsetMs));
  const result = (fields: Partial<PaymentResult> = {}, raw: Record<string, string> = {}): PaymentResult => ({
    success: true,
    error_code: null,
    approval_no: '30012345',
    transaction_id: 'T1',
    card_name: null,
    card_no: null,
    message: null,
    transaction_date: approvedAt(10_000),
    easy_pay_brand: null,
    raw_response: { RQ01: ' d1 ', RQ07: '1,000', ...raw },
    ...fields,
  });
  const matches = (value: PaymentResult, clockSkewMs?: number) =>
    isMatchingCardApproval(value, { expectedAmount: 1000, sentAtMs: sentAt, nowMs: now, clockSkewMs });

  it.each([
    ['the approval of this request (amount echoed with a comma)', result(), true],
    ['dated 4 s before the request', result({ transaction_date: approvedAt(-4_000) }), true],
    ['dated 6 s before the request', result({ transaction_date: approvedAt(-6_000) }), false],
    ['dated 6 s after now', result({ transaction_date: approvedAt(36_000) }), false],
    ['not a success', result({ success: false }), false],
    ['a cancellation (D4)', result({}, { RQ01: 'D4' }), false],
    ['another amount', result({}, { RQ07: '1500' }), false],
    ['no echoed amount', result({}, { RQ07: '' }), false],
    ['no transaction id', result({ transaction_id: ' ' }), false],
    ['an unreadable date', result({ transaction_date: '2503' }), false],
  ])('%s: %s', (_, value, expected) => {
    expect(matches(value)).toBe(expected);
  });

  it('limits the given skew to 0..5 s', () => {
    expect(matches(result({ transaction_date: approvedAt(-6_000) }), 60_000)).toBe(false);
    expect(matches(result({ transaction_date: approvedAt(-1_000) }), -10)).toBe(false);
  });
});

describe('Onnuri gift cards', () => {
  it('are recognised by brand, card name or any raw value', () => {
    expect(isOnnuriCode(' onnuri ')).toBe(true);
    expect(isOnnuriApproval({ cardName: '온누리상품권' })).toBe(true);
    expect(isOnnuriApproval({ easyPayBrand: 'KC', rawResponse: { RS12: '비씨', RS14: 'ONNURI' } })).toBe(true);
    expect(isOnnuriApproval({ easyPayBrand: 'KC', cardName: '신한', rawResponse: null })).toBe(false);
  });
});
