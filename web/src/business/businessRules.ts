// Rules of the business day holder: how today's figures are taken from the
// settlement record and from a close answer, what a close sends, and how a
// refused open or close reads to the cashier.
import { isFiniteNumber, isPlainObject } from '../rules/values';
import type { SettlementRecord } from './settlement';
import type { TodaySummary } from './staffSwitch';

export const EXPIRED_OPERATOR_TEXT =
  '직원 인증 시간이 만료되었습니다. 오른쪽 상단 직원명을 눌러 PIN으로 다시 로그인한 뒤 다시 시도해 주세요.';
export const DEVICE_PROOF_TEXT = 'POS 단말 연결 인증을 확인할 수 없습니다. 관리자에게 문의해 POS를 다시 연결해 주세요.';
export const DEVICE_OR_OPERATOR_TEXT = 'POS 단말 또는 직원 인증을 확인할 수 없습니다. 오른쪽 상단 직원명을 눌러 PIN으로 다시 로그인해 주세요.';
export const SUMMARY_FAILED_TEXT = '매출 요약 조회에 실패했습니다. 네트워크 상태를 확인해주세요.';

/** The text a refused open or close shows, from its message and code. */
export function dayFailureText(message: string, code: string, operatorValid: boolean): string {
  const t = [code, message].filter(Boolean).join(' ');
  const both = t.includes('POS_DEVICE_AND_OPERATOR_PROOF_REQUIRED');
  if (t.includes('POS_OPERATOR_PROOF_REQUIRED') || t.includes('INVALID_OPERATOR_SESSION') || (both && !operatorValid)) {
    return EXPIRED_OPERATOR_TEXT;
  }
  if (t.includes('POS_DEVICE_PROOF_REQUIRED') || t.includes('INVALID_DEVICE_SESSION')) return DEVICE_PROOF_TEXT;
  if (both) return DEVICE_OR_OPERATOR_TEXT;
  return message || '마감 처리 실패';
}

/** The closing data sent with a close: a counted amount (floored, at least 0) or, when none was counted, the expected cash shown. */
export function closingData(expected: number, counted?: number) {
  const closeCash = isFiniteNumber(counted) ? Math.max(0, Math.floor(counted)) : expected;
  return { close_cash: closeCash, expected_cash: expected, cash_diff: closeCash - expected };
}

const averageOf = (sales: number, orders: number) => (orders > 0 ? Math.round(sales / orders) : 0);

/** Today's figures refreshed from the day's settlement record; times and float stay. */
export function summaryWithSettlement(current: TodaySummary, s: SettlementRecord): TodaySummary {
  return {
    ...current,
    totalSales: s.netSales,
    totalOrders: s.totalOrders,
    cashSales: s.cashSales,
    cardSales: s.cardSales,
    easySales: s.easySales,
    prepaidSales: s.prepaidSales,
    pointSales: s.pointAmount,
    groupB2bSales: s.groupB2bAmount,
    discountTotal: s.discountTotal,
    gifticonDiscount: s.gifticonAmount,
    stampDiscount: s.stampDiscount,
    refundAmount: s.refundTotal,
    refundCount: s.refundCount,
    cashRefund: s.cashRefund,
    cardRefund: s.cardRefund,
    easyRefund: s.easyRefund,
    avgOrderAmount: averageOf(s.netSales, s.totalOrders),
  };
}

const CLOSE_FIELDS: Array<[keyof TodaySummary, string]> = [
  ['totalSales', 'total_sales'],
  ['totalOrders', 'total_orders'],
  ['cashSales', 'cash_sales'],
  ['cardSales', 'card_sales'],
  ['easySales', 'easy_sales'],
  ['prepaidSales', 'prepaid_sales'],
  ['pointSales', 'point_sales'],
  ['groupB2bSales', 'group_b2b_sales'],
  ['refundAmount', 'total_refunds'],
  ['cashRefund', 'cash_refund'],
  ['cardRefund', 'card_refund'],
  ['easyRefund', 'easy_refund'],
  ['discountTotal', 'discount_total'],
  ['gifticonDiscount', 'gifticon_discount'],
  ['stampDiscount', 'stamp_discount'],
];

/** Today's figures after a close: the answer's summary over the current one. */
export function summaryAfterClose(current: TodaySummary, answerSummary: unknown, now: number): TodaySummary {
  const source = isPlainObject(answerSummary) ? answerSummary : {};
  const next: TodaySummary = { ...current, closedAt: typeof source.closed_at === 'string' ? source.closed_at : new Date(now).toISOString() };
  for (const [field, column] of CLOSE_FIELDS) {
    if (isFiniteNumber(source[column])) (next as unknown as Record<string, unknown>)[field] = source[column];
  }
  const orders = isFiniteNumber(source.total_orders) ? source.total_orders : 0;
  const sales = isFiniteNumber(source.total_sales) ? source.total_sales : 0;
  next.avgOrderAmount = averageOf(sales, orders);
  // The drawer's figures of the close: the drawer record's when there is one.
  const drawer = isPlainObject(source.drawer) ? source.drawer : {};
  const drawerExpected = isFiniteNumber(drawer.expected_cash) ? drawer.expected_cash : source.expected_cash;
  if (isFiniteNumber(drawerExpected)) next.drawerExpectedCash = drawerExpected;
  if (isFiniteNumber(source.cash_diff)) next.drawerCashDiff = source.cash_diff;
  if (isFiniteNumber(source.sales_date_expected_cash)) next.salesDateExpectedCash = source.sales_date_expected_cash;
  return next;
}

/** The message shown when today's figures could not be read. */
export function summaryErrorText(message: string): string {
  return /권한|만료|세션/.test(message) ? message : SUMMARY_FAILED_TEXT;
}
