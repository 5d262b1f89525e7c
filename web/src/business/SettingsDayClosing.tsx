// The day closing as the settings dialog offers it: the automatic print
// switch, the day-closing card, and the two steps "closingConfirm" and
// "closingResult". The settings dialog's general tab hosts it. No figure
// shows before it is read: the card waits for the holder's first read, the
// confirm step reads the figures again when it opens.
import { useState, type ReactNode } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { formatWon } from '../rules/money';
import { kstClock } from '../rules/kstDates';
import { useBusiness } from './BusinessProvider';
import { ClosedDrawerLines, ClosingCashLines, ClosingOptions, ClosingPrintPanel } from './BusinessClosingDialog';
import { CashCountEditor } from './CashCountEditor';
import { expectedCashOf } from './dayDrawer';
import { EstimateNote, expectedCashText, FiguresOrPending, heldFigures, useFiguresReadOnOpen, type FiguresState } from './DayFigures';
import { cashTotal, readAutoPrintDailyReport, readUseCash, writeAutoPrintDailyReport, zeroCounts, type CashCounts } from './cashCounts';
import { AUTO_PRINT_OFF_TEXT, useClosingReportPrinter } from './closingPrint';
import type { TodaySummary } from './staffSwitch';
import './business.css';

/** Its children given today's figures as read again when they open. */
function WithFiguresReadOnOpen({ children }: { children(figures: FiguresState): ReactNode }) {
  return <>{children(useFiguresReadOnOpen())}</>;
}

const clockOf = (iso: string | null) => (iso ? kstClock(Date.parse(iso)) : null);

export function SettingsDayClosing() {
  const business = useBusiness();
  const { staff } = useAuth();
  const [step, setStep] = useState<'general' | 'closingConfirm' | 'closingResult'>('general');
  const [autoPrint, setAutoPrint] = useState(readAutoPrintDailyReport);
  const [useCash, setUseCash] = useState(readUseCash);
  const [counts, setCounts] = useState<CashCounts>(zeroCounts);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [closed, setClosed] = useState<TodaySummary | null>(null);
  const printer = useClosingReportPrinter();

  const shown = closed ?? business.todaySummary;
  const expected = expectedCashOf(shown, closed ? { state: 'read', drawer: null } : business.drawer);
  // The card's figures: the close's once this dialog closed the day, else the holder's once read.
  const cardFigures: FiguresState = closed ? { state: 'read' } : heldFigures(business);
  const counted = useCash ? cashTotal(counts) : 0;
  const changeAutoPrint = (on: boolean) => {
    setAutoPrint(on);
    writeAutoPrintDailyReport(on);
  };

  const run = async () => {
    setBusy(true);
    setError(null);
    // Without a drawer count the expected cash is sent: nobody counted a shortage.
    const result = await business.closeBusiness(staff?.id, useCash ? counted : undefined);
    setBusy(false);
    if (!result.success) {
      setError(result.error || '마감 처리 실패');
      return;
    }
    const closedSummary = result.summary ?? business.todaySummary;
    setClosed(closedSummary);
    setStep('closingResult');
    if (autoPrint) await printer.print(useCash ? counts : undefined, closedSummary);
    else printer.setStatus({ state: 'skipped', message: AUTO_PRINT_OFF_TEXT });
  };

  return (
    <section className="business-settings" aria-label="영업 마감">
      <h3>영업 마감</h3>
      <label className="business-check">
        <input type="checkbox" role="switch" checked={autoPrint} onChange={(event) => changeAutoPrint(event.target.checked)} />
        <span>마감 정산표 자동 출력</span>
        <small>마감 실행 후 정산표 바로 인쇄</small>
      </label>
      <div className="business-card">
        <strong>일 마감 정산</strong>
        <p>영업 종료와 함께 오늘 매출 요약을 확인하고 마감 처리합니다.</p>
        <dl className="business-summary">
          <dt>영업 상태</dt>
          <dd>{business.status === 'open' ? '영업 중' : '이미 마감됨'}</dd>
          <dt>예상 현금 시재</dt>
          <dd>
            <FiguresOrPending figures={cardFigures}>{expectedCashText(expected)}</FiguresOrPending>
          </dd>
          <dt>영업 시작</dt>
          <dd>{clockOf(shown.openedAt) ?? '오늘 영업 개시 이력이 없습니다.'}</dd>
          {shown.closedAt && (
            <>
              <dt>최근 마감</dt>
              <dd>{clockOf(shown.closedAt)}</dd>
            </>
          )}
        </dl>
        {cardFigures.state === 'read' && <EstimateNote expected={expected} />}
        <button
          type="button"
          className="business-primary"
          disabled={business.status !== 'open'}
          onClick={() => {
            setError(null);
            setClosed(null);
            setStep('closingConfirm');
          }}
        >
          마감
        </button>
      </div>
      {step === 'closingConfirm' && (
        <WithFiguresReadOnOpen>
          {(figures) => (
            <div className="business-backdrop">
              <div className="business-dialog" style={{ width: 1040 }} role="dialog" aria-modal="true" aria-label="영업 마감">
                <h2>영업 마감</h2>
                <p>오늘 영업 마감을 진행합니다. 정산 내역을 확인한 뒤 마감 버튼을 눌러주세요.</p>
                <div className="business-note">
                  <strong>마감 전 확인</strong> 미처리 주문, 환불 여부, 현금 시재를 확인한 뒤 진행하세요.
                </div>
                <FiguresOrPending figures={figures}>
                  <div className="business-closing">
                    <div>
                      <ClosingOptions useCash={useCash} onUseCash={setUseCash} autoPrint={autoPrint} onAutoPrint={changeAutoPrint} />
                      <CashCountEditor counts={counts} columns={2} totalLabel="실 시재금" disabled={!useCash} onChange={setCounts} />
                    </div>
                    <div>
                      <div className="business-cards">
                        <div><small>시재금</small><strong>{formatWon(shown.openingCash)}</strong></div>
                        <div><small>주문 건수</small><strong>{shown.totalOrders}건</strong></div>
                        <div><small>순매출</small><strong>{formatWon(shown.totalSales)}</strong></div>
                        <div><small>예상 시재</small><strong>{expectedCashText(expected)}</strong></div>
                      </div>
                      <dl className="business-summary">
                        <dt>현금 매출</dt>
                        <dd>{formatWon(shown.cashSales)}</dd>
                        <dt>카드 매출</dt>
                        <dd>{formatWon(shown.cardSales)}</dd>
                        <dt>간편결제</dt>
                        <dd>{formatWon(shown.easySales)}</dd>
                        {shown.discountTotal > 0 && (
                          <>
                            <dt>할인 합계</dt>
                            <dd>{formatWon(-shown.discountTotal)}</dd>
                          </>
                        )}
                        <dt>환불 금액</dt>
                        <dd>{formatWon(-shown.refundAmount)}</dd>
                        <ClosingCashLines expected={expected} counted={counted} useCash={useCash} />
                      </dl>
                      <EstimateNote expected={expected} />
                    </div>
                  </div>
                </FiguresOrPending>
                {error && <p className="business-error" role="alert">{error}</p>}
                <div className="business-actions">
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => {
                      setError(null);
                      setStep('general');
                    }}
                  >
                    뒤로
                  </button>
                  <button type="button" className="business-primary" disabled={busy || figures.state !== 'read'} onClick={() => void run()}>
                    {busy ? '처리 중...' : '마감 실행'}
                  </button>
                </div>
              </div>
            </div>
          )}
        </WithFiguresReadOnOpen>
      )}
      {step === 'closingResult' && (
        <div className="business-backdrop">
          <div className="business-dialog" style={{ width: 520 }} role="dialog" aria-modal="true" aria-label="영업 마감">
            <div className="business-result-icon">✅</div>
            <h3>영업 마감 완료</h3>
            <dl className="business-summary">
              <dt>마감 시간:</dt>
              <dd>{clockOf(shown.closedAt) ?? kstClock(Date.now())}</dd>
              <dt>순매출</dt>
              <dd>{formatWon(shown.totalSales)}</dd>
              <dt>총 주문</dt>
              <dd>{shown.totalOrders}건</dd>
              <dt>정산 합계</dt>
              <dd>{expectedCashText(expected)}</dd>
              <ClosedDrawerLines closed={shown} counted={useCash} />
            </dl>
            <ClosingPrintPanel status={printer.status} canReprint={closed !== null} onReprint={() => void printer.print(useCash ? counts : undefined, closed)} />
            <div className="business-actions">
              <button type="button" className="business-primary" onClick={() => setStep('general')}>
                확인
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
