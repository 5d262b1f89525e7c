// The count of the cash drawer by denomination, and the settings that the
// opening and closing dialogs keep in the web view's storage.
import { isFiniteNumber, isPlainObject } from '../rules/values';

export interface Denomination {
  value: number;
  label: string;
}

export const DENOMINATIONS: readonly Denomination[] = [
  { value: 50000, label: '오만원' },
  { value: 10000, label: '만원' },
  { value: 5000, label: '오천원' },
  { value: 1000, label: '천원' },
  { value: 500, label: '오백원' },
  { value: 100, label: '백원' },
  { value: 50, label: '오십원' },
  { value: 10, label: '십원' },
];

/** Denomination value (as decimal text) → count. */
export type CashCounts = Record<string, number>;

export const USE_CASH_KEY = 'pos.businessOpen.useCash';
export const OPENING_COUNTS_KEY = 'pos.businessOpen.counts';
export const CLOSING_PRINT_KEY = 'pos_closing_print_settings';

export function zeroCounts(): CashCounts {
  return Object.fromEntries(DENOMINATIONS.map((d) => [String(d.value), 0]));
}

/** The drawer total over the eight denominations; other keys are ignored. */
export function cashTotal(counts: CashCounts): number {
  return DENOMINATIONS.reduce((sum, d) => sum + d.value * (counts[String(d.value)] ?? 0), 0);
}

/** A typed count: digits only, empty is 0. */
export function countFromInput(text: string): number {
  const digits = text.replace(/\D/g, '');
  return digits === '' ? 0 : Number(digits);
}

const storage = () => (typeof localStorage === 'undefined' ? null : localStorage);

function writeKey(key: string, value: string) {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A storage that refuses only loses the preset of the next dialog.
  }
}

function readKey(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Whether the last opening used cash (absent: yes). */
export const readUseCash = () => readKey(USE_CASH_KEY) !== 'false';
export const writeUseCash = (useCash: boolean) => writeKey(USE_CASH_KEY, String(useCash));

/** The counts last entered at opening: finite non-negative numbers rounded down, anything else 0. */
export function readOpeningCounts(): CashCounts {
  const counts = zeroCounts();
  try {
    const stored: unknown = JSON.parse(readKey(OPENING_COUNTS_KEY) ?? 'null');
    if (!isPlainObject(stored)) return counts;
    for (const d of DENOMINATIONS) {
      const value = stored[String(d.value)];
      if (isFiniteNumber(value) && value >= 0) counts[String(d.value)] = Math.floor(value);
    }
  } catch {
    // Unreadable counts start from zero.
  }
  return counts;
}
export const writeOpeningCounts = (counts: CashCounts) => writeKey(OPENING_COUNTS_KEY, JSON.stringify(counts));

/** Whether the closing report prints by itself after a close (default yes). */
export function readAutoPrintDailyReport(): boolean {
  try {
    const stored: unknown = JSON.parse(readKey(CLOSING_PRINT_KEY) ?? 'null');
    return !(isPlainObject(stored) && stored.autoPrintDailyReport === false);
  } catch {
    return true;
  }
}
export const writeAutoPrintDailyReport = (on: boolean) => writeKey(CLOSING_PRINT_KEY, JSON.stringify({ autoPrintDailyReport: on }));
