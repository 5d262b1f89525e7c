// The frame of every working screen behind the staff login: the header with
// navigation, notices, sound switch, clock and staff button; the banners; the
// routed screen; and the toast stack.
import { useCallback, useEffect, useState } from 'react';
import { NavLink, Outlet, useLocation, useNavigate } from 'react-router';
import { useStaffCall } from '../alerts/StaffCallProvider';
import { useOrderQueue } from '../orders/OrderQueueProvider';
import { useSoundSwitch } from '../alerts/soundSwitch';
import { startSpeechKeepAlive } from '../alerts/speechKeepAlive';
import { useAuth } from '../auth/AuthProvider';
import { DEFAULT_AVATAR, isManagerRole } from '../auth/staff';
import { AutoCloseNotice } from '../business/AutoCloseNotice';
import { useBusiness } from '../business/BusinessProvider';
import { expectedCashOf } from '../business/dayDrawer';
import { buildStaffSwitchSettlement, STAFF_SWITCH_SETTLEMENT_KEY } from '../business/staffSwitch';
import { refundNoticeMessage, refundNoticeTitle } from '../refunds/notices';
import { kstClock } from '../rules/kstDates';
import { readOfflineQueueCounts } from '../offline/offlineQueue';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { ConnectivityBanner } from './ConnectivityBanner';
import { ReceiptFailureBanner } from './ReceiptFailureBanner';
import { ToastStack } from './Toasts';
import './layout.css';

export const NAVIGATION = [
  { path: '/order', label: '주문', icon: '🛒' },
  { path: '/queue', label: '주문내역', icon: '📋' },
  { path: '/sales', label: '매출/관리', icon: '📊' },
] as const;

const CLOCK_TICK_MS = 1_000;

export function MainLayout() {
  const { connection } = useStoreConnection();
  const { staff, logout } = useAuth();
  const queue = useOrderQueue();
  const calls = useStaffCall();
  const business = useBusiness();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [soundOn, flipSound] = useSoundSwitch();
  const [now, setNow] = useState(() => Date.now());
  const [refundPanelOpen, setRefundPanelOpen] = useState(false);
  const notice = queue.refundRecoveryNotice;

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => startSpeechKeepAlive(), []);

  // Web views start audio only after a gesture: the first press anywhere unlocks it.
  const { initializeNotificationAudio } = queue;
  useEffect(() => {
    const unlock = () => void initializeNotificationAudio();
    window.addEventListener('pointerdown', unlock, { once: true, capture: true });
    return () => window.removeEventListener('pointerdown', unlock, { capture: true });
  }, [initializeNotificationAudio]);

  useEffect(() => {
    if (!notice) setRefundPanelOpen(false);
  }, [notice]);

  const { status, todaySummary, summaryRead, summaryError, drawer } = business;
  const switchStaff = useCallback(() => {
    const figures = { read: summaryRead, error: summaryError, expected: expectedCashOf(todaySummary, drawer) };
    const settlement = buildStaffSwitchSettlement(status, todaySummary, figures, Date.now());
    logout();
    navigate('/', { replace: true, state: { [STAFF_SWITCH_SETTLEMENT_KEY]: settlement } });
  }, [status, todaySummary, summaryRead, summaryError, drawer, logout, navigate]);

  const pendingCount = queue.orders.filter((order) => order.status === 'pending').length;

  return (
    <div className="layout">
      <header className="layout-header">
        <div className="layout-brand">
          <span>☕</span>
          <span className="layout-brand-word">Mirelund</span>
          <span className="layout-store">{connection?.storeName ?? '미연결'}</span>
        </div>
        <span className="layout-divider" />
        <nav className="layout-nav">
          {NAVIGATION.map((entry) => (
            <NavLink
              key={entry.path}
              to={entry.path}
              className={`layout-nav-entry${pathname === entry.path ? ' layout-nav-active' : ''}`}
            >
              <span>{entry.icon}</span>
              <span>{entry.label}</span>
              {entry.path === '/queue' && pendingCount > 0 && <span className="layout-nav-badge">{pendingCount}</span>}
            </NavLink>
          ))}
        </nav>
        <div className="layout-header-right">
          {notice && (
            <button type="button" className="layout-refund-notice" onClick={() => setRefundPanelOpen((open) => !open)}>
              <span className={`layout-refund-dot${notice.type === 'success' ? ' layout-refund-dot-success' : ''}`} />
              {refundNoticeTitle(notice)}
            </button>
          )}
          <button
            type="button"
            className="layout-sound"
            title={soundOn ? '알림음 끄기' : '알림음 켜기'}
            aria-label={soundOn ? '알림음 끄기' : '알림음 켜기'}
            onClick={flipSound}
          >
            {soundOn ? '🔔' : '🔕'}
          </button>
          <time className="layout-clock">{kstClock(now)}</time>
          <button type="button" className="layout-staff" title="직원 전환 및 중간 시재 확인" onClick={switchStaff}>
            <span>{staff?.avatar || DEFAULT_AVATAR}</span>
            <span>{staff?.name}</span>
            <span>▾</span>
          </button>
        </div>
      </header>
      {notice && refundPanelOpen && (
        <>
          <button type="button" className="layout-refund-backdrop" aria-label="환불 확인 상세 닫기" onClick={() => setRefundPanelOpen(false)} />
          <div className="layout-refund-panel" role="dialog" aria-label="환불 확인 상세">
            <h2>{refundNoticeTitle(notice)}</h2>
            <p>{refundNoticeMessage(notice, isManagerRole(staff?.role))}</p>
            <div className="layout-refund-actions">
              {notice.type === 'success' && (
                <button
                  type="button"
                  onClick={() => {
                    queue.dismissRefundRecoveryNotice();
                    setRefundPanelOpen(false);
                  }}
                >
                  알림 지우기
                </button>
              )}
              <button type="button" onClick={() => setRefundPanelOpen(false)}>
                닫기
              </button>
            </div>
          </div>
        </>
      )}
      <ConnectivityBanner readCounts={readOfflineQueueCounts} />
      <ReceiptFailureBanner />
      <AutoCloseNotice staffId={staff?.id} />
      {queue.operatorReauthRequired && (
        <div className="layout-reauth" role="alert">
          <span>주문 접수 권한이 만료되었습니다. 진행 중인 결제가 있다면 먼저 완료한 후 직원 PIN으로 다시 로그인해 주세요.</span>
          <button type="button" onClick={switchStaff}>
            직원 재로그인
          </button>
        </div>
      )}
      <main className="layout-screen">
        <Outlet />
      </main>
      <ToastStack
        calls={calls.pendingCalls}
        now={now}
        onAcknowledge={(callId) => void calls.acknowledge(callId)}
        overflowCount={queue.overflowNewOrderCount}
        notifications={queue.newOrderNotifications}
        onDismiss={queue.dismissNewOrderNotification}
      />
    </div>
  );
}
