import { formatPhoneNumber, maskPhoneNumber } from './phone';
import { normalizeKioskWaitMinutes } from './kioskWait';

describe('phone numbers', () => {
  it.each([
    ['01012345678', '010-1234-5678', '010-****-5678'],
    ['010-1234-5678', '010-1234-5678', '010-****-5678'],
    ['0311234567', '031-123-4567', '031-****-4567'],
    ['021234567', '021234567', '021234567'],
    ['02-123-4567', '02-123-4567', '021234567'],
  ])('%s formats as %s and masks as %s', (input, formatted, masked) => {
    expect(formatPhoneNumber(input)).toBe(formatted);
    expect(maskPhoneNumber(input)).toBe(masked);
  });
});

describe('kiosk wait minutes', () => {
  it.each([
    [null, 10],
    [undefined, 10],
    ['', 10],
    [120, 120],
    ['45', 45],
    [0, 0],
    [121, 10],
    [2.5, 10],
    [-1, 10],
    ['abc', 10],
  ])('%j gives %i', (value, expected) => {
    expect(normalizeKioskWaitMinutes(value)).toBe(expected);
  });
});
