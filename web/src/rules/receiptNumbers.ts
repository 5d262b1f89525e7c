// The POS number and the per-day bill numbers printed on receipts.
import { readLocal, writeLocal } from '../browser/storage';

/** The POS number as two digits: "01" unless `pos_terminal_no` holds a positive integer. */
export function posTerminalNo(): string {
  const stored = (readLocal('pos_terminal_no') ?? '').trim() || '01';
  const number = Number.parseInt(stored, 10);
  if (Number.isNaN(number) || number <= 0) return '01';
  return String(number).padStart(2, '0').slice(0, 2);
}

/** The computer's own calendar date: the bill sequence follows the local day. */
function localDateKey(now: Date): string {
  const month = String(now.getMonth() + 1).padStart(2, '0');
  const day = String(now.getDate()).padStart(2, '0');
  return `${now.getFullYear()}-${month}-${day}`;
}

/** Hands out the next bill number of the day as six digits; every call consumes one. */
export function nextBillNo(now: Date = new Date()): string {
  const today = localDateKey(now);
  let number = 1;
  if (readLocal('pos_bill_date') === today) {
    const last = Number.parseInt(readLocal('pos_bill_seq') ?? '0', 10);
    number = (Number.isFinite(last) ? last : 0) + 1;
  } else {
    writeLocal('pos_bill_date', today);
  }
  writeLocal('pos_bill_seq', String(number));
  return String(number).padStart(6, '0');
}
