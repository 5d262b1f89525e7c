// The rules of the date field: what a cashier types, and the month shown in
// its calendar. Dates are "YYYY-MM-DD" keys of the Korean calendar day.
import { isValidDateKey } from '../rules/kstDates';

export const WEEKDAY_LABELS: readonly string[] = ['일', '월', '화', '수', '목', '금', '토'];

export interface TypedDate {
  /** What the field shows: the digits typed so far, with the dashes put in. */
  text: string;
  /** The date once eight digits make a real date, else null. */
  date: string | null;
}

/** Typed text (digits, with or without dashes or dots) as the field shows it, and its date when complete. */
export function readTypedDate(raw: string): TypedDate {
  const digits = raw.replace(/\D/g, '').slice(0, 8);
  const parts = [digits.slice(0, 4), digits.slice(4, 6), digits.slice(6, 8)].filter(Boolean);
  const text = parts.join('-');
  return { text, date: digits.length === 8 && isValidDateKey(text) ? text : null };
}

/** Whether a date lies within the bounds (either may be absent). */
export function dateWithin(date: string, min?: string, max?: string): boolean {
  return (!min || date >= min) && (!max || date <= max);
}

/** "2026년 12월" for the month "2026-12". */
export function monthTitle(month: string): string {
  return `${Number(month.slice(0, 4))}년 ${Number(month.slice(5, 7))}월`;
}

/** The month ("YYYY-MM") moved by some months. */
export function shiftMonth(month: string, by: number): string {
  const index = Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1 + by;
  return `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
}

/** The weeks of a month, Sunday first: each a list of seven date keys or null outside the month. */
export function monthWeeks(month: string): (string | null)[][] {
  const year = Number(month.slice(0, 4));
  const monthIndex = Number(month.slice(5, 7)) - 1;
  const firstWeekday = new Date(Date.UTC(year, monthIndex, 1)).getUTCDay();
  const days = new Date(Date.UTC(year, monthIndex + 1, 0)).getUTCDate();
  const cells: (string | null)[] = Array.from({ length: firstWeekday }, () => null);
  for (let day = 1; day <= days; day += 1) cells.push(`${month}-${String(day).padStart(2, '0')}`);
  while (cells.length % 7 !== 0) cells.push(null);
  return Array.from({ length: cells.length / 7 }, (_, week) => cells.slice(week * 7, week * 7 + 7));
}
