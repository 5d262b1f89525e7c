// Opening the day: the float counted by denomination (or no cash at all).
import { useEffect, useState } from 'react';
import { CashCountEditor } from './CashCountEditor';
import { cashTotal, readOpeningCounts, readUseCash, writeOpeningCounts, writeUseCash, type CashCounts } from './cashCounts';
import type { BusinessResult } from './BusinessProvider';
import './business.css';

export interface BusinessOpenDialogProps {
  onOpen(openingCash: number): Promise<BusinessResult>;
  onDismiss(): void;
}

export function BusinessOpenDialog({ onOpen, onDismiss }: BusinessOpenDialogProps) {
  const [useCash, setUseCash] = useState(readUseCash);
  const [counts, setCounts] = useState<CashCounts>(readOpeningCounts);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => writeUseCash(useCash), [useCash]);

  const total = cashTotal(counts);
  const start = async () => {
    if (useCash && total <= 0) {
      setError('시재금을 1원 이상 입력하세요');
      return;
    }
    setBusy(true);
    const result = await onOpen(useCash ? total : 0);
    setBusy(false);
    if (result.success) onDismiss();
    else setError(result.error || '영업 시작 실패');
  };

  return (
    <div className="business-backdrop" onClick={() => !busy && onDismiss()}>
      <div className="business-dialog" style={{ width: 720 }} role="dialog" aria-modal="true" aria-label="영업 시작" onClick={(event) => event.stopPropagation()}>
        <h2>영업 시작</h2>
        <label className="business-check">
          <input
            type="checkbox"
            checked={useCash}
            onChange={(event) => {
              setUseCash(event.target.checked);
              setError(null);
            }}
          />
          <span>현금 사용</span>
          <small>{useCash ? '권종별 매수를 입력하세요' : '시재금 없이 바로 개시'}</small>
        </label>
        <CashCountEditor
          counts={counts}
          columns={2}
          disabled={!useCash}
          onChange={(next) => {
            setCounts(next);
            writeOpeningCounts(next);
            setError(null);
          }}
        />
        {error && <p className="business-error" role="alert">{error}</p>}
        <div className="business-actions">
          <button type="button" disabled={busy} onClick={onDismiss}>
            취소
          </button>
          <button type="button" className="business-primary" disabled={busy} onClick={() => void start()}>
            {busy ? '처리 중...' : '영업 시작'}
          </button>
        </div>
      </div>
    </div>
  );
}
