// Reading pages of `pos_list_store_prepaid_transactions_range`. The answer
// comes in two forms: a plain list of rows (older) or {success, rows,
// summary, total_count, has_more}. The strict reader refuses anything else;
// the history screen's reader is lenient and computes what is missing.
import { isPlainObject } from '../rules/values';

export interface PrepaidTransactionRow {
  id: string;
  created_at: string;
  type: string;
  amount: number;
  balance_after: number;
  payment_method: string | null;
  reason: string | null;
  user_name: string | null;
  user_phone: string | null;
  customer_number: string | null;
  approval_no: string | null;
  related_order_id: string | null;
  reverses_transaction_id: string | null;
}

export interface PrepaidSummary {
  charge: number;
  use: number;
  manualAdd: number;
  manualDeduct: number;
  refund: number;
}

export const ZERO_SUMMARY: PrepaidSummary = { charge: 0, use: 0, manualAdd: 0, manualDeduct: 0, refund: 0 };

export const PREPAID_HISTORY_PAGE_SIZE_INVALID = 'PREPAID_HISTORY_PAGE_SIZE_INVALID';
export const PREPAID_HISTORY_RESPONSE_INVALID = 'PREPAID_HISTORY_RESPONSE_INVALID';
export const PREPAID_HISTORY_RPC_REJECTED = 'PREPAID_HISTORY_RPC_REJECTED';
export const PREPAID_HISTORY_ROWS_INVALID = 'PREPAID_HISTORY_ROWS_INVALID';

/** One page as the strict reader answers it. */
export interface StrictPage {
  rows: PrepaidTransactionRow[];
  hasMore: boolean;
}

/**
 * Reads one answer of the range procedure strictly (page size must be a
 * positive safe integer): no answer is an empty last page; a list is the
 * older form; an object must not be refused and must carry a `rows` list.
 */
export function readStrictPrepaidPage(answer: unknown, pageSize: number): StrictPage {
  if (!Number.isSafeInteger(pageSize) || pageSize <= 0) throw new Error(PREPAID_HISTORY_PAGE_SIZE_INVALID);
  if (answer === null || answer === undefined) return { rows: [], hasMore: false };
  if (Array.isArray(answer)) return { rows: answer as PrepaidTransactionRow[], hasMore: answer.length === pageSize };
  if (!isPlainObject(answer)) throw new Error(PREPAID_HISTORY_RESPONSE_INVALID);
  if (answer.success === false) {
    const error = typeof answer.error === 'string' ? answer.error.trim() : '';
    throw new Error(error || PREPAID_HISTORY_RPC_REJECTED);
  }
  if (!Array.isArray(answer.rows)) throw new Error(PREPAID_HISTORY_ROWS_INVALID);
  const rows = answer.rows as PrepaidTransactionRow[];
  return { rows, hasMore: typeof answer.has_more === 'boolean' ? answer.has_more : rows.length === pageSize };
}

const amountOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : Number(value) || 0);

/** The amounts of the rows added up by kind. */
export function summaryOfRows(rows: readonly PrepaidTransactionRow[]): PrepaidSummary {
  const summary = { ...ZERO_SUMMARY };
  const keys: Record<string, keyof PrepaidSummary> = {
    charge: 'charge',
    use: 'use',
    manual_add: 'manualAdd',
    manual_deduct: 'manualDeduct',
    refund: 'refund',
  };
  for (const row of rows) {
    const key = keys[row.type];
    if (key) summary[key] += amountOf(row.amount);
  }
  return summary;
}

/** One page as the history screen reads it. */
export interface LenientPage {
  rows: PrepaidTransactionRow[];
  total: number;
  hasMore: boolean;
  summary: PrepaidSummary;
  /** The answer was the newer form, whose total is trusted. */
  counted: boolean;
}

/** Reads an answer that the procedure gave without an error (see `readStrictPrepaidPage` for the forms). */
export function readLenientPrepaidPage(answer: unknown, limit: number, offset: number): LenientPage {
  if (!Array.isArray(answer) && isPlainObject(answer) && answer.success === false) {
    throw new Error((typeof answer.error === 'string' && answer.error) || '조회 권한을 확인해 주세요.');
  }
  if (Array.isArray(answer)) {
    const rows = answer as PrepaidTransactionRow[];
    return { rows, total: offset + rows.length, hasMore: rows.length === limit, summary: summaryOfRows(rows), counted: false };
  }
  const value = isPlainObject(answer) ? answer : {};
  const rows = Array.isArray(value.rows) ? (value.rows as PrepaidTransactionRow[]) : [];
  const given = isPlainObject(value.summary) ? value.summary : null;
  return {
    rows,
    total: typeof value.total_count === 'number' ? value.total_count : offset + rows.length,
    hasMore: value.has_more === true,
    summary: given
      ? {
          charge: amountOf(given.charge),
          use: amountOf(given.use),
          manualAdd: amountOf(given.manual_add),
          manualDeduct: amountOf(given.manual_deduct),
          refund: amountOf(given.refund),
        }
      : summaryOfRows(rows),
    counted: typeof value.total_count === 'number',
  };
}
