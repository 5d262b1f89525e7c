import { describe, expect, it } from 'vitest';
import { aggregateWindows, changeOf, periodFigures } from './salesAggregateRules';

describe('aggregate windows in Korea time', () => {
  it.each([
    ['today', '2026-03-14T00:30:00Z', ['2026-03-14T00:00:00+09:00', '2026-03-14T09:30:00.000+09:00'], ['2026-03-13T00:00:00+09:00', '2026-03-13T09:30:00.000+09:00'], '2026-03-14', '2026-03-13'],
    ['today', '2026-03-14T15:30:00Z', ['2026-03-15T00:00:00+09:00', '2026-03-15T00:30:00.000+09:00'], ['2026-03-14T00:00:00+09:00', '2026-03-14T00:30:00.000+09:00'], '2026-03-15', '2026-03-14'],
    ['week', '2026-03-14T15:30:00Z', ['2026-03-09T00:00:00+09:00', '2026-03-15T00:30:00.000+09:00'], ['2026-03-02T00:00:00+09:00', '2026-03-08T00:30:00.000+09:00'], '03/09 ~ 오늘 (이번주)', '03/02 ~ 03/08 (지난주)'],
    ['week', '2026-03-15T15:00:00Z', ['2026-03-16T00:00:00+09:00', '2026-03-16T00:00:00.000+09:00'], ['2026-03-09T00:00:00+09:00', '2026-03-09T00:00:00.000+09:00'], '03/16 ~ 오늘 (이번주)', '03/09 ~ 03/09 (지난주)'],
    ['month', '2026-05-31T01:00:00Z', ['2026-05-01T00:00:00+09:00', '2026-05-31T10:00:00.000+09:00'], ['2026-04-01T00:00:00+09:00', '2026-04-30T10:00:00.000+09:00'], '2026-05 ~ 오늘 (이번달)', '2026-04 1일~30일 (저번달)'],
    ['month', '2026-03-31T01:00:00Z', ['2026-03-01T00:00:00+09:00', '2026-03-31T10:00:00.000+09:00'], ['2026-02-01T00:00:00+09:00', '2026-02-28T10:00:00.000+09:00'], '2026-03 ~ 오늘 (이번달)', '2026-02 1일~28일 (저번달)'],
    ['month', '2025-12-31T15:10:00Z', ['2026-01-01T00:00:00+09:00', '2026-01-01T00:10:00.000+09:00'], ['2025-12-01T00:00:00+09:00', '2025-12-01T00:10:00.000+09:00'], '2026-01 ~ 오늘 (이번달)', '2025-12 1일~01일 (저번달)'],
  ] as const)('%s at %s', (period, now, [start, end], [previousStart, previousEnd], label, previousLabel) => {
    const windows = aggregateWindows(period, new Date(now));
    expect(windows.current).toEqual({ start, end });
    expect(windows.previous).toEqual({ start: previousStart, end: previousEnd });
    expect([windows.windowLabel, windows.previousWindowLabel]).toEqual([label, previousLabel]);
  });
});

describe('changes against the previous period', () => {
  it.each([
    [5000, 0, '신규', 'rising'],
    [0, 0, '—', 'flat'],
    [0, -10, '—', 'flat'],
    [10004, 10000, '0.0%', 'flat'],
    [9996, 10000, '0.0%', 'flat'],
    [11000, 10000, '+10.0%', 'rising'],
    [8765, 10000, '-12.3%', 'falling'],
    [0, 4500, '-100.0%', 'falling'],
  ])('%i against %i is %s', (current, previous, text, trend) => {
    expect(changeOf(current, previous)).toEqual({ text, trend });
  });

  it('reads the first row, zeros without one, the average rounded', () => {
    expect(periodFigures([{ total_sales: 10000, total_orders: 3, cash_sales: '4000' }])).toMatchObject({ totalSales: 10000, cashSales: 4000, avgOrderAmount: 3333 });
    expect(periodFigures([])).toMatchObject({ totalSales: 0, avgOrderAmount: 0 });
  });
});
