// The sales aggregate step of the settings dialog: today's, this week's or
// this month's sales up to now against the same span of the previous period,
// with the series, the top products and the standard settlement block. It
// refreshes on every change of the store's orders and every 30 s.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { useBusiness } from '../business/BusinessProvider';
import { FiguresOrPending, type FiguresState } from '../business/DayFigures';
import {
  countedPrepaidSales,
  readWindowSettlement,
  settlementViolations,
  tenderTotal,
  uncountedTopupCard,
  uncountedTopupCash,
  type SettlementRecord,
  type SettlementRpc,
} from '../business/settlement';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { formatWon } from '../rules/money';
import { hourLabel, SalesBarTable, TopProductsTable } from '../salesReport/reportTables';
import { hourlyFigures, monthDayLabel, topFigures } from '../salesReport/salesReportRules';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import {
  aggregateWindows,
  changeOf,
  PERIOD_LABELS,
  periodFigures,
  seriesOf,
  todayFallback,
  zeroFigures,
  type AggregatePeriod,
  type PeriodFigures,
  type SeriesEntry,
} from './salesAggregateRules';
import '../salesReport/reportDialog.css';

const REFRESH_MS = 30_000;
const rpc: SettlementRpc = (name, args) => supabase.rpc(name, args) as unknown as ReturnType<SettlementRpc>;

interface AggregateData {
  current: PeriodFigures;
  previous: PeriodFigures;
  daily: SeriesEntry[];
  previousDaily: SeriesEntry[];
  hourly: Array<{ hour: number; sales: number; orders: number }>;
  topItems: Array<{ name: string; qty: number; sales: number }>;
  settlement: { record: SettlementRecord; violations: string[] } | null;
  answeredAt: Date | null;
}

export function SalesAggregateScreen() {
  const auth = useAuth();
  const { todaySummary, summaryRead } = useBusiness();
  const broker = useRealtimeBroker();
  const { resolvedStoreId, connection, deviceOrderToken } = useStoreConnection();
  const storeId = resolvedStoreId ?? connection?.storeId ?? null;
  const [period, setPeriod] = useState<AggregatePeriod>('today');
  const fallback = useCallback(
    (chosen: AggregatePeriod): AggregateData => ({
      current: chosen === 'today' ? todayFallback(todaySummary) : zeroFigures(),
      previous: zeroFigures(),
      daily: [],
      previousDaily: [],
      hourly: chosen === 'today' ? todaySummary.hourlySales : [],
      topItems: chosen === 'today' ? todaySummary.topItems : [],
      settlement: null,
      answeredAt: null,
    }),
    [todaySummary],
  );
  const [data, setData] = useState<AggregateData>(() => fallback('today'));
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  const staffId = auth.staff?.id ?? null;
  const operatorToken = auth.operatorToken;
  const load = useCallback(async () => {
    if (!storeId) return;
    const mine = ++latest.current;
    if (!staffId || !operatorToken || !deviceOrderToken) return setError('매출 조회 권한이 만료되었습니다. 관리자 계정으로 다시 로그인해 주세요.');
    setLoading(true);
    const windows = aggregateWindows(period);
    const credentials = { operatorToken, deviceId: getPosDeviceId(), staffId, deviceOrderToken };
    const args = (window: { start: string; end: string }) => ({
      p_store_id: storeId,
      p_start: window.start,
      p_end: window.end,
      p_operator_token: operatorToken,
      p_device_id: credentials.deviceId,
      p_staff_id: staffId,
      p_device_order_token: deviceOrderToken,
    });
    const call = async (name: string, extra: Record<string, unknown>) => {
      const { data: answer, error: failure } = await supabase.rpc(name, extra);
      if (failure) throw new Error(failure.message);
      return answer;
    };
    const none = Promise.resolve(null);
    try {
      const [current, previous, daily, previousDaily, hourly, top, settlement] = await Promise.all([
        call('get_period_sales_aggregate', args(windows.current)),
        call('get_period_sales_aggregate', args(windows.previous)),
        period === 'today' ? none : call('get_daily_sales_series', args(windows.current)),
        period === 'today' ? none : call('get_daily_sales_series', args(windows.previous)),
        period === 'today' ? call('get_hourly_sales_summary', args(windows.current)) : none,
        call('get_top_products', { ...args(windows.current), p_limit: 10 }),
        readWindowSettlement(rpc, storeId, windows.current.start, windows.current.end, credentials).catch(() => {
          console.warn('[매출 리포트] 표준 정산 집계 조회 실패 — 정산 블록 생략');
          return null;
        }),
      ]);
      if (mine !== latest.current) return;
      setData({
        current: periodFigures(current),
        previous: periodFigures(previous),
        daily: seriesOf(daily),
        previousDaily: seriesOf(previousDaily),
        hourly: hourlyFigures(hourly),
        topItems: topFigures(top),
        settlement: settlement ? { record: settlement, violations: settlementViolations(settlement) } : null,
        answeredAt: new Date(),
      });
      setError(null);
    } catch (failure) {
      if (mine === latest.current) setError(failure instanceof Error && failure.message ? failure.message : '매출 집계 조회 중 오류가 발생했습니다.');
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [storeId, staffId, operatorToken, deviceOrderToken, period]);

  // A first load shows the period's fallback until it answers; changes of the
  // store's orders and a 30 s timer refresh it while the screen is open.
  useEffect(() => {
    setData(fallback(period));
    setError(null);
    if (!storeId) return;
    void load();
    const timer = setInterval(() => void load(), REFRESH_MS);
    const stop = broker.onPostgresChange({ table: 'orders', event: '*', filter: `store_id=eq.${storeId}` }, () => void load());
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [load, fallback, period, storeId, broker]);

  const windows = aggregateWindows(period);
  const { current, previous } = data;
  const firstLoad = loading && data.answeredAt === null;
  // Before its first answer the screen has figures only for today, and only once the day's summary was read.
  const figuresState: FiguresState =
    data.answeredAt !== null || (period === 'today' && summaryRead) ? { state: 'read' } : error ? { state: 'failed', error } : { state: 'loading' };
  const compare = (now: number, before: number, format: (value: number) => string) => {
    const change = changeOf(now, before);
    const mark = change.trend === 'rising' ? '▲ ' : change.trend === 'falling' ? '▼ ' : '';
    return (
      <small>
        <span className={`report-${change.trend}`}>
          {mark}
          {change.text}
        </span>{' '}
        이전 {format(before)}
      </small>
    );
  };
  const count = (value: number) => `${value.toLocaleString('en-US')}건`;

  return (
    <section className="report-dialog" style={{ width: '100%', maxHeight: 'none' }} aria-label="매출 리포트">
      <header className="report-header">
        <div>
          <h2>매출 리포트</h2>
          <small>
            {windows.windowLabel}
            {data.answeredAt ? ` · 갱신 ${new Date(data.answeredAt.getTime() + 9 * 3_600_000).toISOString().slice(11, 19)}` : ''}
          </small>
        </div>
        <button disabled={loading} onClick={() => void load()}>
          {loading && !firstLoad ? '갱신 중...' : '새로고침'}
        </button>
      </header>
      <div className="report-toolbar">
        {(Object.keys(PERIOD_LABELS) as AggregatePeriod[]).map((choice) => (
          <button key={choice} className={period === choice ? 'active' : ''} onClick={() => setPeriod(choice)}>
            {PERIOD_LABELS[choice]}
          </button>
        ))}
      </div>
      <div className="report-body">
        {error && figuresState.state === 'read' && (
          <p className="report-error" role="alert">
            {error}
          </p>
        )}
        {!storeId && <p className="report-empty">매장 연결 후 매출 리포트를 실시간으로 확인할 수 있습니다.</p>}
        <h3>
          기간 합계 <small>{windows.comparisonLabel} 비교</small>
        </h3>
        <FiguresOrPending figures={figuresState}>
          <div className="report-cards">
            <div className="report-card">
              <span>순매출</span>
              <strong>{formatWon(current.totalSales)}</strong>
              {compare(current.totalSales, previous.totalSales, formatWon)}
            </div>
            <div className="report-card">
              <span>주문 건수</span>
              <strong>{count(current.totalOrders)}</strong>
              {compare(current.totalOrders, previous.totalOrders, count)}
            </div>
            <div className="report-card">
              <span>객단가</span>
              <strong>{formatWon(current.avgOrderAmount)}</strong>
              {compare(current.avgOrderAmount, previous.avgOrderAmount, formatWon)}
            </div>
            <div className="report-card">
              <span>환불</span>
              <strong>{formatWon(-current.refundAmount)}</strong>
              <small>{current.refundCount}건</small>
            </div>
            <div className="report-card">
              <span>취소</span>
              <strong>{formatWon(current.cancelAmount)}</strong>
              <small>{current.cancelCount}건</small>
            </div>
            <div className="report-card">
              <span>현금 매출</span>
              <strong>{formatWon(current.cashSales)}</strong>
            </div>
            <div className="report-card">
              <span>카드 매출</span>
              <strong>{formatWon(current.cardSales)}</strong>
            </div>
            <div className="report-card">
              <span>간편결제</span>
              <strong>{formatWon(current.easySales)}</strong>
            </div>
          </div>
        </FiguresOrPending>

        {data.settlement && <SettlementBlock record={data.settlement.record} violations={data.settlement.violations} />}

        {period === 'today' ? (
          <HourlyTable hourly={data.hourly} firstLoad={firstLoad} />
        ) : (
          <>
            <SeriesTable title="이번 기간 일별 매출" caption={windows.windowLabel} series={data.daily} other={data.previousDaily} firstLoad={firstLoad} />
            <SeriesTable title="저번 기간 일별 매출" caption={windows.previousWindowLabel} series={data.previousDaily} other={data.daily} firstLoad={firstLoad} />
          </>
        )}

        <h4>품목별 순매출</h4>
        {data.topItems.length === 0 ? (
          <p className="report-empty">{firstLoad ? '품목별 데이터를 불러오는 중입니다.' : '기간 내 판매된 품목 데이터가 없습니다.'}</p>
        ) : (
          <TopProductsTable items={data.topItems} headers />
        )}
      </div>
    </section>
  );
}

function HourlyTable({ hourly, firstLoad }: { hourly: AggregateData['hourly']; firstLoad: boolean }) {
  const shown = hourly.filter((hour) => hour.sales !== 0 || hour.orders !== 0);
  const largest = Math.max(0, ...shown.map((hour) => hour.sales));
  return (
    <>
      <h4>시간대별 매출</h4>
      {shown.length === 0 ? (
        <p className="report-empty">{firstLoad ? '집계 데이터를 불러오는 중입니다.' : '시간대별 매출 데이터가 없습니다.'}</p>
      ) : (
        <SalesBarTable
          headers={['시간', '매출', '금액', '수량']}
          rows={shown.map((hour) => ({ key: hour.hour, label: hourLabel(hour.hour), sales: hour.sales, count: hour.orders }))}
          largest={largest}
          unit="개"
        />
      )}
    </>
  );
}

function SeriesTable(props: { title: string; caption: string; series: SeriesEntry[]; other: SeriesEntry[]; firstLoad: boolean }) {
  const largest = Math.max(0, ...props.series.map((entry) => entry.sales), ...props.other.map((entry) => entry.sales));
  const total = props.series.reduce((sum, entry) => sum + entry.sales, 0);
  return (
    <>
      <h4>
        {props.title} <small>{props.caption}</small> <small>합계 {formatWon(total)}</small>
      </h4>
      {props.series.length === 0 ? (
        <p className="report-empty">{props.firstLoad ? '데이터를 불러오는 중입니다.' : '기간 내 매출 데이터가 없습니다.'}</p>
      ) : (
        <SalesBarTable
          headers={['날짜', '매출', '금액', '건수']}
          rows={props.series.map((entry) => ({ key: entry.date, label: entry.date ? monthDayLabel(entry.date) : '', sales: entry.sales, count: entry.orders }))}
          largest={largest}
          unit="건"
        />
      )}
    </>
  );
}

function SettlementBlock({ record: s, violations }: { record: SettlementRecord; violations: string[] }) {
  const rows: Array<[string, number]> = [
    ['총매출', s.grossSales],
    ['(-) 실할인', -Math.max(0, s.realDiscount)],
    ['순매출', s.netSales],
    ['현금', s.cashSales],
    ['카드', s.cardSales],
    ['간편결제', s.easySales],
  ];
  const optional = (label: string, value: number, shown: boolean) => shown && rows.push([label, value]);
  optional('기프티콘', s.gifticonAmount, s.gifticonAmount > 0);
  optional('선불 사용', countedPrepaidSales(s), countedPrepaidSales(s) !== 0);
  optional('선결제 충전(카드)', s.prepaidChargeSalesCard, s.prepaidChargeSalesCard !== 0);
  optional('선결제 충전(현금)', s.prepaidChargeSalesCash, s.prepaidChargeSalesCash !== 0);
  optional('포인트', s.pointAmount, s.pointAmount !== 0);
  optional('단체결제', s.groupB2bAmount, s.groupB2bAmount !== 0);
  optional('계좌이체(수기)', s.manualTransferSales, s.manualTransferSales !== 0);
  optional('기타(수기)', s.manualOtherSales, s.manualOtherSales !== 0);
  rows.push(['결제수단 합계', tenderTotal(s)]);
  optional('현금 환불', -s.cashRefund, s.cashRefund > 0);
  optional('카드 취소', -s.cardRefund, s.cardRefund > 0);
  optional('간편 취소', -s.easyRefund, s.easyRefund > 0);
  optional('선불 환불', -s.prepaidRefund, s.prepaidRefund > 0);
  const references = s.prepaidUseExcluded !== 0 || uncountedTopupCard(s) !== 0 || uncountedTopupCash(s) !== 0;
  return (
    <>
      <h4>
        정산 요약 (표준양식) <small>마감 정산표·어드민과 동일 기준</small>
      </h4>
      {violations.length > 0 && <p className="report-error">⚠ 집계 검증 불일치 — 본사에 문의해 주세요: {violations.join(' / ')}</p>}
      <table className="report-rows">
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <td>{label}</td>
              <td className="amount">{formatWon(value)}</td>
            </tr>
          ))}
          <tr>
            <td>환불 합계</td>
            <td className="amount">
              {formatWon(-s.refundTotal)} ({s.refundCount}건)
            </td>
          </tr>
          {s.cancelCount > 0 && (
            <tr>
              <td>단순취소</td>
              <td className="amount">
                {formatWon(s.cancelAmount)} ({s.cancelCount}건)
              </td>
            </tr>
          )}
          {references && s.prepaidUseExcluded > 0 && (
            <tr>
              <td>선결제 사용 — 매출 아님(충전 때 매출)</td>
              <td className="amount">{formatWon(s.prepaidUseExcluded)}</td>
            </tr>
          )}
          {references && uncountedTopupCard(s) !== 0 && (
            <tr>
              <td>선불충전(카드) — 매출 아님</td>
              <td className="amount">{formatWon(uncountedTopupCard(s))}</td>
            </tr>
          )}
          {references && uncountedTopupCash(s) !== 0 && (
            <tr>
              <td>선불충전(현금) — 매출 아님</td>
              <td className="amount">{formatWon(uncountedTopupCash(s))}</td>
            </tr>
          )}
          <tr>
            <td>
              카드사 승인 예상
              <br />
              <small>
                = 카드+간편(매장단말)+선불충전(카드). 카드사 앱 매출과 이 금액을 비교하세요.
                {s.onlineCardSales > 0 ? ` (앱 결제 ${formatWon(s.onlineCardSales)}은 별도 PG 정산)` : ''}
              </small>
            </td>
            <td className="amount">{formatWon(s.cardVendorExpected)}</td>
          </tr>
        </tbody>
      </table>
    </>
  );
}
