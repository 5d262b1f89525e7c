// The daily closing report: built from the server's day settlement figures
// (checked against the accounting identities first) and the drawer count,
// and printed through the native daily report command.
import { kstClock } from '../rules/kstDates';
import { cashTotal, type CashCounts } from './cashCounts';
import {
  countedPrepaidSales,
  readDailySettlements,
  settlementViolations,
  uncountedTopupCard,
  uncountedTopupCash,
  type ChannelSales,
  type SettlementCredentials,
  type SettlementDay,
  type SettlementRpc,
} from './settlement';

export type DailyReportData = Record<string, unknown>;

const CHANNEL_LABELS: Record<string, string> = { pos: 'POS', kiosk: '키오스크', app: '앱', table: '테이블오더' };

/** The report's terminal lines: labelled channels with any orders or sales, in the server's order. */
export function reportTerminals(channels: readonly ChannelSales[]) {
  return channels
    .filter((channel) => channel.orderCount !== 0 || channel.totalSales !== 0)
    .map((channel) => ({ label: CHANNEL_LABELS[channel.channel] ?? channel.channel, order_count: channel.orderCount, total_sales: channel.totalSales }));
}

export interface ClosingReportInput {
  rpc: SettlementRpc | null;
  storeId: string;
  /** The closed day's business date (YYYY-MM-DD, Korea), which is not the closing date after midnight. */
  businessDate: string;
  closedAt: Date;
  cashierName: string;
  storeName: string | null;
  credentials: SettlementCredentials;
  /** The drawer count, when cash was counted. */
  counts?: CashCounts;
  /** The drawer's expected cash as the close counted it; without it the settlement's figure of the date. */
  drawerExpectedCash?: number;
}

/** The closing report of the closed business day; fails with a text when the figures cannot be read or do not add up. */
export async function buildClosingReport(input: ClosingReportInput): Promise<DailyReportData> {
  const businessDate = input.businessDate;
  const days = await readDailySettlements(input.rpc, input.storeId, businessDate, businessDate, input.credentials);
  const day = days.find((row) => row.saleDate === businessDate);
  if (!day) throw new Error('일별 결제수단 집계 결과가 없습니다.');
  const violations = settlementViolations(day.settlement);
  if (violations.length > 0) throw new Error(`마감 정산 항등식 불일치: ${violations.join(' / ')}`);
  return dailyReportData(day, {
    printedAt: input.closedAt,
    cashierName: input.cashierName,
    storeName: input.storeName,
    counts: input.counts,
    // The count is held against the drawer: the close's own figure when known.
    expectedCloseCash: input.drawerExpectedCash ?? Math.max(0, day.settlement.expectedCash),
  });
}

export interface DailyReportOptions {
  printedAt: Date;
  cashierName: string;
  storeName: string | null;
  /** The drawer count, when cash was counted. */
  counts?: CashCounts;
  expectedCloseCash: number;
}

/** The daily report record of one checked settlement day. */
export function dailyReportData(day: SettlementDay, options: DailyReportOptions): DailyReportData {
  const s = day.settlement;
  const expectedClose = options.expectedCloseCash;
  const counted = options.counts ? cashTotal(options.counts) : null;
  const report: DailyReportData = {
    store_name: options.storeName ?? undefined,
    store_branch: undefined,
    business_date: day.saleDate,
    closed_at: kstClock(options.printedAt),
    cashier: options.cashierName,
    opening_cash: s.openCash,
    total_sales: s.netSales,
    total_orders: s.totalOrders,
    cash_sales: s.cashSales,
    card_sales: s.cardSales,
    easy_sales: s.easySales,
    prepaid_sales: countedPrepaidSales(s),
    point_sales: s.pointAmount,
    refund_amount: s.refundTotal,
    refund_count: s.refundCount,
    cash_refund: s.cashRefund,
    card_refund: s.cardRefund,
    easy_refund: s.easyRefund,
    discount_total: s.discountTotal,
    gifticon_discount: s.gifticonAmount,
    group_b2b_sales: s.groupB2bAmount,
    stamp_discount: s.stampDiscount,
    expected_close_cash: expectedClose,
    actual_close_cash: counted ?? undefined,
    cash_counts: options.counts ? { ...options.counts } : undefined,
    cash_diff: counted === null ? undefined : counted - expectedClose,
    terminals: reportTerminals(day.channels),
    gross_sales: s.grossSales,
    real_discount: Math.max(0, s.realDiscount),
    net_sales: s.netSales,
    prepaid_refund: s.prepaidRefund,
    cancel_amount: s.cancelAmount,
    cancel_count: s.cancelCount,
    prepaid_topup_card: uncountedTopupCard(s),
    prepaid_topup_cash: uncountedTopupCash(s),
    prepaid_charge_sales_card: s.prepaidChargeSalesCard,
    prepaid_charge_sales_cash: s.prepaidChargeSalesCash,
    prepaid_use_excluded: s.prepaidUseExcluded,
    card_vendor_expected: s.cardVendorExpected,
    online_card_sales: s.onlineCardSales,
    manual_transfer_sales: s.manualTransferSales,
    manual_other_sales: s.manualOtherSales,
  };
  // Absent keys are left out, not sent as null.
  return Object.fromEntries(Object.entries(report).filter(([, value]) => value !== undefined));
}
