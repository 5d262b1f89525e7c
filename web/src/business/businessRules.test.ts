import { describe, expect, it } from 'vitest';
import { closingData, dayFailureText, DEVICE_OR_OPERATOR_TEXT, DEVICE_PROOF_TEXT, EXPIRED_OPERATOR_TEXT, summaryAfterClose, summaryErrorText, SUMMARY_FAILED_TEXT } from './businessRules';
import { cashTotal, countFromInput, OPENING_COUNTS_KEY, readAutoPrintDailyReport, readOpeningCounts, CLOSING_PRINT_KEY } from './cashCounts';
import { emptyTodaySummary } from './staffSwitch';

const NOW = Date.parse('2025-03-14T12:00:00.000Z');

describe('closing data', () => {
  it.each([
    ['a counted 0 records the full shortage', 0, { close_cash: 0, expected_cash: 145_000, cash_diff: -145_000 }],
    ['a counted amount is floored', 144_999.9, { close_cash: 144_999, expected_cash: 145_000, cash_diff: -1 }],
    ['no count sends the expected cash and no difference', undefined, { close_cash: 145_000, expected_cash: 145_000, cash_diff: 0 }],
    ['a negative count reads 0', -5, { close_cash: 0, expected_cash: 145_000, cash_diff: -145_000 }],
  ])('%s', (_, counted, data) => {
    expect(closingData(145_000, counted)).toEqual(data);
  });
});

describe('open and close failures', () => {
  it.each([
    ['INVALID_OPERATOR_SESSION', '', true, EXPIRED_OPERATOR_TEXT],
    ['', 'POS_OPERATOR_PROOF_REQUIRED', true, EXPIRED_OPERATOR_TEXT],
    ['POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED', '', false, EXPIRED_OPERATOR_TEXT],
    ['POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED', '', true, DEVICE_OR_OPERATOR_TEXT],
    ['INVALID_DEVICE_SESSION', '', true, DEVICE_PROOF_TEXT],
    ['오늘 영업 개시 이력이 없습니다.', 'BUSINESS_DAY_NOT_OPEN', true, '오늘 영업 개시 이력이 없습니다.'],
    ['', '', true, '마감 처리 실패'],
  ])('%s / %s reads as its text', (message, code, operatorValid, text) => {
    expect(dayFailureText(message, code, operatorValid)).toBe(text);
  });

  it.each([
    ['세션이 만료되었습니다', '세션이 만료되었습니다'],
    ['Failed to fetch', SUMMARY_FAILED_TEXT],
  ])('a figures failure "%s" shows as "%s"', (message, text) => {
    expect(summaryErrorText(message)).toBe(text);
  });
});

it('takes the close answer over today figures, with the average of its totals', () => {
  const current = { ...emptyTodaySummary(NOW), openingCash: 50_000, cashSales: 1 };
  const next = summaryAfterClose(current, { closed_at: '2025-03-14T13:00:00Z', total_sales: 10_001, total_orders: 2, cash_sales: 4_500, total_refunds: 3_000, card_sales: 'x' }, NOW);
  expect(next).toMatchObject({ closedAt: '2025-03-14T13:00:00Z', openingCash: 50_000, totalSales: 10_001, totalOrders: 2, cashSales: 4_500, refundAmount: 3_000, cardSales: 0, avgOrderAmount: 5_001 });
  expect(summaryAfterClose(current, null, NOW).closedAt).toBe('2025-03-14T12:00:00.000Z');
});

it.each([
  [
    'a close with its drawer record and the date figure',
    { expected_cash: 102_500, cash_diff: -500, sales_date_expected_cash: 104_500, drawer: { open_cash: 100_000, cash_in: 4_500, cash_out: 2_000, expected_cash: 102_500 } },
    { drawerExpectedCash: 102_500, drawerCashDiff: -500, salesDateExpectedCash: 104_500 },
  ],
  ['a close with its expected cash only', { expected_cash: 104_500, cash_diff: 0 }, { drawerExpectedCash: 104_500, drawerCashDiff: 0 }],
  ['a close without figures', { closed_at: '2025-03-14T13:00:00Z' }, {}],
])("keeps the drawer's figures of %s", (_case, answer, expected) => {
  const next = summaryAfterClose(emptyTodaySummary(NOW), answer, NOW);
  expect({ drawerExpectedCash: next.drawerExpectedCash, drawerCashDiff: next.drawerCashDiff, salesDateExpectedCash: next.salesDateExpectedCash }).toEqual({
    drawerExpectedCash: undefined,
    drawerCashDiff: undefined,
    salesDateExpectedCash: undefined,
    ...expected,
  });
});

describe('cash counts', () => {
  it('keeps only digits of a typed count, and an emptied field counts 0', () => {
    expect(countFromInput('1a2')).toBe(12);
    expect(countFromInput('')).toBe(0);
    expect(cashTotal({ '50000': 1, '10': 3, '7': 100 })).toBe(50_030);
  });

  it.each([
    ['{"50000": 2.7, "100": -1, "10": "3"}', { '50000': 2, '100': 0, '10': 0 }],
    ['not json', { '50000': 0 }],
  ])('reads stored counts %s', (stored, expected) => {
    localStorage.setItem(OPENING_COUNTS_KEY, stored);
    expect(readOpeningCounts()).toMatchObject(expected);
  });

  it.each([
    [null, true],
    ['{"autoPrintDailyReport": false}', false],
    ['{"autoPrintDailyReport": "no"}', true],
    ['{', true],
  ])('automatic printing with %s reads %s', (stored, on) => {
    if (stored === null) localStorage.removeItem(CLOSING_PRINT_KEY);
    else localStorage.setItem(CLOSING_PRINT_KEY, stored);
    expect(readAutoPrintDailyReport()).toBe(on);
  });
});
