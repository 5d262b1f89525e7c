// The day's money as the hosted database settles it: the settlement record,
// its two readers (a time window; one row per sale date with the sales per
// channel), the sum of records, the derived figures and the three accounting
// identities checked before anything is shown or printed.
import { isValidDateKey, addDaysToDateKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';

export interface SettlementRecord {
  totalOrders: number;
  totalQuantity: number;
  grossSales: number;
  realDiscount: number;
  netSales: number;
  discountTotal: number;
  gifticonAmount: number;
  pointAmount: number;
  groupB2bAmount: number;
  stampDiscount: number;
  cashSales: number;
  cardSales: number;
  easySales: number;
  prepaidSales: number;
  onlineCardSales: number;
  refundTotal: number;
  cashRefund: number;
  cardRefund: number;
  easyRefund: number;
  prepaidRefund: number;
  refundCount: number;
  cancelAmount: number;
  cancelCount: number;
  prepaidTopupCard: number;
  prepaidTopupCash: number;
  cardVendorExpected: number;
  openCash: number;
  closeCash: number;
  expectedCash: number;
  manualTransferSales: number;
  manualOtherSales: number;
  manualSalesTotal: number;
  prepaidChargeSalesCard: number;
  prepaidChargeSalesCash: number;
  prepaidUseExcluded: number;
}

/** Record field → database column. */
export const SETTLEMENT_COLUMNS: Record<keyof SettlementRecord, string> = {
  totalOrders: 'total_orders',
  totalQuantity: 'total_quantity',
  grossSales: 'gross_sales',
  realDiscount: 'real_discount',
  netSales: 'net_sales',
  discountTotal: 'discount_total',
  gifticonAmount: 'gifticon_amount',
  pointAmount: 'point_amount',
  groupB2bAmount: 'group_b2b_amount',
  stampDiscount: 'stamp_discount',
  cashSales: 'cash_sales',
  cardSales: 'card_sales',
  easySales: 'easy_sales',
  prepaidSales: 'prepaid_sales',
  onlineCardSales: 'online_card_sales',
  refundTotal: 'refund_total',
  cashRefund: 'cash_refund',
  cardRefund: 'card_refund',
  easyRefund: 'easy_refund',
  prepaidRefund: 'prepaid_refund',
  refundCount: 'refund_count',
  cancelAmount: 'cancel_amount',
  cancelCount: 'cancel_count',
  prepaidTopupCard: 'prepaid_topup_card',
  prepaidTopupCash: 'prepaid_topup_cash',
  cardVendorExpected: 'card_vendor_expected',
  openCash: 'open_cash',
  closeCash: 'close_cash',
  expectedCash: 'expected_cash',
  manualTransferSales: 'manual_transfer_sales',
  manualOtherSales: 'manual_other_sales',
  manualSalesTotal: 'manual_sales_total',
  prepaidChargeSalesCard: 'prepaid_charge_sales_card',
  prepaidChargeSalesCash: 'prepaid_charge_sales_cash',
  prepaidUseExcluded: 'prepaid_use_excluded',
};

const FIELDS = Object.keys(SETTLEMENT_COLUMNS) as Array<keyof SettlementRecord>;
/** The prepaid charge columns came later: a day row without them reads 0. */
const OPTIONAL_COLUMNS = new Set(['prepaid_charge_sales_card', 'prepaid_charge_sales_cash', 'prepaid_use_excluded']);
/** Columns every day row must hold as finite numbers. */
const REQUIRED_COLUMNS = FIELDS.map((field) => SETTLEMENT_COLUMNS[field]).filter((column) => !OPTIONAL_COLUMNS.has(column));

export interface ChannelSales {
  channel: string;
  orderCount: number;
  totalSales: number;
}

/**
 * The time a business date's figures cover. `start` is null while a day of
 * an earlier date still runs (nothing is this date's yet); `end` is null
 * while the date's own day is open.
 */
export interface SettlementWindow {
  start: string | null;
  end: string | null;
}

export interface SettlementDay {
  saleDate: string;
  settlement: SettlementRecord;
  channels: ChannelSales[];
  window: SettlementWindow;
}

export interface SettlementCredentials {
  operatorToken: string | null;
  deviceId: string | null;
  staffId: string | null;
  deviceOrderToken: string | null;
}

export type SettlementRpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: { message?: string } | null }>;

/** A column's value as a whole number: numbers and numeric texts, halves towards plus infinity; else null. */
function numberOf(value: unknown): number | null {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? Math.round(number) : null;
}

/** The settlement record of a database row; absent or non-numeric columns read 0. */
export function toSettlementRecord(row: unknown): SettlementRecord {
  const source = isPlainObject(row) ? row : {};
  const record = {} as SettlementRecord;
  for (const field of FIELDS) record[field] = numberOf(source[SETTLEMENT_COLUMNS[field]]) ?? 0;
  return record;
}

export function emptySettlement(): SettlementRecord {
  return toSettlementRecord({});
}

/** Every field of the records added up. */
export function sumSettlements(records: readonly SettlementRecord[]): SettlementRecord {
  const total = emptySettlement();
  for (const record of records) for (const field of FIELDS) total[field] += record[field];
  return total;
}

const credentialArgs = (credentials: SettlementCredentials) => ({
  p_operator_token: credentials.operatorToken,
  p_device_id: credentials.deviceId,
  p_staff_id: credentials.staffId,
  p_device_order_token: credentials.deviceOrderToken,
});

/** The one settlement record of a time window. */
export async function readWindowSettlement(
  rpc: SettlementRpc | null,
  storeId: string,
  start: string,
  end: string,
  credentials: SettlementCredentials,
): Promise<SettlementRecord> {
  if (!rpc) throw new Error('Supabase 미초기화');
  const { data, error } = await rpc('get_store_settlement', { p_store_id: storeId, p_start: start, p_end: end, ...credentialArgs(credentials) });
  if (error) throw new Error(`정산 집계 조회 실패: ${error.message ?? ''}`);
  const rows = Array.isArray(data) ? data : data == null ? [] : [data];
  if (rows.length !== 1) throw new Error(`정산 집계 응답이 비어 있습니다 (rows=${rows.length}).`);
  return toSettlementRecord(rows[0]);
}

/** Every day from `from` to `to` inclusive, or null when the range is not two real dates in order. */
function datesBetween(from: string, to: string): string[] | null {
  if (!isValidDateKey(from) || !isValidDateKey(to) || to < from) return null;
  const dates: string[] = [];
  for (let date = from; date <= to; date = addDaysToDateKey(date, 1)) dates.push(date);
  return dates;
}

function checkedDay(row: unknown, expected: Set<string>, seen: Set<string>): SettlementDay {
  const saleDate = isPlainObject(row) && typeof row.sale_date === 'string' ? row.sale_date : '';
  if (!expected.has(saleDate) || seen.has(saleDate)) throw new Error('일별 결제수단 집계 날짜가 누락되었거나 중복되었습니다.');
  seen.add(saleDate);
  const settlement = (row as Record<string, unknown>).settlement;
  if (!isPlainObject(settlement)) throw new Error(`${saleDate} 정산 데이터 형식이 올바르지 않습니다.`);
  for (const column of REQUIRED_COLUMNS) {
    if (numberOf(settlement[column]) === null) {
      throw new Error(`${saleDate} 정산 데이터에 ${column} 값이 없습니다.`);
    }
  }
  const channels = (row as Record<string, unknown>).channels;
  if (!Array.isArray(channels) || !channels.every(isPlainObject)) throw new Error(`${saleDate} 채널 데이터 형식이 올바르지 않습니다.`);
  const { window_start: start, window_end: end } = row as Record<string, unknown>;
  const isEdge = (value: unknown): value is string | null => value === null || typeof value === 'string';
  if (!isEdge(start) || !isEdge(end)) throw new Error(`${saleDate} 정산 시간 범위 형식이 올바르지 않습니다.`);
  return {
    saleDate,
    settlement: toSettlementRecord(settlement),
    window: { start, end },
    channels: channels.map((entry) => {
      const orderCount = numberOf(entry.order_count);
      const totalSales = numberOf(entry.total_sales);
      if (typeof entry.channel !== 'string' || entry.channel === '' || orderCount === null || totalSales === null) {
        throw new Error(`${saleDate} 채널 집계 값이 올바르지 않습니다.`);
      }
      return { channel: entry.channel, orderCount, totalSales };
    }),
  };
}

/** One checked row per sale date from `from` to `to`, in the answer's order. */
export async function readDailySettlements(
  rpc: SettlementRpc | null,
  storeId: string,
  from: string,
  to: string,
  credentials: SettlementCredentials,
): Promise<SettlementDay[]> {
  if (!rpc) throw new Error('Supabase 미초기화');
  const { data, error } = await rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: storeId, p_from: from, p_to: to, ...credentialArgs(credentials) });
  if (error) throw new Error(`일별 결제수단·채널 조회 실패: ${error.message ?? ''}`);
  const dates = datesBetween(from, to);
  if (!dates) throw new Error('잘못된 매출 조회 날짜 범위입니다.');
  if (!Array.isArray(data) || data.length !== dates.length) throw new Error('일별 결제수단 집계가 요청한 날짜 수와 일치하지 않습니다.');
  const expected = new Set(dates);
  const seen = new Set<string>();
  return data.map((row) => checkedDay(row, expected, seen));
}

/** Prepaid sales that count as sales. */
export const countedPrepaidSales = (s: SettlementRecord) => s.prepaidSales - s.prepaidUseExcluded;
/** Prepaid top-ups that are not sales, by card and in cash. */
export const uncountedTopupCard = (s: SettlementRecord) => s.prepaidTopupCard - s.prepaidChargeSalesCard;
export const uncountedTopupCash = (s: SettlementRecord) => s.prepaidTopupCash - s.prepaidChargeSalesCash;

/** The sum of every tender that makes up net sales. */
export function tenderTotal(s: SettlementRecord): number {
  return (
    s.cashSales +
    s.cardSales +
    s.easySales +
    countedPrepaidSales(s) +
    s.gifticonAmount +
    s.pointAmount +
    s.groupB2bAmount +
    s.manualSalesTotal +
    s.prepaidChargeSalesCard +
    s.prepaidChargeSalesCash
  );
}

/** The identities the record violates, as texts in check order; none when it adds up. */
export function settlementViolations(s: SettlementRecord): string[] {
  const violations: string[] = [];
  if (s.netSales !== s.grossSales - s.realDiscount) {
    violations.push(`순매출(${s.netSales}) ≠ 총매출−실할인(${s.grossSales - s.realDiscount})`);
  }
  const tenders = tenderTotal(s);
  if (tenders !== s.netSales) violations.push(`결제수단 합(${tenders}) ≠ 순매출(${s.netSales})`);
  if (s.cardVendorExpected !== s.cardSales + s.easySales - s.onlineCardSales + s.prepaidTopupCard) {
    violations.push('카드사 승인 예상 ≠ 매장단말 카드+간편+선불충전(카드, 취소 차감)');
  }
  if (violations.length > 0) console.warn('[정산 항등식 위배]', violations, s);
  return violations;
}
