// The reads of the past orders dialog: the finished orders of a window, page
// by page, and the prepaid charges of the window with the rows that reversed
// them.
import { addDaysToDateKey, kstDateKey, kstDayStart } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';
import { chargesOf, markReversals, pastOrderFromRow, type PastOrder, type PrepaidCharge } from './pastOrderRules';

export type Rpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;

export const ORDER_PAGE = 250;
export const CHARGE_PAGE = 500;
export const OFFSET_LIMIT = 20_000;

const errorOf = (error: unknown) => (error instanceof Error ? error : new Error(isPlainObject(error) && typeof error.message === 'string' ? error.message : String(error)));

/** Every finished order of the window, newest first: each page starts after the last row of the one before (its time and id), so a window of any size is read whole. */
export async function fetchPastOrders(rpc: Rpc, storeId: string, credentials: Record<string, unknown>, window: { start: string; end: string | null }): Promise<PastOrder[]> {
  const orders: PastOrder[] = [];
  let afterCreatedAt: unknown = null;
  let afterId: unknown = null;
  for (;;) {
    const { data, error } = await rpc('pos_list_order_rows', {
      p_store_id: storeId,
      ...credentials,
      p_start: window.start,
      p_end: window.end,
      p_statuses: ['completed', 'cancelled', 'refunded'],
      p_channels: null,
      p_payment_methods: null,
      p_search: null,
      p_limit: ORDER_PAGE,
      p_offset: 0,
      p_after_created_at: afterCreatedAt,
      p_after_id: afterId,
    });
    if (error) throw errorOf(error);
    const rows = Array.isArray(data) ? data.filter(isPlainObject) : [];
    for (const row of rows) {
      const past = pastOrderFromRow(row);
      if (past) orders.push(past);
    }
    const last = rows.at(-1);
    if (rows.length < ORDER_PAGE || !last || (last.created_at === afterCreatedAt && last.id === afterId)) break;
    afterCreatedAt = last.created_at;
    afterId = last.id;
  }
  return orders;
}

/** One page of prepaid transactions, in either answer form: the rows and whether more follow. */
async function transactionPage(rpc: Rpc, storeId: string, credentials: Record<string, unknown>, start: string, end: string, offset: number) {
  const { data, error } = await rpc('pos_list_store_prepaid_transactions_range', {
    p_store_id: storeId,
    p_start: start,
    p_end: end,
    ...credentials,
    p_limit: CHARGE_PAGE,
    p_offset: offset,
    p_user_id: null,
  });
  if (error) throw errorOf(error);
  if (Array.isArray(data)) return { rows: data.filter(isPlainObject), more: data.length === CHARGE_PAGE };
  if (isPlainObject(data)) {
    if (data.success === false) throw new Error(typeof data.error === 'string' ? data.error : '선불 거래 조회 실패');
    const rows = Array.isArray(data.rows) ? data.rows.filter(isPlainObject) : [];
    return { rows, more: typeof data.has_more === 'boolean' ? data.has_more : rows.length === CHARGE_PAGE };
  }
  return { rows: [], more: false };
}

async function allTransactions(rpc: Rpc, storeId: string, credentials: Record<string, unknown>, start: string, end: string, enough?: (rows: Record<string, unknown>[]) => boolean) {
  const rows: Record<string, unknown>[] = [];
  for (let offset = 0; offset < OFFSET_LIMIT; offset += CHARGE_PAGE) {
    const page = await transactionPage(rpc, storeId, credentials, start, end, offset);
    rows.push(...page.rows);
    if (!page.more || page.rows.length === 0 || enough?.(page.rows)) break;
  }
  return rows;
}

/**
 * The charges of the window; a charge reversed after the window is matched
 * by a second scan from the Korea day of the oldest charge up to tomorrow.
 */
export async function fetchPrepaidCharges(
  rpc: Rpc,
  storeId: string,
  credentials: Record<string, unknown>,
  window: { start: string; end: string | null },
  now: Date | number = Date.now(),
): Promise<PrepaidCharge[]> {
  const tomorrow = kstDayStart(addDaysToDateKey(kstDateKey(now), 1));
  const charges = chargesOf(await allTransactions(rpc, storeId, credentials, window.start, window.end ?? tomorrow));
  if (charges.length === 0 || charges.every((charge) => charge.reversesTransactionId)) return charges;
  const oldest = charges.reduce((first, charge) => (charge.createdAt < first ? charge.createdAt : first), charges[0]!.createdAt);
  const from = kstDayStart(kstDateKey(Date.parse(oldest) || now));
  await allTransactions(rpc, storeId, credentials, from, tomorrow, (rows) => markReversals(charges, rows));
  return charges;
}
