// Gift voucher redemptions the order queue still has to record on the
// server, kept in local storage from the order's creation until recorded.
import { isPlainObject } from '../rules/values';

export const RECORD_ONLY_QUEUE_KEY = 'mirelund_pos_inumber_record_only_queue_v1';
export const QUEUE_CORRUPTED = 'INUMBER_RECORD_ONLY_QUEUE_CORRUPTED';
export const QUEUE_READ_FAILED = 'INUMBER_RECORD_ONLY_QUEUE_READ_FAILED';
export const ORDER_CONFLICT = 'INUMBER_RECORD_ONLY_ORDER_CONFLICT';
const SUCCESS_CODE = '0000';

export interface RecordOnlyRedemption {
  id: string;
  orderId: string;
  storeId: string;
  couponNum: string;
  compCode: string;
  couponType: string;
  brandAuthCode: string;
  originalAuthCode: string;
  amount: number;
  resultCode: string;
  createdAt: string;
  attempts: number;
  lastError?: string;
}

export type NewRecordOnlyRedemption = Omit<RecordOnlyRedemption, 'id' | 'createdAt' | 'attempts' | 'lastError'>;

const TEXT_FIELDS = ['orderId', 'storeId', 'couponNum', 'compCode', 'couponType', 'brandAuthCode', 'originalAuthCode', 'createdAt'] as const;
const SAME_FIELDS = ['storeId', 'couponNum', 'compCode', 'couponType', 'amount', 'brandAuthCode', 'originalAuthCode', 'resultCode'] as const;

function isRedemption(value: unknown): value is RecordOnlyRedemption {
  if (!isPlainObject(value)) return false;
  if (!TEXT_FIELDS.every((field) => typeof value[field] === 'string' && (value[field] as string).trim() !== '')) return false;
  return (
    value.id === `pos:${value.orderId}` &&
    typeof value.amount === 'number' &&
    Number.isFinite(value.amount) &&
    value.amount > 0 &&
    value.resultCode === SUCCESS_CODE &&
    Number.isInteger(value.attempts) &&
    (value.attempts as number) >= 0
  );
}

export function readRecordOnlyRedemptions(): RecordOnlyRedemption[] {
  let parsed: unknown;
  try {
    const text = localStorage.getItem(RECORD_ONLY_QUEUE_KEY);
    if (text === null) return [];
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new Error(QUEUE_CORRUPTED);
    }
  } catch (error) {
    const failure = error instanceof Error && error.message === QUEUE_CORRUPTED ? error : new Error(QUEUE_READ_FAILED);
    console.error('[POS] inumber recordOnly queue read failed:', failure);
    throw failure;
  }
  if (!Array.isArray(parsed) || !parsed.every(isRedemption)) {
    const failure = new Error(QUEUE_CORRUPTED);
    console.error('[POS] inumber recordOnly queue read failed:', failure);
    throw failure;
  }
  return parsed;
}

function write(list: RecordOnlyRedemption[]): boolean {
  try {
    localStorage.setItem(RECORD_ONLY_QUEUE_KEY, JSON.stringify(list));
    return true;
  } catch (error) {
    console.error('[POS] inumber recordOnly queue write failed:', error);
    return false;
  }
}

/** Adds the order's redemption once; the same order with other details fails with the conflict. */
export function addRecordOnlyRedemption(record: NewRecordOnlyRedemption): RecordOnlyRedemption | null {
  const list = readRecordOnlyRedemptions();
  const id = `pos:${record.orderId}`;
  const stored = list.find((entry) => entry.id === id);
  if (stored) {
    if (!SAME_FIELDS.every((field) => stored[field] === record[field])) throw new Error(ORDER_CONFLICT);
    return write(list) ? stored : null;
  }
  const added: RecordOnlyRedemption = { ...record, id, createdAt: new Date().toISOString(), attempts: 0 };
  return write([...list, added]) ? added : null;
}

export const removeRecordOnlyRedemption = (id: string): boolean =>
  write(readRecordOnlyRedemptions().filter((entry) => entry.id !== id));

export const noteRecordOnlyAttempt = (id: string, error: string): boolean =>
  write(readRecordOnlyRedemptions().map((entry) => (entry.id === id ? { ...entry, attempts: entry.attempts + 1, lastError: error } : entry)));
