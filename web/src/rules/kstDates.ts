// Business dates in Korea time (UTC+9, no daylight saving), computed from the
// instant alone so that the host's own time zone never matters.

const KST_OFFSET_MS = 9 * 60 * 60 * 1000;
const DAY_MS = 24 * 60 * 60 * 1000;
const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;

function utcDateKey(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** UTC midnight of a valid date key; fails with "Invalid date key: " + the key otherwise. */
function dateKeyMs(key: string): number {
  const ms = DATE_KEY.test(key) ? Date.parse(`${key}T00:00:00.000Z`) : NaN;
  if (Number.isNaN(ms) || utcDateKey(ms) !== key) throw new Error(`Invalid date key: ${key}`);
  return ms;
}

export function isValidDateKey(key: string): boolean {
  try {
    dateKeyMs(key);
    return true;
  } catch {
    return false;
  }
}

export function kstDateKey(time: Date | number = Date.now()): string {
  return utcDateKey(new Date(time).getTime() + KST_OFFSET_MS);
}

export function addDaysToDateKey(key: string, days: number): string {
  return utcDateKey(dateKeyMs(key) + Math.trunc(days) * DAY_MS);
}

export function kstDayStart(key: string): string {
  dateKeyMs(key);
  return `${key}T00:00:00+09:00`;
}

export function kstNextDayStart(key: string): string {
  return kstDayStart(addDaysToDateKey(key, 1));
}

/** The year-month ("YYYY-MM") `by` months after (or before) the given one. */
export function shiftMonthKey(month: string, by: number): string {
  const index = Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1 + Math.trunc(by);
  return `${Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, '0')}`;
}

/** The Korean day as a half-open range. */
export function kstDayRange(key: string): { start: string; end: string } {
  return { start: kstDayStart(key), end: kstNextDayStart(key) };
}

export function kstRecentDaysRange(days: number, now: Date | number = Date.now()): { startDate: string; endDate: string } {
  const endDate = kstDateKey(now);
  return { startDate: addDaysToDateKey(endDate, -(Math.max(1, Math.trunc(days)) - 1)), endDate };
}

const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

/** "2025년 3월 14일 금요일": the Korean day of the instant. */
export function kstLongDate(time: Date | number = Date.now()): string {
  const shifted = new Date(new Date(time).getTime() + KST_OFFSET_MS);
  return `${shifted.getUTCFullYear()}년 ${shifted.getUTCMonth() + 1}월 ${shifted.getUTCDate()}일 ${WEEKDAYS[shifted.getUTCDay()]}요일`;
}

/** "09:05": hours and minutes of the instant in Korea, 24-hour. */
export function kstClock(time: Date | number = Date.now()): string {
  return new Date(new Date(time).getTime() + KST_OFFSET_MS).toISOString().slice(11, 16);
}
