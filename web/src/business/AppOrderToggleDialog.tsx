// Confirms switching the store's mobile app orders off or on.
import { useState } from 'react';
import type { BusinessResult } from './BusinessProvider';
import './business.css';

export interface AppOrderToggleDialogProps {
  accepting: boolean;
  onConfirm(): Promise<BusinessResult>;
  onDismiss(): void;
}

export function AppOrderToggleDialog({ accepting, onConfirm, onDismiss }: AppOrderToggleDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    const result = await onConfirm();
    setBusy(false);
    if (result.success) onDismiss();
    else setError(result.error || '처리 실패');
  };
  return (
    <div className="business-backdrop">
      <div className="business-dialog" style={{ width: 480 }} role="dialog" aria-modal="true" aria-label={accepting ? '앱 주문 차단' : '앱 주문 재개'}>
        {accepting ? (
          <>
            <h2 className="business-title-red">앱 주문 차단</h2>
            <p>모바일 앱에서 이 매장으로 신규 주문을 받지 않습니다.</p>
            <ul>
              <li>매장 자체는 계속 영업중 상태로 유지됩니다 (POS·키오스크 정상)</li>
              <li>모바일 사용자에게는 매장이 &quot;준비중&quot;으로 표시됩니다</li>
              <li>다시 켤 때까지 자동 복원되지 않습니다 — 영업 마감/재개와 무관</li>
            </ul>
          </>
        ) : (
          <>
            <h2 className="business-title-green">앱 주문 재개</h2>
            <p>모바일 앱 주문을 다시 받습니다.</p>
            <p>모바일에서 매장이 &quot;영업중&quot;으로 표시되고 신규 주문을 받습니다.</p>
          </>
        )}
        {error && <p className="business-error" role="alert">{error}</p>}
        <div className="business-actions">
          <button type="button" disabled={busy} onClick={onDismiss}>
            취소
          </button>
          <button type="button" className="business-primary" disabled={busy} onClick={() => void confirm()}>
            {busy ? '처리 중...' : accepting ? '차단' : '재개'}
          </button>
        </div>
      </div>
    </div>
  );
}
