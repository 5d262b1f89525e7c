// Closing the day: the day's figures read again when the dialog opens (none
// shown before), the drawer counted against its expected cash as the close
// will count it, the close, and the closing report printed (or skipped) with
// its status and reprint.
import { useEffect, useState } from 'react';
import { formatWon } from '../rules/money';
import { kstClock } from '../rules/kstDates';
import { useBusiness, type BusinessResult } from './BusinessProvider';
import { CashCountEditor } from './CashCountEditor';
import { expectedCashOf, type ExpectedCash } from './dayDrawer';
import { EstimateNote, expectedCashText, FiguresOrPending, useFiguresReadOnOpen } from './DayFigures';
import { cashTotal, readAutoPrintDailyReport, readUseCash, writeAutoPrintDailyReport, zeroCounts, type CashCounts } from './cashCounts';
import { AUTO_PRINT_OFF_TEXT, useClosingReportPrinter, type ClosingPrintStatus } from './closingPrint';
import type { TodaySummary } from './staffSwitch';
import './business.css';

export interface BusinessClosingDialogProps {
  summary: TodaySummary;
  /** Closes the day; `countedCash` is absent when the drawer was not counted. */
  onClose(countedCash?: number): Promise<BusinessResult & { summary?: TodaySummary }>;
  onDismiss(): void;
}

/** A cash difference, with a leading "+" when the drawer holds more than expected. */
export const signedWon = (amount: number) => `${amount > 0 ? '+' : ''}${formatWon(amount)}`;

/** The two choices of a closing: whether the drawer is counted, and whether the report prints by itself. */
export function ClosingOptions(props: { useCash: boolean; onUseCash(on: boolean): void; autoPrint: boolean; onAutoPrint(on: boolean): void }) {
  return (
    <>
      <label className="business-check">
        <input type="checkbox" checked={props.useCash} onChange={(event) => props.onUseCash(event.target.checked)} />
        <span>현금 사용</span>
        <small>{props.useCash ? '권종별 매수' : '현금 정산 생략'}</small>
      </label>
      <label className="business-check">
        <input type="checkbox" checked={props.autoPrint} onChange={(event) => props.onAutoPrint(event.target.checked)} />
        <span>마감 후 정산표 출력</span>
        <small>{props.autoPrint ? '자동 출력' : '출력 안 함'}</small>
      </label>
    </>
  );
}

/**
 * After a close, the figures the close itself counted, each named for what it
 * is: the drawer's expected cash (what went into the drawer and out of it
 * while the day was open), the difference of the count from it, and the
 * business date's figure by the sales reports (refunds on their orders' date).
 */
export function ClosedDrawerLines({ closed, counted }: { closed: TodaySummary; counted: boolean }) {
  return (
    <>
      {closed.drawerExpectedCash !== undefined && (
        <>
          <dt>금전함 예상 시재 (마감 시점)</dt>
          <dd>{formatWon(closed.drawerExpectedCash)}</dd>
        </>
      )}
      {counted && closed.drawerCashDiff !== undefined && (
        <>
          <dt>금전함 과부족</dt>
          <dd>{signedWon(closed.drawerCashDiff)}</dd>
        </>
      )}
      {closed.salesDateExpectedCash !== undefined && (
        <>
          <dt>매출일 기준 예상 현금</dt>
          <dd>{formatWon(closed.salesDateExpectedCash)}</dd>
        </>
      )}
    </>
  );
}

/** The expected cash, and with the cash count on the counted cash and the difference. */
export function ClosingCashLines({ expected, counted, useCash }: { expected: ExpectedCash; counted: number; useCash: boolean }) {
  return (
    <>
      <dt>예상 시재금</dt>
      <dd>{expectedCashText(expected)}</dd>
      {useCash && (
        <>
          <dt>실 시재금</dt>
          <dd>{formatWon(counted)}</dd>
          <dt>과부족</dt>
          <dd>{signedWon(counted - expected.amount)}</dd>
        </>
      )}
    </>
  );
}

export function ClosingPrintPanel({ status, canReprint, onReprint }: { status: ClosingPrintStatus; canReprint: boolean; onReprint(): void }) {
  if (status.state === 'idle') return null;
  const titles = { printing: '📄 정산표 인쇄 중...', ok: '🖨️ 정산표 출력 완료', error: '❗ 정산표 인쇄 실패', skipped: '⏭️ 정산표 인쇄 생략' };
  return (
    <div className={`business-print business-print-${status.state}`} role="status">
      <strong>{titles[status.state]}</strong>
      {status.message && <p>{status.message}</p>}
      {status.state !== 'printing' && canReprint && (
        <button type="button" onClick={onReprint}>
          정산표 재인쇄
        </button>
      )}
    </div>
  );
}

export function BusinessClosingDialog({ summary, onClose, onDismiss }: BusinessClosingDialogProps) {
  const business = useBusiness();
  const [step, setStep] = useState<'confirm' | 'result'>('confirm');
  const [useCash, setUseCash] = useState(readUseCash);
  const [autoPrint, setAutoPrint] = useState(readAutoPrintDailyReport);
  const [counts, setCounts] = useState<CashCounts>(zeroCounts);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [closedSummary, setClosedSummary] = useState<TodaySummary | null>(null);
  const [autoClosed, setAutoClosed] = useState(false);
  const printer = useClosingReportPrinter();
  const figures = useFiguresReadOnOpen();

  const expected = expectedCashOf(summary, business.drawer);
  const counted = useCash ? cashTotal(counts) : 0;

  // A day that turns closed while the dialog asks to close it (the server's
  // automatic close, or another POS) shows as closed.
  useEffect(() => {
    if (step !== 'confirm' || busy || business.status !== 'closed' || business.isStatusLoading) return;
    setAutoClosed(business.closeReason === 'auto_stale');
    setClosedSummary(business.todaySummary);
    setStep('result');
  }, [step, busy, business.status, business.isStatusLoading, business.closeReason, business.todaySummary]);

  const printCounts = () => (useCash ? counts : undefined);

  const confirm = async () => {
    setBusy(true);
    setError(null);
    // Without a drawer count the expected cash is sent: nobody counted a shortage.
    const result = await onClose(useCash ? counted : undefined);
    const closed = result.summary ?? summary;
    if (!result.success) {
      setBusy(false);
      setError(result.error || '마감 처리 실패');
      return;
    }
    setClosedSummary(closed);
    setStep('result');
    setBusy(false);
    if (autoPrint) await printer.print(printCounts(), closed);
    else printer.setStatus({ state: 'skipped', message: AUTO_PRINT_OFF_TEXT });
  };

  if (step === 'result') {
    const shown = closedSummary ?? summary;
    return (
      <div className="business-backdrop">
        <div className="business-dialog" style={{ width: 520 }} role="dialog" aria-modal="true" aria-label="영업 마감">
          <h2>영업 마감</h2>
          {autoClosed || business.closeReason === 'auto_stale' ? (
            <>
              <div className="business-result-icon">⚠️</div>
              <h3>이미 자동 마감되어 있었습니다</h3>
              <p>POS 연결이 끊겨 시스템이 자동으로 영업을 마감했습니다. 매출은 정상적으로 기록되어 있습니다.</p>
            </>
          ) : (
            <>
              <div className="business-result-icon">✅</div>
              <h3>영업 마감 완료</h3>
            </>
          )}
          <dl className="business-summary">
            <dt>마감 시간:</dt>
            <dd>{kstClock(Date.now())}</dd>
            <dt>순매출</dt>
            <dd>{formatWon(shown.totalSales)}</dd>
            <dt>총 주문</dt>
            <dd>{shown.totalOrders}건</dd>
            <ClosedDrawerLines closed={shown} counted={useCash} />
          </dl>
          <ClosingPrintPanel status={printer.status} canReprint={closedSummary !== null} onReprint={() => void printer.print(printCounts(), closedSummary)} />
          <div className="business-actions">
            <button type="button" className="business-primary" onClick={onDismiss}>
              확인
            </button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="business-backdrop">
      <div className="business-dialog" style={{ width: 1040 }} role="dialog" aria-modal="true" aria-label="영업 마감">
        <h2>영업 마감</h2>
        <p>오늘의 영업을 마감합니다. 남은 시재금을 세어 입력하세요.</p>
        <FiguresOrPending figures={figures}>
          <div className="business-closing">
            <div>
              <ClosingOptions
                useCash={useCash}
                onUseCash={(on) => {
                  setUseCash(on);
                  setError(null);
                }}
                autoPrint={autoPrint}
                onAutoPrint={(on) => {
                  setAutoPrint(on);
                  writeAutoPrintDailyReport(on);
                }}
              />
              <CashCountEditor
                counts={counts}
                columns={2}
                totalLabel="실 시재금"
                disabled={!useCash}
                onChange={(next) => {
                  setCounts(next);
                  setError(null);
                }}
              />
            </div>
            <div>
              <dl className="business-summary">
                <dt>시작 시재금</dt>
                <dd>{formatWon(summary.openingCash)}</dd>
                <dt>순매출</dt>
                <dd>{formatWon(summary.totalSales)}</dd>
                <dt>주문 건수</dt>
                <dd>{summary.totalOrders}건</dd>
                <dt>현금 매출</dt>
                <dd>{formatWon(summary.cashSales)}</dd>
                <dt>카드 매출</dt>
                <dd>{formatWon(summary.cardSales)}</dd>
                <dt>환불 합계</dt>
                <dd>
                  {formatWon(-summary.refundAmount)} ({summary.refundCount}건)
                </dd>
                {(summary.cashRefund > 0 || summary.cardRefund > 0 || summary.easyRefund > 0) && (
                  <>
                    <dt>　└ 현금 환불</dt>
                    <dd>
                      {formatWon(-summary.cashRefund)} / 카드 {formatWon(-summary.cardRefund)}
                    </dd>
                  </>
                )}
                <ClosingCashLines expected={expected} counted={counted} useCash={useCash} />
              </dl>
              <EstimateNote expected={expected} />
            </div>
          </div>
        </FiguresOrPending>
        {error && <p className="business-error" role="alert">{error}</p>}
        <div className="business-actions">
          <button type="button" disabled={busy} onClick={onDismiss}>
            취소
          </button>
          <button type="button" className="business-primary" disabled={busy || figures.state !== 'read'} onClick={() => void confirm()}>
            {busy ? '처리 중...' : '마감 확인'}
          </button>
        </div>
      </div>
    </div>
  );
}
