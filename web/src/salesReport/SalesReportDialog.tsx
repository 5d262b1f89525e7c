// The sales report of the administration page: one day's or one month's
// figures, the printed day settlement or monthly closing report, and the
// monthly CSV saved through the save dialog.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { useBusiness } from '../business/BusinessProvider';
import type { SettlementRpc } from '../business/settlement';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { printDailyReport, printMonthlyReport } from '../native/printer';
import { kstDateKey } from '../rules/kstDates';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { DateField } from '../ui/DateField';
import { saveTextExport } from './exportFile';
import {
  buildDaySettlementReport,
  buildMonthlyCsv,
  buildMonthlyReport,
  CURRENT_MONTH_EXPORT_TEXT,
  emptyFigures,
  EXPIRED_RIGHTS_TEXT,
  FUTURE_MONTH_PRINT_TEXT,
  FUTURE_MONTH_TEXT,
  kstMonthKey,
  loadDayFigures,
  loadMonthFigures,
  monthDayLabel,
  salesCsvFileName,
  type ReportMode,
  type ReportQuery,
  type SalesReportFigures,
} from './salesReportRules';
import { hourLabel, SalesBarTable, TopProductsTable } from './reportTables';
import './reportDialog.css';

interface Status {
  state: 'idle' | 'busy' | 'ok' | 'error';
  message?: string;
}

const IDLE: Status = { state: 'idle' };
const rpc: SettlementRpc = (name, args) => supabase.rpc(name, args) as unknown as ReturnType<SettlementRpc>;
const messageOf = (failure: unknown, fallback: string) => (failure instanceof Error && failure.message ? failure.message : fallback);

export function SalesReportDialog({ onClose }: { onClose(): void }) {
  const auth = useAuth();
  const { resolvedStoreId, connection, deviceOrderToken } = useStoreConnection();
  const storeId = resolvedStoreId ?? connection?.storeId ?? null;
  const storeName = connection?.storeName || auth.storeName || null;
  const [mode, setMode] = useState<ReportMode>('day');
  // The report opens on the business day the screens show: after midnight an
  // open day keeps its own date, and the calendar date would read 0원.
  const businessDate = useBusiness().todaySummary.date;
  const [date, setDate] = useState(businessDate);
  const latestDate = businessDate > kstDateKey() ? businessDate : kstDateKey();
  useEffect(() => setDate(businessDate), [businessDate]);
  const [month, setMonth] = useState(() => kstMonthKey());
  const [figures, setFigures] = useState<SalesReportFigures>(emptyFigures);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [printStatus, setPrintStatus] = useState<Status>(IDLE);
  const [exportStatus, setExportStatus] = useState<Status>(IDLE);
  const sequence = useRef(0);

  const staffId = auth.staff?.id ?? null;
  const query = useCallback((): ReportQuery | null => {
    if (!storeId || !staffId || !auth.operatorToken || !deviceOrderToken) return null;
    return { rpc, storeId, credentials: { operatorToken: auth.operatorToken, deviceId: getPosDeviceId(), staffId, deviceOrderToken } };
  }, [storeId, staffId, auth.operatorToken, deviceOrderToken]);

  const load = useCallback(async () => {
    const mine = ++sequence.current;
    const current = () => mine === sequence.current;
    if (!storeId) {
      setFigures(emptyFigures());
      setError('매장 연결 후 조회할 수 있습니다.');
      return;
    }
    if (mode === 'month' && month > kstMonthKey()) {
      setFigures(emptyFigures());
      setPrintStatus(IDLE);
      setExportStatus(IDLE);
      setError(FUTURE_MONTH_TEXT);
      return;
    }
    setLoading(true);
    setError(null);
    setPrintStatus(IDLE);
    setExportStatus(IDLE);
    try {
      const q = query();
      if (!q) throw new Error(EXPIRED_RIGHTS_TEXT);
      const next = mode === 'day' ? await loadDayFigures(q, date) : await loadMonthFigures(q, month);
      if (current()) setFigures(next);
    } catch (failure) {
      if (!current()) return;
      setFigures(emptyFigures());
      setError(messageOf(failure, '매출 조회 중 오류가 발생했습니다.'));
    } finally {
      if (current()) setLoading(false);
    }
  }, [storeId, mode, date, month, query]);

  useEffect(() => {
    void load();
  }, [load]);

  const print = async () => {
    if (!storeId) return;
    if (!isDesktopShell()) return setPrintStatus({ state: 'error', message: '영수증 출력은 데스크톱 앱에서만 사용할 수 있습니다.' });
    if (mode === 'month' && month > kstMonthKey()) return setPrintStatus({ state: 'error', message: FUTURE_MONTH_PRINT_TEXT });
    setPrintStatus({ state: 'busy', message: '영수증 출력 중...' });
    try {
      const q = query();
      if (!q) throw new Error(EXPIRED_RIGHTS_TEXT);
      const context = { storeName, cashierName: auth.staff?.name ?? '', printedAt: new Date() };
      const answer =
        mode === 'day'
          ? await printDailyReport(await buildDaySettlementReport(q, date, context))
          : await printMonthlyReport(await buildMonthlyReport(q, month, context));
      setPrintStatus({ state: 'ok', message: answer ? String(answer) : '출력 완료' });
    } catch (failure) {
      setPrintStatus({ state: 'error', message: messageOf(failure, String(failure)) });
    }
  };

  const exportCsv = async () => {
    if (month >= kstMonthKey()) return setExportStatus({ state: 'error', message: CURRENT_MONTH_EXPORT_TEXT });
    setExportStatus({ state: 'busy', message: '엑셀(CSV) 생성 중...' });
    try {
      const q = query();
      if (!q) throw new Error(EXPIRED_RIGHTS_TEXT);
      const text = await buildMonthlyCsv(q, month);
      const fileName = salesCsvFileName(storeName, month);
      const written = await saveTextExport(fileName, text);
      setExportStatus(written ? { state: 'ok', message: `저장 완료: ${fileName}` } : IDLE);
    } catch (failure) {
      setExportStatus({ state: 'error', message: messageOf(failure, String(failure)) });
    }
  };

  const a = figures.agg;
  const channelTotal = figures.channels.reduce((sum, channel) => sum + channel.total_sales, 0);
  const stamp = Math.min(a.stampDiscount, a.realDiscount);
  const barRows =
    mode === 'day'
      ? figures.hourly.filter((hour) => hour.sales !== 0 || hour.orders !== 0).map((hour) => ({ key: hour.hour, label: hourLabel(hour.hour), sales: hour.sales, count: hour.orders }))
      : figures.daily.map((day) => ({ key: day.date, label: monthDayLabel(day.date), sales: day.sales, count: day.orders }));
  const largest = Math.max(0, ...barRows.map((row) => row.sales));

  return (
    <div className="report-backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="report-dialog" role="dialog" aria-label="매출 리포트" style={{ width: '90vw', maxHeight: 'none' }}>
        <header className="report-header">
          <h2>매출 리포트</h2>
          <button aria-label="닫기" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="report-toolbar">
          <button className={mode === 'day' ? 'active' : ''} onClick={() => setMode('day')}>
            일별
          </button>
          <button className={mode === 'month' ? 'active' : ''} onClick={() => setMode('month')}>
            월별
          </button>
          {mode === 'day' ? (
            <DateField label="조회 날짜" value={date} max={latestDate} onChange={setDate} />
          ) : (
            <input type="month" aria-label="조회 월" value={month} max={kstMonthKey()} onChange={(event) => event.target.value && setMonth(event.target.value)} />
          )}
          <button disabled={loading} onClick={() => void load()}>
            {loading ? '조회 중...' : '조회'}
          </button>
          <button disabled={printStatus.state === 'busy'} onClick={() => void print()}>
            🧾 {mode === 'day' ? '일 정산 영수증 출력' : '월 마감 영수증 출력'}
          </button>
          {mode === 'month' && (
            <button disabled={exportStatus.state === 'busy'} onClick={() => void exportCsv()}>
              📥 월 마감 엑셀(CSV)
            </button>
          )}
          <span className={`report-pill ${printStatus.state}`} data-status="print">
            출력{printStatus.message ? `: ${printStatus.message}` : ''}
          </span>
          <span className={`report-pill ${exportStatus.state}`} data-status="export">
            엑셀{exportStatus.message ? `: ${exportStatus.message}` : ''}
          </span>
        </div>
        <div className="report-body" style={{ maxHeight: '78vh' }}>
          {error ? (
            <div className="report-error" role="alert">
              <p>{error}</p>
              <p>조회에 실패해 매출 수치를 표시하지 않습니다. (매출이 0원이라는 뜻이 아닙니다)</p>
            </div>
          ) : (
            <>
              <h3>{mode === 'day' ? date : month} 매출 요약</h3>
              <div className="report-cards">
                <Card label="총매출액" value={formatWon(a.grossSales)} />
                <Card label="(-) 실할인" value={a.realDiscount > 0 ? formatWon(-a.realDiscount) : '0원'} />
                <Card label="순매출액" value={formatWon(a.netSales)} />
                <Card label="주문 건수" value={`${a.totalOrders.toLocaleString('en-US')}건`} />
                <Card label="객단가" value={formatWon(a.avgOrderAmount)} />
                <Card label="환불" value={formatWon(-a.refundAmount)} note={`${a.refundCount}건`} />
                <Card label="현금 매출" value={formatWon(a.cashSales)} />
                <Card label="카드 매출" value={formatWon(a.cardSales)} />
                <Card label="간편결제" value={formatWon(a.easySales)} />
                <Card label="선불/잔액" value={formatWon(a.prepaidSales)} />
                <Card label="기프티콘" value={formatWon(a.gifticonSales)} />
                <Card label="포인트" value={formatWon(a.pointSales)} />
                <Card label="단체결제" value={formatWon(a.groupB2bSales)} />
                <Card label="수기 계좌이체" value={formatWon(a.manualTransferSales)} />
                <Card label="수기 기타" value={formatWon(a.manualOtherSales)} />
                <Card label="온라인 PG (카드·간편 중)" value={formatWon(a.onlineCardSales)} />
                <Card label="취소" value={formatWon(a.cancelAmount)} note={`${a.cancelCount}건`} />
                {a.realDiscount > 0 && <Card label="할인 합계" value={formatWon(-a.realDiscount)} />}
                {a.realDiscount > 0 && stamp > 0 && <Card label="└ 스탬프" value={formatWon(-stamp)} />}
                {a.realDiscount > 0 && a.realDiscount - stamp > 0 && <Card label="└ 일반 할인" value={formatWon(-(a.realDiscount - stamp))} />}
              </div>

              <h4>주문 채널별 매출</h4>
              <table className="report-rows">
                <tbody>
                  {figures.channels.map((channel) => (
                    <tr key={channel.label}>
                      <td>
                        {channel.label} ({channelTotal > 0 ? Math.round((channel.total_sales / channelTotal) * 100) : 0}%)
                      </td>
                      <td className="amount">{formatWon(channel.total_sales)}</td>
                      <td className="amount">{channel.order_count}건</td>
                    </tr>
                  ))}
                </tbody>
              </table>

              <h4>{mode === 'day' ? '시간대별 매출' : '일자별 매출'}</h4>
              {loading && barRows.length === 0 ? (
                <p className="report-empty">불러오는 중입니다.</p>
              ) : barRows.length === 0 ? (
                <p className="report-empty">{mode === 'day' ? '시간대별 매출 데이터가 없습니다.' : '기간 내 매출 데이터가 없습니다.'}</p>
              ) : (
                <SalesBarTable rows={barRows} largest={largest} unit={mode === 'day' ? '개' : '건'} />
              )}

              <h4>품목별 순매출 (상위 10)</h4>
              {loading && figures.top.length === 0 ? (
                <p className="report-empty">불러오는 중입니다.</p>
              ) : figures.top.length === 0 ? (
                <p className="report-empty">판매된 품목 데이터가 없습니다.</p>
              ) : (
                <TopProductsTable items={figures.top} />
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}

function Card({ label, value, note }: { label: string; value: string; note?: string }) {
  return (
    <div className="report-card">
      <span>{label}</span>
      <strong>{value}</strong>
      {note && <small>{note}</small>}
    </div>
  );
}
