// The sales report's figures of a day or a month in Korea time, the printed
// day settlement and monthly closing records, and the monthly CSV export.
// Everything is built from the day settlement rows, the hourly summary and the
// product ranking the server answers; nothing is printed or exported from
// figures that fail the settlement identities.
import { dailyReportData, type DailyReportData } from '../business/closingReport';
import {
  countedPrepaidSales,
  readDailySettlements,
  settlementViolations,
  sumSettlements,
  uncountedTopupCard,
  uncountedTopupCash,
  type SettlementCredentials,
  type SettlementDay,
  type SettlementRecord,
  type SettlementRpc,
} from '../business/settlement';
import { addDaysToDateKey, kstClock, kstDateKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';
import { csvRow } from './exportFile';

export type ReportMode = 'day' | 'month';

export const EXPIRED_RIGHTS_TEXT = '매출 조회 권한이 만료되었습니다. 관리자 계정으로 다시 로그인해 주세요.';
export const FUTURE_MONTH_TEXT = '미래 월은 조회할 수 없습니다. 당월 또는 지난달을 선택해 주세요.';
export const FUTURE_MONTH_PRINT_TEXT = '미래 월은 출력할 수 없습니다. 당월 또는 지난달을 선택해 주세요.';
export const CURRENT_MONTH_EXPORT_TEXT = '당월 마감 CSV는 익월 초부터 받을 수 있습니다. 지난달을 선택해 주세요.';
export const NO_DAY_ROW_TEXT = '일별 결제수단 집계 결과가 없습니다.';

export interface SalesAgg {
  grossSales: number;
  realDiscount: number;
  netSales: number;
  totalOrders: number;
  cashSales: number;
  cardSales: number;
  easySales: number;
  prepaidSales: number;
  refundAmount: number;
  refundCount: number;
  cancelAmount: number;
  cancelCount: number;
  gifticonSales: number;
  stampDiscount: number;
  pointSales: number;
  groupB2bSales: number;
  manualTransferSales: number;
  manualOtherSales: number;
  onlineCardSales: number;
  avgOrderAmount: number;
}

export interface ChannelFigure {
  label: string;
  order_count: number;
  total_sales: number;
}

export interface SalesReportFigures {
  agg: SalesAgg;
  daily: Array<{ date: string; sales: number; orders: number }>;
  hourly: Array<{ hour: number; sales: number; orders: number }>;
  top: Array<{ name: string; qty: number; sales: number }>;
  channels: ChannelFigure[];
}

export function aggOf(s: SettlementRecord): SalesAgg {
  return {
    grossSales: s.grossSales,
    realDiscount: s.realDiscount,
    netSales: s.netSales,
    totalOrders: s.totalOrders,
    cashSales: s.cashSales,
    cardSales: s.cardSales,
    easySales: s.easySales,
    prepaidSales: s.prepaidSales,
    refundAmount: s.refundTotal,
    refundCount: s.refundCount,
    cancelAmount: s.cancelAmount,
    cancelCount: s.cancelCount,
    gifticonSales: s.gifticonAmount,
    stampDiscount: s.stampDiscount,
    pointSales: s.pointAmount,
    groupB2bSales: s.groupB2bAmount,
    manualTransferSales: s.manualTransferSales,
    manualOtherSales: s.manualOtherSales,
    onlineCardSales: s.onlineCardSales,
    avgOrderAmount: s.totalOrders > 0 ? Math.round(s.netSales / s.totalOrders) : 0,
  };
}

export const emptyFigures = (): SalesReportFigures => ({ agg: aggOf(sumSettlements([])), daily: [], hourly: [], top: [], channels: [] });

// ---- Windows in Korea time ----

export const kstMonthKey = (now: Date | number = Date.now()): string => kstDateKey(now).slice(0, 7);

/** Every date of a year-month ("2026-02" → 2026-02-01 … 2026-02-28). */
export function monthDates(month: string): [string, ...string[]] {
  const first = `${month}-01`;
  const dates: [string, ...string[]] = [first];
  for (let date = addDaysToDateKey(first, 1); date.startsWith(month); date = addDaysToDateKey(date, 1)) dates.push(date);
  return dates;
}

/**
 * The time the figures of consecutive business dates cover, as the server
 * settled them (a day run past midnight belongs to the date it was opened
 * on), up to now while a day is still open; null when none of it is theirs yet.
 */
export function coveredWindow(days: readonly SettlementDay[], now: Date | number = Date.now()): { start: string; end: string } | null {
  const covering = days.filter((day) => day.window.start !== null);
  const [first] = covering;
  if (!first) return null;
  return { start: first.window.start!, end: covering[covering.length - 1]!.window.end ?? new Date(now).toISOString() };
}

const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

/** "03/14(토)". */
export function monthDayLabel(date: string): string {
  const weekday = WEEKDAYS[new Date(`${date}T00:00:00Z`).getUTCDay()];
  return `${date.slice(5, 7)}/${date.slice(8, 10)}(${weekday})`;
}

// ---- Figures ----

const CHANNEL_LABELS: Record<string, string> = { pos: 'POS', kiosk: '키오스크', app: '앱', table: '테이블오더' };
const CSV_CHANNEL_LABELS: Record<string, string> = { pos: 'POS', kiosk: '키오스크', app: '앱', table: '웹 주문' };

function channelSums(days: readonly SettlementDay[], labels: Record<string, string>): ChannelFigure[] {
  const sums = new Map<string, ChannelFigure>();
  for (const day of days) {
    for (const channel of day.channels) {
      const label = labels[channel.channel] ?? channel.channel;
      const sum = sums.get(label) ?? { label, order_count: 0, total_sales: 0 };
      sum.order_count += channel.orderCount;
      sum.total_sales += channel.totalSales;
      sums.set(label, sum);
    }
  }
  return [...sums.values()]
    .filter((sum) => sum.order_count !== 0 || sum.total_sales !== 0)
    .sort((a, b) => b.total_sales - a.total_sales || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
}

export const channelFigures = (days: readonly SettlementDay[]) => channelSums(days, CHANNEL_LABELS);

const rows = (data: unknown): Record<string, unknown>[] => (Array.isArray(data) ? data.filter(isPlainObject) : []);
const numberOf = (value: unknown): number => {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
};

/** Hours 0..23 in order with net sales and quantities summed; rows of other hours are skipped. */
export function hourlyFigures(data: unknown): SalesReportFigures['hourly'] {
  const hours = new Map<number, { hour: number; sales: number; orders: number }>();
  for (const row of rows(data)) {
    const hour = numberOf(row.sale_hour);
    if (!Number.isInteger(hour) || hour < 0 || hour > 23 || row.sale_hour === null) continue;
    const entry = hours.get(hour) ?? { hour, sales: 0, orders: 0 };
    entry.sales += numberOf(row.net_sales_amount);
    entry.orders += numberOf(row.total_quantity);
    hours.set(hour, entry);
  }
  return [...hours.values()].sort((a, b) => a.hour - b.hour);
}

export function topFigures(data: unknown): SalesReportFigures['top'] {
  return rows(data).map((row) => ({
    name: typeof row.menu_name === 'string' && row.menu_name !== '' ? row.menu_name : '미등록 상품',
    qty: Math.round(numberOf(row.total_quantity)),
    sales: Math.round(numberOf(row.total_amount)),
  }));
}

/** Fails with the first date whose settlement does not add up. */
export function checkDays(days: readonly SettlementDay[]): void {
  for (const day of days) {
    const violations = settlementViolations(day.settlement);
    if (violations.length > 0) throw new Error(`${day.saleDate} 정산 항등식 불일치: ${violations.join(' / ')}`);
  }
}

const soldDays = (days: readonly SettlementDay[]) => days.filter((day) => day.settlement.totalOrders !== 0 || day.settlement.netSales !== 0);

// ---- Loading ----

export interface ReportQuery {
  rpc: SettlementRpc;
  storeId: string;
  credentials: SettlementCredentials;
}

const credentialArgs = (credentials: SettlementCredentials) => ({
  p_operator_token: credentials.operatorToken,
  p_device_id: credentials.deviceId,
  p_staff_id: credentials.staffId,
  p_device_order_token: credentials.deviceOrderToken,
});

async function callRows(query: ReportQuery, name: string, args: Record<string, unknown>, failurePrefix = ''): Promise<unknown> {
  const { data, error } = await query.rpc(name, { p_store_id: query.storeId, ...args, ...credentialArgs(query.credentials) });
  if (error) throw new Error(`${failurePrefix}${error.message ?? ''}`);
  return data;
}

const readTop = (query: ReportQuery, window: { start: string; end: string }, limit: number, failurePrefix?: string) =>
  callRows(query, 'get_top_products', { p_start: window.start, p_end: window.end, p_limit: limit }, failurePrefix);

export async function loadDayFigures(query: ReportQuery, date: string): Promise<SalesReportFigures> {
  const days = await readDailySettlements(query.rpc, query.storeId, date, date, query.credentials);
  const day = days.find((row) => row.saleDate === date);
  if (!day) throw new Error(NO_DAY_ROW_TEXT);
  checkDays([day]);
  // Hours and products over the same time as the date's figures.
  const window = coveredWindow([day]);
  const [hourly, top] = window
    ? await Promise.all([callRows(query, 'get_hourly_sales_summary', { p_start: window.start, p_end: window.end }), readTop(query, window, 10)])
    : [[], []];
  return { agg: aggOf(day.settlement), daily: [], hourly: hourlyFigures(hourly), top: topFigures(top), channels: channelFigures([day]) };
}

/** The month's products over the same time as its dates' figures. */
async function readMonthTop(query: ReportQuery, days: readonly SettlementDay[], limit: number, failurePrefix?: string): Promise<unknown> {
  const window = coveredWindow(days);
  return window ? readTop(query, window, limit, failurePrefix) : [];
}

export async function loadMonthFigures(query: ReportQuery, month: string): Promise<SalesReportFigures> {
  const dates = monthDates(month);
  const days = await readDailySettlements(query.rpc, query.storeId, dates[0], dates[dates.length - 1]!, query.credentials);
  checkDays(days);
  const top = await readMonthTop(query, days, 10);
  return {
    agg: aggOf(sumSettlements(days.map((day) => day.settlement))),
    daily: soldDays(days).map((day) => ({ date: day.saleDate, sales: day.settlement.netSales, orders: day.settlement.totalOrders })),
    hourly: [],
    top: topFigures(top),
    channels: channelFigures(days),
  };
}

// ---- Printing ----

export interface PrintContext {
  storeName: string | null;
  cashierName: string;
  printedAt: Date;
}

/** The day settlement report of a date: the closing report without a drawer count. */
export async function buildDaySettlementReport(query: ReportQuery, date: string, context: PrintContext): Promise<DailyReportData> {
  const days = await readDailySettlements(query.rpc, query.storeId, date, date, query.credentials);
  const day = days.find((row) => row.saleDate === date);
  if (!day) throw new Error(NO_DAY_ROW_TEXT);
  const violations = settlementViolations(day.settlement);
  if (violations.length > 0) throw new Error(`일 정산 항등식 불일치: ${violations.join(' / ')}`);
  return dailyReportData(day, {
    printedAt: context.printedAt,
    cashierName: context.cashierName,
    storeName: context.storeName,
    expectedCloseCash: day.settlement.expectedCash,
  });
}

/** Every date of the month, checked one by one and then as the month's sum. */
async function checkedMonth(query: ReportQuery, month: string): Promise<{ days: SettlementDay[]; sum: SettlementRecord }> {
  const dates = monthDates(month);
  const days = await readDailySettlements(query.rpc, query.storeId, dates[0], dates[dates.length - 1]!, query.credentials);
  checkDays(days);
  const sum = sumSettlements(days.map((day) => day.settlement));
  const violations = settlementViolations(sum);
  if (violations.length > 0) throw new Error(`월 정산 항등식 불일치: ${violations.join(' / ')}`);
  return { days, sum };
}

/** The monthly closing report record, keys in the printer's order. */
export function monthlyReportData(month: string, days: readonly SettlementDay[], context: PrintContext): Record<string, unknown> {
  const g = sumSettlements(days.map((day) => day.settlement));
  const record: Record<string, unknown> = {
    store_name: context.storeName ?? undefined,
    month,
    printed_at: kstClock(context.printedAt),
    cashier: context.cashierName,
    total_sales: g.netSales,
    total_orders: g.totalOrders,
    cash_sales: g.cashSales,
    card_sales: g.cardSales,
    easy_sales: g.easySales,
    prepaid_sales: countedPrepaidSales(g),
    gifticon_sales: g.gifticonAmount,
    point_sales: g.pointAmount,
    group_b2b_sales: g.groupB2bAmount,
    refund_amount: g.refundTotal,
    refund_count: g.refundCount,
    cancel_amount: g.cancelAmount,
    cancel_count: g.cancelCount,
    days: soldDays(days).map((day) => ({ date: day.saleDate, total_sales: day.settlement.netSales, order_count: day.settlement.totalOrders })),
    gross_sales: g.grossSales,
    real_discount: Math.max(0, g.realDiscount),
    net_sales: g.netSales,
    cash_refund: g.cashRefund,
    card_refund: g.cardRefund,
    easy_refund: g.easyRefund,
    prepaid_refund: g.prepaidRefund,
    prepaid_topup_card: uncountedTopupCard(g),
    prepaid_topup_cash: uncountedTopupCash(g),
    prepaid_charge_sales_card: g.prepaidChargeSalesCard,
    prepaid_charge_sales_cash: g.prepaidChargeSalesCash,
    prepaid_use_excluded: g.prepaidUseExcluded,
    card_vendor_expected: g.cardVendorExpected,
    online_card_sales: g.onlineCardSales,
    manual_transfer_sales: g.manualTransferSales,
    manual_other_sales: g.manualOtherSales,
  };
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}

export async function buildMonthlyReport(query: ReportQuery, month: string, context: PrintContext): Promise<Record<string, unknown>> {
  const { days } = await checkedMonth(query, month);
  return monthlyReportData(month, days, context);
}

// ---- Monthly CSV ----

const SUM_ITEMS: Array<[string, keyof SettlementRecord]> = [
  ['순매출', 'netSales'],
  ['정가 총매출', 'grossSales'],
  ['실할인', 'realDiscount'],
  ['주문 건수', 'totalOrders'],
  ['현금 매출', 'cashSales'],
  ['카드 매출', 'cardSales'],
  ['간편결제 매출', 'easySales'],
  ['선불/잔액 사용', 'prepaidSales'],
  ['기프티콘', 'gifticonAmount'],
  ['포인트', 'pointAmount'],
  ['단체결제', 'groupB2bAmount'],
  ['수기 계좌이체', 'manualTransferSales'],
  ['수기 기타', 'manualOtherSales'],
  ['온라인 PG (카드·간편 중 참고)', 'onlineCardSales'],
  ['환불액', 'refundTotal'],
  ['환불 건수', 'refundCount'],
];

const DAY_COLUMNS: Array<keyof SettlementRecord> = [
  'netSales', 'totalOrders', 'cashSales', 'cardSales', 'easySales', 'prepaidSales', 'gifticonAmount', 'pointAmount',
  'groupB2bAmount', 'manualTransferSales', 'manualOtherSales', 'onlineCardSales', 'refundTotal', 'refundCount',
];

/** The month's CSV text (lines joined with CR LF, no line break at the end). */
export function monthlyCsv(month: string, days: readonly SettlementDay[], topData: unknown): string {
  const sum = sumSettlements(days.map((day) => day.settlement));
  const lines = [
    `[월 합계] ${month}`,
    csvRow(['항목', '값']),
    ...SUM_ITEMS.map(([label, field]) => csvRow([label, sum[field]])),
    '',
    '[월 일자별 요약]',
    csvRow(['날짜', '순매출', '건수', '현금', '카드', '간편', '선불/잔액', '기프티콘', '포인트', '단체결제', '수기 계좌이체', '수기 기타', '온라인 PG(참고)', '환불액', '환불건수']),
    ...days.map((day) => csvRow([day.saleDate, ...DAY_COLUMNS.map((field) => day.settlement[field])])),
    '',
    '[채널별 월 합계 — 결제수단과 별도]',
    csvRow(['주문 채널', '주문 건수', '순매출']),
    ...channelSums(days, CSV_CHANNEL_LABELS).map((channel) => csvRow([channel.label, channel.order_count, channel.total_sales])),
    '',
    '[일자·채널별 매출]',
    csvRow(['날짜', '주문 채널', '주문 건수', '순매출']),
    ...days.flatMap((day) =>
      day.channels.map((channel) => csvRow([day.saleDate, CSV_CHANNEL_LABELS[channel.channel] ?? channel.channel, channel.orderCount, channel.totalSales])),
    ),
    '',
    '[품목별 매출]',
    csvRow(['상품명', '수량', '매출액']),
    ...topFigures(topData).map((product) => csvRow([product.name, product.qty, product.sales])),
  ];
  return lines.join('\r\n');
}

export async function buildMonthlyCsv(query: ReportQuery | null, month: string): Promise<string> {
  if (!query || !query.credentials.staffId || !query.credentials.operatorToken || !query.credentials.deviceOrderToken) {
    throw new Error('매출 조회 권한이 없습니다. 관리자 계정으로 다시 로그인해 주세요.');
  }
  const { days } = await checkedMonth(query, month);
  return monthlyCsv(month, days, await readMonthTop(query, days, 1000, '품목별 매출 조회 실패: '));
}

/** "매출_<store>_<month>.csv", with the characters file systems refuse replaced by "_". */
export function salesCsvFileName(storeName: string | null | undefined, month: string): string {
  return `매출_${(storeName || 'store').replace(/[\\/:*?"<>|]/g, '_')}_${month}.csv`;
}
