// The open day's drawer as the close will count it (the hosted procedure
// `pos_get_open_day_drawer`, which counts with the close's own function), and
// the expected cash a screen shows: the drawer's, or, when the drawer could
// not be read, the float plus the cash sales, marked as an estimate.
import { isFiniteNumber, isPlainObject } from '../rules/values';
import type { SettlementCredentials, SettlementRpc } from './settlement';

export interface DayDrawer {
  openCash: number;
  cashIn: number;
  cashOut: number;
  prepaidTopupCash: number;
  carried: number;
  expectedCash: number;
}

/** The drawer as last read: not yet, read (null while no day is open), or a failed read. */
export type DrawerReading = { state: 'unread' } | { state: 'read'; drawer: DayDrawer | null } | { state: 'failed'; error: string };

export const UNREAD_DRAWER: DrawerReading = { state: 'unread' };

/** What a screen shows in place of figures that have not been read. */
export const FIGURES_LOADING_TEXT = '불러오는 중…';
/** The mark of an expected cash that is the estimate, not the drawer's. */
export const ESTIMATE_MARK = '(추정)';
export const ESTIMATE_NOTE = '금전함 시재를 조회하지 못해 시작 시재금과 현금 매출로 추정했습니다. 오늘 내어 준 지난 주문의 현금 환불과 현금 선불 충전은 빠져 있습니다.';

const FIELDS: Array<[keyof DayDrawer, string]> = [
  ['openCash', 'open_cash'],
  ['cashIn', 'cash_in'],
  ['cashOut', 'cash_out'],
  ['prepaidTopupCash', 'prepaid_topup_cash'],
  ['carried', 'carried'],
  ['expectedCash', 'expected_cash'],
];

/** The open day's drawer from the procedure's answer: null while no day is open; a malformed answer fails. */
export function drawerOfAnswer(answer: unknown): DayDrawer | null {
  if (!isPlainObject(answer) || answer.success !== true) {
    throw new Error(isPlainObject(answer) && typeof answer.error === 'string' && answer.error ? answer.error : '금전함 시재 조회 실패');
  }
  if (answer.found !== true) return null;
  const drawer = isPlainObject(answer.drawer) ? answer.drawer : {};
  const read = {} as DayDrawer;
  for (const [field, column] of FIELDS) {
    const value = drawer[column];
    if (!isFiniteNumber(value)) throw new Error(`금전함 시재 응답에 ${column} 값이 없습니다.`);
    read[field] = value;
  }
  return read;
}

/** Reads the open day's drawer; fails with the call's error. */
export async function readOpenDayDrawer(rpc: SettlementRpc, storeId: string, credentials: SettlementCredentials): Promise<DayDrawer | null> {
  const { data, error } = await rpc('pos_get_open_day_drawer', {
    p_store_id: storeId,
    p_device_order_token: credentials.deviceOrderToken,
    p_operator_token: credentials.operatorToken,
    p_device_id: credentials.deviceId,
    p_staff_id: credentials.staffId,
  });
  if (error) throw new Error(`금전함 시재 조회 실패: ${error.message ?? ''}`);
  return drawerOfAnswer(data);
}

export interface ExpectedCash {
  amount: number;
  /** True when the drawer could not be read and the amount is the float plus the cash sales. */
  estimated: boolean;
}

/**
 * The cash the drawer should hold: the open day's drawer when it was read,
 * else the drawer the day's close counted, else the estimate (the float plus
 * the cash sales, never below 0).
 */
export function expectedCashOf(
  summary: { openingCash: number; cashSales: number; drawerExpectedCash?: number },
  reading: DrawerReading,
): ExpectedCash {
  if (reading.state === 'read' && reading.drawer) return { amount: reading.drawer.expectedCash, estimated: false };
  if (summary.drawerExpectedCash !== undefined) return { amount: summary.drawerExpectedCash, estimated: false };
  return { amount: Math.max(0, summary.openingCash + summary.cashSales), estimated: true };
}
