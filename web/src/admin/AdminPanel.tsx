// The administrator panel: a hidden overlay of the main window, opened and
// closed with F12. It shows the paired store, switches the forced offline
// mode, shows and repairs the card-approval agent, and unpairs the store.
// It is reached at the POS itself (F12), also before anyone logs in, which is
// when a POS paired to the wrong store needs it.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { usePaymentModulePanel, type PaymentModulePanel } from './usePaymentModulePanel';
import './adminPanel.css';

export const UNPAIR_CONFIRMATION = '매장 연결을 해제하시겠습니까?';

/** Listens for F12 and keeps the payment module state from the start, whether or not the panel is open. */
export function AdminPanelHost() {
  const [open, setOpen] = useState(false);
  const module = usePaymentModulePanel(open);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'F12') return;
      event.preventDefault();
      setOpen((current) => !current);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  if (!open) return null;
  return <AdminPanel module={module} onClose={() => setOpen(false)} />;
}

function offlineLine(forced: boolean, state: string): string {
  if (forced) return '강제 적용 중 — 비회원 모드 + 오프라인 큐 활성';
  return state === 'offline' ? 'Supabase 자연 offline (매니저 감지)' : 'Supabase 정상 (online)';
}

function AdminPanel({ module, onClose }: { module: PaymentModulePanel; onClose(): void }) {
  const { connection, disconnect } = useStoreConnection();
  const connectivity = useConnectivity();
  const navigate = useNavigate();

  const toggleOffline = () => connectivity.setForceOffline(!connectivity.isForcedOffline);
  const unpair = () => {
    if (!window.confirm(UNPAIR_CONFIRMATION)) return;
    disconnect();
    onClose();
    navigate('/', { replace: true });
  };

  return (
    <div className="admin-backdrop" onClick={onClose}>
      <section className="admin-panel" role="dialog" aria-label="관리자 설정" onClick={(event) => event.stopPropagation()}>
        <h2 className="admin-title">관리자 설정</h2>

        <div className="admin-row">
          <span className="admin-label">현재 연결 매장</span>
          <strong>{connection?.storeName || '미연결'}</strong>
        </div>

        <div className="admin-card">
          <div className="admin-row">
            <span className="admin-label">강제 OFFLINE 모드</span>
            <button
              type="button"
              role="switch"
              aria-checked={connectivity.isForcedOffline}
              className={`admin-switch${connectivity.isForcedOffline ? ' admin-switch-on' : ''}`}
              disabled={module.busy}
              onClick={toggleOffline}
            >
              {connectivity.isForcedOffline ? 'ON' : 'OFF'}
            </button>
          </div>
          <p className="admin-note">{offlineLine(connectivity.isForcedOffline, connectivity.state)}</p>
        </div>

        {module.check?.platform_supported && <PaymentModuleCard module={module} />}

        <div className="admin-actions">
          <button type="button" className="admin-button admin-button-danger" disabled={module.busy} onClick={unpair}>
            매장 변경
          </button>
          <button type="button" className="admin-button" onClick={onClose}>
            닫기
          </button>
        </div>
      </section>
    </div>
  );
}

function PaymentModuleCard({ module }: { module: PaymentModulePanel }) {
  const { check, busy, message } = module;
  const agentRunning = check?.ezcardca_running === true;
  const readerRunning = check?.ezmsr_running === true;
  return (
    <div className="admin-card">
      <div className="admin-row">
        <span className="admin-label">결제 모듈 상태</span>
        <button type="button" className="admin-button" disabled={busy} onClick={module.refresh}>
          새로고침
        </button>
      </div>
      <div className="admin-row">
        <span>
          <span className={`admin-dot${agentRunning ? ' admin-dot-green' : ''}`} aria-hidden="true" />
          EzCardCA
        </span>
        <button type="button" className="admin-button" disabled={busy || agentRunning} onClick={module.startAgent}>
          {agentRunning ? '실행 중' : '켜기'}
        </button>
      </div>
      <div className="admin-row">
        <span>
          <span className={`admin-dot${readerRunning ? ' admin-dot-red' : ''}`} aria-hidden="true" />
          EZMSR
        </span>
        <button type="button" className="admin-button" disabled={busy || !readerRunning} onClick={module.stopCardReader}>
          {readerRunning ? '끄기' : '정상'}
        </button>
      </div>
      <button type="button" className="admin-button admin-button-primary" disabled={busy} onClick={module.runPreflight}>
        {busy ? '처리 중...' : '결제 모듈 점검/복구'}
      </button>
      {message && <p className={`admin-message${readerRunning ? ' admin-message-alert' : ''}`}>{message}</p>}
    </div>
  );
}
