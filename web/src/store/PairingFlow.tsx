// The pairing flow: first the recovery of an older POS's pairing (when the
// database knows this device), else the pairing code screen.
import { useCallback, useEffect, useRef, useState } from 'react';
import { reloadPage } from '../browser/reload';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { awaitPosSession } from '../db/posSession';
import { Keypad, PinDots } from '../ui/Keypad';
import { PairingBrandHeading, PairingCodeScreen } from './PairingCodeScreen';
import { legacyUpgradeErrorText, parseLegacyUpgradeHint, type RecoveryStaff } from './pairingRules';
import { markSkipLegacyUpgrade, skipsLegacyUpgrade } from './pairingStorage';
import { useStoreConnection } from './StoreConnectionProvider';
import './pairing.css';

type RecoveryView =
  | { kind: 'loading' }
  | { kind: 'error'; message: string }
  | { kind: 'form'; storeName: string; staff: RecoveryStaff[] }
  | { kind: 'code' };

const ROLE_LABELS: Record<RecoveryStaff['role'], string> = { owner: '점주', manager: '매니저' };

export function PairingFlow() {
  const { resolvedStoreId, connection, disconnect, upgradeLegacyCredential, isVerifying } = useStoreConnection();
  const [view, setView] = useState<RecoveryView>(() => (skipsLegacyUpgrade() ? { kind: 'code' } : { kind: 'loading' }));
  const sequence = useRef(0);

  const loadHint = useCallback(async () => {
    const mine = ++sequence.current;
    const show = (next: RecoveryView) => {
      if (mine === sequence.current) setView(next);
    };
    show({ kind: 'loading' });
    try {
      await awaitPosSession();
      const { data, error } = await supabase.rpc('get_legacy_terminal_upgrade_hint', {
        p_device_id: getPosDeviceId(),
        p_device_type: 'pos',
        p_expected_store_id: resolvedStoreId,
      });
      if (error) {
        show({ kind: 'error', message: '기존 POS 연결 확인에 실패했습니다. 네트워크를 확인해 주세요.' });
        return;
      }
      const hint = parseLegacyUpgradeHint(data, resolvedStoreId);
      if (hint.kind === 'ineligible') show({ kind: 'code' });
      else if (hint.kind === 'invalid') show({ kind: 'error', message: '기존 POS 연결 확인 응답이 올바르지 않습니다.' });
      else show({ kind: 'form', storeName: hint.storeName, staff: hint.staff });
    } catch {
      show({ kind: 'error', message: '기존 POS 연결 확인 중 통신 오류가 발생했습니다.' });
    }
  }, [resolvedStoreId]);

  // The hint is asked for once, for the pairing the screen opened with; a
  // pairing made meanwhile reloads the page anyway.
  const firstLoad = useRef(loadHint);
  useEffect(() => {
    if (!skipsLegacyUpgrade()) void firstLoad.current();
    return () => {
      sequence.current += 1;
    };
  }, []);

  const useNewCode = () => {
    markSkipLegacyUpgrade();
    setView({ kind: 'code' });
    disconnect();
  };

  if (view.kind === 'code') return <PairingCodeScreen />;

  const storeName = (view.kind === 'form' ? view.storeName : '') || connection?.storeName || '기존 매장';
  return (
    <div className="pairing-screen">
      <aside className="pairing-brand pairing-brand-recovery">
        <PairingBrandHeading />
        <div className="pairing-recovery-store">
          <span>복구할 매장</span>
          <strong>{storeName}</strong>
        </div>
        <p className="pairing-brand-text">
          업데이트 후에도 기존 매장 연결은 안전하게 유지됩니다.
          <br />
          점주 또는 매니저 PIN으로 이 POS를 한 번만 확인해 주세요.
        </p>
        <p className="pairing-brand-note">PIN과 장치 인증정보는 화면이나 로그에 표시되지 않습니다.</p>
      </aside>
      <main className="pairing-form">
        {view.kind === 'loading' && (
          <div className="pairing-card" role="status">
            <h1>기존 POS 정보를 확인하고 있습니다.</h1>
            <p className="pairing-subtitle">잠시만 기다려 주세요.</p>
          </div>
        )}
        {view.kind === 'error' && (
          <div className="pairing-card">
            <p className="pairing-notice" role="alert">
              {view.message}
            </p>
            <p className="pairing-subtitle">재시도하거나 새 MIR 연결코드로 연결할 수 있습니다.</p>
            <button type="button" className="pairing-primary" onClick={() => void loadHint()}>
              다시 확인
            </button>
            <button type="button" className="pairing-secondary" onClick={useNewCode}>
              새 연결코드 사용
            </button>
          </div>
        )}
        {view.kind === 'form' && (
          <RecoveryForm
            staff={view.staff}
            busy={isVerifying}
            upgrade={upgradeLegacyCredential}
            onRecovered={reloadPage}
            onUseNewCode={useNewCode}
          />
        )}
      </main>
    </div>
  );
}

function RecoveryForm({
  staff,
  busy,
  upgrade,
  onRecovered,
  onUseNewCode,
}: {
  staff: RecoveryStaff[];
  busy: boolean;
  upgrade(staffId: string, pin: string): Promise<{ success: boolean; error?: string }>;
  onRecovered(): void;
  onUseNewCode(): void;
}) {
  const [selectedId, setSelectedId] = useState<string | null>(staff[0]?.id ?? null);
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const pinField = useRef<HTMLInputElement>(null);
  const selected = staff.find((member) => member.id === selectedId) ?? null;
  const working = running || busy;

  const choose = (id: string) => {
    setSelectedId(id);
    setPin('');
    setError(null);
  };
  const enterPin = (text: string) => setPin(text.replace(/\D/g, '').slice(0, 4));

  const submit = async () => {
    if (!selected || pin.length !== 4 || working) return;
    setRunning(true);
    const result = await upgrade(selected.id, pin);
    setRunning(false);
    if (result.success) {
      onRecovered();
      return;
    }
    setPin('');
    setError(legacyUpgradeErrorText(result.error ?? ''));
    pinField.current?.focus();
  };

  return (
    <form
      className="pairing-card"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <span className="pairing-badge">POS 연결 확인</span>
      <h1>기존 연결을 복구합니다</h1>
      <p className="pairing-subtitle">활성 점주 또는 매니저를 선택하고 4자리 PIN을 입력해 주세요.</p>
      <fieldset className="pairing-staff">
        <legend>관리자 선택</legend>
        {staff.map((member) => (
          <button
            key={member.id}
            type="button"
            className={`pairing-staff-member${member.id === selectedId ? ' pairing-staff-selected' : ''}`}
            aria-pressed={member.id === selectedId}
            onClick={() => choose(member.id)}
          >
            <span className="pairing-staff-initial">{member.name.charAt(0)}</span>
            <span className="pairing-staff-name">{member.name}</span>
            <span className="pairing-staff-role">{ROLE_LABELS[member.role]}</span>
            {member.id === selectedId && <span className="pairing-staff-check">✓</span>}
          </button>
        ))}
      </fieldset>
      <label className="pairing-pin-label" htmlFor="pairing-recovery-pin">
        {selected ? `${selected.name}님의 PIN` : '관리자 PIN'}
      </label>
      <input
        id="pairing-recovery-pin"
        ref={pinField}
        className="pairing-pin-field"
        type="password"
        inputMode="numeric"
        autoComplete="off"
        value={pin}
        onChange={(event) => enterPin(event.target.value)}
      />
      <PinDots filled={pin.length} error={error !== null} />
      <Keypad
        disabled={working}
        onDigit={(digit) => enterPin(pin + digit)}
        left={{ label: '지움', onPress: () => setPin('') }}
        right={{ label: '←', title: '마지막 숫자 지우기', onPress: () => setPin(pin.slice(0, -1)) }}
      />
      {error !== null && (
        <p className="pairing-notice" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="pairing-primary" disabled={!selected || pin.length !== 4 || working}>
        {working ? 'POS 연결을 복구하는 중...' : '인증하고 연결 복구'}
      </button>
      <button type="button" className="pairing-link" onClick={onUseNewCode}>
        자동 복구 대신 새 MIR 연결코드 사용
      </button>
    </form>
  );
}
