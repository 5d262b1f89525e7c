// The sales aggregate of today, this week or this month up to now against the
// same span of the previous period: the windows in Korea time, the figures
// read from the server and the change texts.
import type { TodaySummary } from '../business/staffSwitch';
import { addDaysToDateKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';

export type AggregatePeriod = 'today' | 'week' | 'month';
export const PERIOD_LABELS: Record<AggregatePeriod, string> = { today: '오늘', week: '이번주', month: '이번달' };

const KST_MS = 9 * 3_600_000;
const DAY_MS = 86_400_000;

export interface AggregateWindows {
  current: { start: string; end: string };
  previous: { start: string; end: string };
  windowLabel: string;
  previousWindowLabel: string;
  comparisonLabel: string;
}

/** The instant as an ISO time written in Korea time ("2026-03-14T09:05:00.000+09:00"). */
const kstIso = (ms: number) => `${new Date(ms + KST_MS).toISOString().slice(0, 23)}+09:00`;
const dayStartIso = (date: string) => `${date}T00:00:00+09:00`;
const monthDay = (date: string) => `${date.slice(5, 7)}/${date.slice(8, 10)}`;
const lastDayOf = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

/** The current and previous windows of the period at the instant, with their labels. */
export function aggregateWindows(period: AggregatePeriod, now: Date | number = Date.now()): AggregateWindows {
  const nowMs = new Date(now).getTime();
  const kst = new Date(nowMs + KST_MS);
  const today = kst.toISOString().slice(0, 10);
  const sinceMidnight = nowMs + KST_MS - Date.parse(`${today}T00:00:00Z`);
  if (period === 'today') {
    const yesterday = addDaysToDateKey(today, -1);
    return {
      current: { start: dayStartIso(today), end: kstIso(nowMs) },
      previous: { start: dayStartIso(yesterday), end: kstIso(nowMs - DAY_MS) },
      windowLabel: today,
      previousWindowLabel: yesterday,
      comparisonLabel: '어제 같은 시각까지',
    };
  }
  if (period === 'week') {
    const monday = addDaysToDateKey(today, -((kst.getUTCDay() + 6) % 7));
    const lastMonday = addDaysToDateKey(monday, -7);
    const lastSameDay = addDaysToDateKey(today, -7);
    return {
      current: { start: dayStartIso(monday), end: kstIso(nowMs) },
      previous: { start: dayStartIso(lastMonday), end: kstIso(nowMs - 7 * DAY_MS) },
      windowLabel: `${monthDay(monday)} ~ 오늘 (이번주)`,
      previousWindowLabel: `${monthDay(lastMonday)} ~ ${monthDay(lastSameDay)} (지난주)`,
      comparisonLabel: '지난주 같은 요일·시각까지',
    };
  }
  const year = kst.getUTCFullYear();
  const month = kst.getUTCMonth() + 1;
  const previousYear = month === 1 ? year - 1 : year;
  const previousMonth = month === 1 ? 12 : month - 1;
  const previousKey = `${previousYear}-${String(previousMonth).padStart(2, '0')}`;
  const sameDay = Math.min(kst.getUTCDate(), lastDayOf(previousYear, previousMonth));
  const previousSameDate = `${previousKey}-${String(sameDay).padStart(2, '0')}`;
  return {
    current: { start: dayStartIso(`${today.slice(0, 7)}-01`), end: kstIso(nowMs) },
    previous: { start: dayStartIso(`${previousKey}-01`), end: kstIso(Date.parse(`${previousSameDate}T00:00:00+09:00`) + sinceMidnight) },
    windowLabel: `${today.slice(0, 7)} ~ 오늘 (이번달)`,
    previousWindowLabel: `${previousKey} 1일~${String(sameDay).padStart(2, '0')}일 (저번달)`,
    comparisonLabel: '저번달 같은 일·시각까지',
  };
}

export interface PeriodFigures {
  totalSales: number;
  totalOrders: number;
  cashSales: number;
  cardSales: number;
  easySales: number;
  refundAmount: number;
  refundCount: number;
  cancelAmount: number;
  cancelCount: number;
  avgOrderAmount: number;
}

const numberOf = (value: unknown): number => {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
};

const withAverage = (figures: Omit<PeriodFigures, 'avgOrderAmount'>): PeriodFigures => ({
  ...figures,
  avgOrderAmount: figures.totalOrders > 0 ? Math.round(figures.totalSales / figures.totalOrders) : 0,
});

/** The first row of the answer; all zeros without one. */
export function periodFigures(data: unknown): PeriodFigures {
  const row = Array.isArray(data) ? data[0] : data;
  const source = isPlainObject(row) ? row : {};
  return withAverage({
    totalSales: numberOf(source.total_sales),
    totalOrders: numberOf(source.total_orders),
    cashSales: numberOf(source.cash_sales),
    cardSales: numberOf(source.card_sales),
    easySales: numberOf(source.easy_sales),
    refundAmount: numberOf(source.refund_amount),
    refundCount: numberOf(source.refund_count),
    cancelAmount: numberOf(source.cancel_amount),
    cancelCount: numberOf(source.cancel_count),
  });
}

export const zeroFigures = () => periodFigures(null);

/** Today's figures as the business day holds them, before the server answers. */
export function todayFallback(summary: TodaySummary): PeriodFigures {
  return withAverage({
    totalSales: summary.totalSales,
    totalOrders: summary.totalOrders,
    cashSales: summary.cashSales,
    cardSales: summary.cardSales,
    easySales: summary.easySales,
    refundAmount: summary.refundAmount,
    refundCount: summary.refundCount,
    cancelAmount: 0,
    cancelCount: 0,
  });
}

export interface SeriesEntry {
  date: string;
  sales: number;
  orders: number;
}

export function seriesOf(data: unknown): SeriesEntry[] {
  return (Array.isArray(data) ? data : []).filter(isPlainObject).map((row) => ({
    date: typeof row.sale_date === 'string' ? row.sale_date : '',
    sales: numberOf(row.net_sales_amount),
    orders: numberOf(row.order_count),
  }));
}

export type Trend = 'rising' | 'falling' | 'flat';

/** The change against the previous value: "신규", "—", "0.0%" or a signed percentage with one decimal. */
export function changeOf(current: number, previous: number): { text: string; trend: Trend } {
  if (previous <= 0) return current > 0 ? { text: '신규', trend: 'rising' } : { text: '—', trend: 'flat' };
  const percent = ((current - previous) / previous) * 100;
  if (Math.abs(percent) < 0.05) return { text: '0.0%', trend: 'flat' };
  return { text: `${percent > 0 ? '+' : ''}${percent.toFixed(1)}%`, trend: percent > 0 ? 'rising' : 'falling' };
}
