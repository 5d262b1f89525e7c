import { failureText, findCodeToken, findContainedCode, hasCodeOrPrefix } from './failureCodes';

describe('picking codes out of failures', () => {
  it.each([
    ['PRINTER_DISABLED', true],
    ['PRINTER_DISABLED: 프린터 비활성화 POS — 주방 빌지 출력 불가', true],
    [new Error('PRINTER_DISABLED'), true],
    ['PRINTER_DISABLED_X', false],
    ['x PRINTER_DISABLED', false],
  ])('equality or code-colon prefix: %s → %s', (failure, expected) => {
    expect(hasCodeOrPrefix(failure, 'PRINTER_DISABLED')).toBe(expected);
  });

  it('finds the first listed code that the text contains', () => {
    expect(findContainedCode('부분 실패 일부 성공: COM1@57600', ['write: ', '부분 실패'])).toBe('부분 실패');
    expect(findContainedCode({ message: 'nothing here' }, ['write: '])).toBeNull();
  });

  it('matches tokens in every text of nested records and lists, upper-cased, once per record', () => {
    const nested: Record<string, unknown> = {
      error: { details: ['see prepaid_account_not_found.'], hint: 42 },
    };
    nested.self = nested;
    const codes = ['PREPAID_ACCOUNT_NOT_FOUND', 'OTHER'];
    expect(findCodeToken(codes, nested)).toBe('PREPAID_ACCOUNT_NOT_FOUND');
    expect(findCodeToken(codes, new Error('failed: prepaid_account_not_found'))).toBe('PREPAID_ACCOUNT_NOT_FOUND');
    // A code inside a longer token is not a match.
    expect(findCodeToken(codes, 'XPREPAID_ACCOUNT_NOT_FOUND')).toBeNull();
  });

  it('reads the text of each failure form', () => {
    expect(failureText('plain')).toBe('plain');
    expect(failureText(new Error('CHECKOUT_STAGE_TIMEOUT:wal_io'))).toBe('CHECKOUT_STAGE_TIMEOUT:wal_io');
    expect(failureText({ code: '42501', message: 'denied' })).toBe('denied');
    // A value without a text form of its own is still a text, not a second failure.
    expect(failureText(Object.create(null))).toBe('[object Object]');
  });
});
