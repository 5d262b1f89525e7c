import { addDaysToDateKey, kstClock, kstDateKey, kstDayRange, kstLongDate, kstNextDayStart, kstRecentDaysRange } from './kstDates';

describe('Korea business dates', () => {
  it.each([
    ['2025-03-14T15:00:00.000Z', '2025-03-15'],
    ['2025-03-14T14:59:59.999Z', '2025-03-14'],
    ['2024-12-31T15:00:00.000Z', '2025-01-01'],
  ])('kstDateKey at %s is %s', (instant, key) => {
    expect(kstDateKey(new Date(instant))).toBe(key);
  });

  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2025-02-28', 1, '2025-03-01'],
    ['2025-03-14', 1.9, '2025-03-15'],
    ['2025-03-14', -1.9, '2025-03-13'],
  ])('addDaysToDateKey(%s, %s) is %s', (key, days, expected) => {
    expect(addDaysToDateKey(key, days)).toBe(expected);
  });

  it.each(['2025-13-01', '2025-02-30', '2025-3-01', 'today'])('refuses the invalid key %s', (key) => {
    expect(() => addDaysToDateKey(key, 1)).toThrow(`Invalid date key: ${key}`);
    expect(() => kstDayRange(key)).toThrow(`Invalid date key: ${key}`);
  });

  it('gives the Korean day as a half-open range', () => {
    expect(kstDayRange('2025-12-31')).toEqual({ start: '2025-12-31T00:00:00+09:00', end: '2026-01-01T00:00:00+09:00' });
    expect(kstNextDayStart('2024-02-28')).toBe('2024-02-29T00:00:00+09:00');
  });

  it.each([
    [0, '2025-03-15'],
    [1, '2025-03-15'],
    [7, '2025-03-09'],
    [7.8, '2025-03-09'],
  ])('kstRecentDaysRange(%s) starts %s', (days, startDate) => {
    expect(kstRecentDaysRange(days, new Date('2025-03-14T16:00:00Z'))).toEqual({ startDate, endDate: '2025-03-15' });
  });
});

describe('Korea time on screen', () => {
  it.each([
    ['2025-03-14T14:59:00.000Z', '2025년 3월 14일 금요일', '23:59'],
    ['2025-03-14T15:00:00.000Z', '2025년 3월 15일 토요일', '00:00'],
    ['2024-12-31T20:05:00.000Z', '2025년 1월 1일 수요일', '05:05'],
  ])('%s reads %s, %s', (instant, date, clock) => {
    expect(kstLongDate(new Date(instant))).toBe(date);
    expect(kstClock(Date.parse(instant))).toBe(clock);
  });
});
