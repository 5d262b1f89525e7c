// The prepaid history's reads: one page of the range, every row of the range
// (exports), the refund rows of the charges on screen, and the member search.
import { isOperatorProofMissing, MEMBER_PROOF_REQUIRED_TEXT } from '../auth/operatorProof';
import { callMemberProcedure, type MemberCallDeps } from '../customers/customerCalls';
import { addDaysToDateKey, kstDateKey, kstDayStart, kstNextDayStart } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';
import { EXPORT_PAGE_SIZE, REFUND_MAP_PAGES, type MemberChoice } from './historyRules';
import { readLenientPrepaidPage, ZERO_SUMMARY, type LenientPage, type PrepaidTransactionRow } from './pageReader';

export interface HistoryRange {
  startDate: string;
  endDate: string;
  userId: string | null;
}

const EMPTY_PAGE: LenientPage = { rows: [], total: 0, hasMore: false, summary: ZERO_SUMMARY, counted: true };

/** One page of the range (the lenient reading); fails with the text to show. */
export async function readHistoryPage(deps: MemberCallDeps, range: HistoryRange, limit: number, offset: number): Promise<LenientPage> {
  if (!deps.rpc || !deps.storeId) return EMPTY_PAGE;
  const { data, error } = await callMemberProcedure(deps, 'pos_list_store_prepaid_transactions_range', {
    p_start: kstDayStart(range.startDate),
    p_end: kstNextDayStart(range.endDate),
    p_limit: limit,
    p_offset: offset,
    ...(range.userId ? { p_user_id: range.userId } : {}),
  });
  if (isOperatorProofMissing(error, data)) throw new Error(MEMBER_PROOF_REQUIRED_TEXT);
  if (error) throw new Error(error.message || '조회 실패');
  return readLenientPrepaidPage(data, limit, offset);
}

/** Every row of the range, in pages of 500. */
export async function readAllHistoryRows(deps: MemberCallDeps, range: HistoryRange): Promise<PrepaidTransactionRow[]> {
  const rows: PrepaidTransactionRow[] = [];
  for (let offset = 0; ; offset += EXPORT_PAGE_SIZE) {
    const page = await readHistoryPage(deps, range, EXPORT_PAGE_SIZE, offset);
    rows.push(...page.rows);
    if (!page.hasMore || page.rows.length === 0 || (page.counted && rows.length >= page.total)) return rows;
  }
}

/** The refund row of each charge on screen that has one, read from the earliest charge's day to today. */
export async function readRefundMap(
  deps: MemberCallDeps,
  rows: readonly PrepaidTransactionRow[],
  userId: string | null,
  now: number = Date.now(),
): Promise<Map<string, PrepaidTransactionRow>> {
  const map = new Map<string, PrepaidTransactionRow>();
  const charges = rows.filter((row) => row.type === 'charge');
  if (charges.length === 0) return map;
  const wanted = new Set(charges.map((row) => row.id));
  const earliest = Math.min(...charges.map((row) => Date.parse(row.created_at)).filter((ms) => !Number.isNaN(ms)));
  const today = kstDateKey(now);
  const range = { startDate: Number.isFinite(earliest) ? kstDateKey(earliest) : addDaysToDateKey(today, -29), endDate: today, userId };
  let previous: string | null = null;
  let read = 0;
  for (let index = 0; index < REFUND_MAP_PAGES; index += 1) {
    const page = await readHistoryPage(deps, range, EXPORT_PAGE_SIZE, index * EXPORT_PAGE_SIZE);
    // A server that ignores the offset answers the same page again.
    const signature = `${page.rows.length}|${page.rows[0]?.id ?? ''}|${page.rows.at(-1)?.id ?? ''}`;
    if (signature === previous) break;
    previous = signature;
    read += page.rows.length;
    for (const row of page.rows) {
      if (row.reverses_transaction_id && wanted.has(row.reverses_transaction_id)) map.set(row.reverses_transaction_id, row);
    }
    if (map.size === wanted.size || !page.hasMore || page.rows.length === 0 || (page.counted && read >= page.total)) break;
  }
  return map;
}

export type MemberSearch = { ok: true; members: MemberChoice[] } | { ok: false; message: string };

export const SEARCH_HINT_TEXT = '휴대폰 뒤 4자리 또는 고객번호를 입력해 주세요.';

/** Prepaid customers by the last four digits of the phone or by customer number. */
export async function searchPrepaidMembers(deps: MemberCallDeps, digits: string): Promise<MemberSearch> {
  if (!/^\d{1,20}$/.test(digits)) return { ok: false, message: SEARCH_HINT_TEXT };
  if (!deps.rpc || !deps.storeId) return { ok: false, message: '매장 정보가 없습니다.' };
  const { data, error } = await callMemberProcedure(deps, 'pos_search_store_prepaid_members', { p_phone_last4: digits, p_limit: 20 });
  if (isOperatorProofMissing(error, data)) return { ok: false, message: MEMBER_PROOF_REQUIRED_TEXT };
  if (error) {
    console.error('[POS] prepaid member search error:', error);
    return { ok: false, message: error.message || '조회 실패' };
  }
  const row = isPlainObject(data) ? data : {};
  if (row.success === false) {
    return { ok: false, message: row.error === 'INVALID_LAST4' || row.error === 'INVALID_LOOKUP' ? SEARCH_HINT_TEXT : '조회 실패' };
  }
  const members = Array.isArray(row.members) ? (row.members as MemberChoice[]) : [];
  if (members.length === 0) return { ok: false, message: '일치하는 선결제 고객이 없습니다.' };
  return { ok: true, members };
}
