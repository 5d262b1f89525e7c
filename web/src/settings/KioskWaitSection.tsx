// The store's kiosk waiting time, shown after payment on the store's kiosks.
import { useId } from 'react';
import type { KioskWaitSetting } from './kioskWait';

export function KioskWaitSection({ setting }: { setting: KioskWaitSetting }) {
  const fieldId = useId();
  const unchanged = setting.saved !== null && setting.value.trim() === String(setting.saved);
  const disabled = setting.loading || setting.saving || setting.saved === null || unchanged;
  return (
    <section aria-label="키오스크 주문 완료 안내">
      <h4>키오스크 주문 완료 안내</h4>
      <p className="settings-hint">
        결제 직후 주문 완료 화면에 표시할 매장 공통 대기시간입니다. 0분은 “곧 준비”로 안내되며, 이후 POS에서 주문별 예상시간을
        바꾸면 그 값이 우선합니다.
      </p>
      <div className="settings-field">
        <label htmlFor={fieldId}>기본 대기시간</label>
        <input
          id={fieldId}
          type="number"
          min={0}
          max={120}
          step={1}
          value={setting.value}
          disabled={setting.loading || setting.saved === null}
          onChange={(event) => setting.setValue(event.target.value)}
        />
        <span>분</span>
        <button type="button" className="settings-button settings-primary" disabled={disabled} onClick={() => void setting.save()}>
          {setting.saving ? '저장 중...' : '저장'}
        </button>
      </div>
      <p className="settings-hint">입력 범위: 0~120분 · 미설정 매장 기본값: 10분</p>
      {setting.error && (
        <p className="settings-error" role="alert">
          {setting.error}
        </p>
      )}
      {setting.status && (
        <p className="settings-message" role="status">
          {setting.status}
        </p>
      )}
    </section>
  );
}
