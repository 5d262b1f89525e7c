import { describe, expect, it } from 'vitest';
import { dateWithin, monthTitle, monthWeeks, readTypedDate, shiftMonth } from './dateFieldRules';

describe('readTypedDate', () => {
  it.each([
    ['2', { text: '2', date: null }],
    ['202612', { text: '2026-12', date: null }],
    ['2026121', { text: '2026-12-1', date: null }],
    ['20261218', { text: '2026-12-18', date: '2026-12-18' }],
    ['2026-12-18', { text: '2026-12-18', date: '2026-12-18' }],
    ['2026.12.18', { text: '2026-12-18', date: '2026-12-18' }],
    ['202612189', { text: '2026-12-18', date: '2026-12-18' }],
    ['20260230', { text: '2026-02-30', date: null }],
    ['20261318', { text: '2026-13-18', date: null }],
    ['abc', { text: '', date: null }],
  ])('%s', (raw, expected) => {
    expect(readTypedDate(raw)).toEqual(expected);
  });
});

describe('the calendar month', () => {
  it.each([
    ['2026-12', 1, '2027-01'],
    ['2026-01', -1, '2025-12'],
    ['2026-05', 0, '2026-05'],
  ])('%s moved by %i is %s', (month, by, expected) => {
    expect(shiftMonth(month, by)).toBe(expected);
  });

  it('lays December 2026 out from Sunday, starting on its Tuesday the 1st', () => {
    const weeks = monthWeeks('2026-12');
    expect(monthTitle('2026-12')).toBe('2026년 12월');
    expect(weeks).toHaveLength(5);
    expect(weeks[0]).toEqual([null, null, '2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05']);
    expect(weeks[4]).toEqual(['2026-12-27', '2026-12-28', '2026-12-29', '2026-12-30', '2026-12-31', null, null]);
  });

  it('keeps a date within its bounds', () => {
    expect(dateWithin('2026-12-18', undefined, '2026-12-18')).toBe(true);
    expect(dateWithin('2026-12-19', undefined, '2026-12-18')).toBe(false);
    expect(dateWithin('2026-11-30', '2026-12-01')).toBe(false);
  });
});
