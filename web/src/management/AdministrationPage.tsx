// The page behind "매출/관리": the business day with its switches, today's
// figures for the owner, and the grid of management functions, each opening
// its dialog for the roles that may open it.
import { useEffect, useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { useBusiness } from '../business/BusinessProvider';
import { BusinessToggles } from '../business/BusinessToggles';
import { FiguresOrPending, heldFigures } from '../business/DayFigures';
import { DualScreenButton } from '../customerDisplay/DualScreenButton';
import { MenuStatusDialog } from '../menuStatus/MenuStatusDialog';
import { RefundDialog } from '../refunds/RefundDialog';
import { formatWon } from '../rules/money';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { FUNCTION_DIALOGS, type DialogFunctionKey } from './functionDialogs';
import {
  dayTimesText,
  isOwner,
  MANAGEMENT_FUNCTIONS,
  mayOpenFunction,
  NO_PERMISSION_TEXT,
  paymentRatioText,
  type ManagementFunctionKey,
} from './managementRules';
import { StaffManagementDialog } from './StaffManagementDialog';
import { StampHistoryDialog } from './StampHistoryDialog';
import './management.css';

const isDialogFunction = (key: ManagementFunctionKey): key is DialogFunctionKey => key in FUNCTION_DIALOGS;

export function AdministrationPage() {
  const { staff } = useAuth();
  const { resolvedStoreId } = useStoreConnection();
  const business = useBusiness();
  const [opened, setOpened] = useState<ManagementFunctionKey | null>(null);
  const role = staff?.role;
  const storeId = resolvedStoreId ?? staff?.storeId ?? null;
  const { refreshSummary, loadStaffList } = business;

  useEffect(() => {
    void refreshSummary();
  }, [refreshSummary]);

  const open = (key: ManagementFunctionKey) => {
    if (key === 'staffManage') void loadStaffList();
    setOpened(key);
  };
  const close = () => setOpened(null);
  const dayOpen = business.status === 'open';
  const times = dayTimesText(business.todaySummary.openedAt, business.todaySummary.closedAt);

  return (
    <main className="management-page">
      <header className="management-header">
        <span className={dayOpen ? 'management-badge management-badge-open' : 'management-badge management-badge-closed'}>
          {dayOpen ? '영업 중' : '영업 종료'}
        </span>
        {times && <span className="management-times">{times}</span>}
        <BusinessToggles actingStaffId={staff?.id} />
        <DualScreenButton />
      </header>

      {isOwner(role) && <TodaySales />}

      <section className="management-section" aria-label="관리">
        <h2>관리</h2>
        <div className="management-grid">
          {MANAGEMENT_FUNCTIONS.map((fn) => {
            const allowed = mayOpenFunction(staff, fn);
            return (
              <button
                key={fn.key}
                type="button"
                className={allowed ? 'management-card' : 'management-card management-card-denied'}
                aria-label={fn.label}
                disabled={!allowed}
                onClick={() => allowed && open(fn.key)}
              >
                <span className="management-card-icon" aria-hidden="true">
                  {fn.icon}
                </span>
                <span className="management-card-label">{fn.label}</span>
                <span className="management-card-description">{allowed ? fn.description : NO_PERMISSION_TEXT}</span>
              </button>
            );
          })}
        </div>
      </section>

      {opened === 'refund' && <RefundDialog onClose={close} />}
      {opened === 'productManage' && <MenuStatusDialog storeId={storeId} onClose={close} />}
      {opened === 'staffManage' && <StaffManagementDialog canEdit={isOwner(role)} onClose={close} />}
      {opened === 'stampHistory' && <StampHistoryDialog storeId={storeId} onClose={close} />}
      {opened && isDialogFunction(opened) && <FunctionDialog fnKey={opened} onClose={close} />}
    </main>
  );
}

function FunctionDialog({ fnKey, onClose }: { fnKey: DialogFunctionKey; onClose(): void }) {
  const Dialog = FUNCTION_DIALOGS[fnKey];
  return <Dialog onClose={onClose} />;
}

/** Today's figures, for the owner. */
function TodaySales() {
  const business = useBusiness();
  const { todaySummary: today, summaryRead, summaryError, refreshSummary } = business;
  const cards: Array<{ label: string; value: string; note: string }> = [
    { label: '순매출', value: formatWon(today.totalSales), note: `시재금 ${formatWon(today.openingCash)}` },
    {
      label: '주문 건수',
      value: `${today.totalOrders}건`,
      note: `환불 ${today.refundCount}건 (${formatWon(-Math.abs(today.refundAmount))})`,
    },
    { label: '객단가', value: formatWon(today.avgOrderAmount), note: '주문당 평균' },
    { label: '결제 비율', value: paymentRatioText(today.totalSales, today.cashSales, today.cardSales), note: '현금 / 카드' },
  ];
  return (
    <section className="management-section" aria-label="오늘 매출">
      <div className="management-section-title">
        <h2>오늘 매출</h2>
        <button type="button" onClick={() => void refreshSummary()}>
          🔄 새로고침
        </button>
      </div>
      {summaryRead && summaryError && (
        <p className="management-error">
          ⚠️ {summaryError} 아래 숫자는 마지막으로 조회에 성공한 값입니다.
        </p>
      )}
      {/* Before their first read there is no figure to show, only the read's state. */}
      <FiguresOrPending figures={heldFigures(business)}>
        <div className="management-figures">
          {cards.map((card) => (
            <div key={card.label} className="management-figure">
              <span className="management-figure-label">{card.label}</span>
              <strong className="management-figure-value">{card.value}</strong>
              <span className="management-figure-note">{card.note}</span>
            </div>
          ))}
        </div>
      </FiguresOrPending>
    </section>
  );
}
