// The POS number and the per-day bill numbers printed on receipts.
import { readLocal, writeLocal } from '../browser/storage';
import { kstDateKey } from './kstDates';

/** The POS number as two digits: "01" unless `pos_terminal_no` holds a positive integer. */
export function posTerminalNo(): string {
  const stored = (readLocal('pos_terminal_no') ?? '').trim() || '01';
  const number = Number.parseInt(stored, 10);
  if (Number.isNaN(number) || number <= 0) return '01';
  return String(number).padStart(2, '0').slice(0, 2);
}


/** Hands out the next bill number of the day as six digits; every call consumes one. */
export function nextBillNo(now: Date = new Date()): string {
  // The day of the bill sequence is the Korean day the receipt prints, not the
  // computer's: a computer whose clock runs in another zone would restart the
  // numbering in the middle of the morning.
  const today = kstDateKey(now);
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
