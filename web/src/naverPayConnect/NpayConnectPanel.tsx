// The Naver Pay connect page of the settings dialog: the read-only readiness
// notice of the LAN link and the head-office-approved checkpoint enrollment.
// Nothing here starts a payment.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { isDesktopShell } from '../native/bridge';
import {
  npayCheckpointEnrollmentStatus,
  npayConnectReadiness,
  type NpayEnrollmentPreview,
  type NpayEnrollmentStatus,
} from '../native/naverpayConnect';
import {
  MAX_REASON_LENGTH,
  READINESS_FAILED,
  READINESS_NO_SHELL,
  READINESS_PENDING,
  checkpointErrorText,
  confirmCheckpointEnrollment,
  failureCode,
  npayPaymentStateLabel,
  previewCheckpointEnrollment,
  readinessText,
} from './checkpointEnrollment';

const STATUS_UNREADABLE = '로컬 상태를 확인할 수 없어 재시도를 차단했습니다.';

export function NpayConnectPanel() {
  const desktop = isDesktopShell();
  const [readiness, setReadiness] = useState(desktop ? READINESS_PENDING : READINESS_NO_SHELL);
  const payment = npayPaymentStateLabel();

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    npayConnectReadiness()
      .then((answer) => live && setReadiness(readinessText(answer)))
      .catch(() => live && setReadiness(READINESS_FAILED));
    return () => {
      live = false;
    };
  }, [desktop]);

  return (
    <div className="npay-panel">
      <h4>네이버페이 Connect LAN</h4>
      <div className="npay-box">
        <strong>준비 중 · 연결 및 결제 불가</strong>
        <p data-testid="npay-readiness">{readiness}</p>
        <p>단말 규격과 현장 시험이 확정되기 전까지 연결, 페어링 및 결제를 시작할 수 없습니다.</p>
      </div>
      <div className="npay-box">
        <strong>확인할 사항</strong>
        <ul>
          <li>단말 LAN IP와 연결 정보 확인 필요 (MAC 주소는 IP 주소가 아닙니다).</li>
          <li>통신 규격, 상태값 및 POS 등록 유형 확인 필요.</li>
          <li>현장 시험 일정과 승인이 정해진 후 연결을 검증합니다.</li>
        </ul>
      </div>
      <p className="settings-hint">기존 카드단말 네이버페이 기능과 별개의 준비 화면입니다. 기존 설정은 변경하지 않습니다.</p>
      <CheckpointEnrollmentPanel desktop={desktop} />
      <p>
        결제 상태: {payment.label} <small>{payment.message}</small>
      </p>
    </div>
  );
}

function CheckpointEnrollmentPanel({ desktop }: { desktop: boolean }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<NpayEnrollmentPreview | null>(null);
  const [consent, setConsent] = useState(false);
  const [status, setStatus] = useState<NpayEnrollmentStatus | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [blocked, setBlocked] = useState(false);
  const [statusRead, setStatusRead] = useState(false);
  const shown = useRef(true);
  const inFlight = useRef(false);
  const signOut = useRef<(() => Promise<void>) | null>(null);

  useEffect(() => {
    shown.current = true;
    if (desktop) {
      npayCheckpointEnrollmentStatus()
        .then((answer) => {
          if (!shown.current) return;
          setStatus(answer);
          if (answer.state !== 'blocked') setBlocked(true);
        })
        .catch(() => {
          if (!shown.current) return;
          setBlocked(true);
          setMessage(STATUS_UNREADABLE);
        })
        .finally(() => shown.current && setStatusRead(true));
    }
    return () => {
      shown.current = false;
      const pending = signOut.current;
      signOut.current = null;
      if (pending) void pending();
    };
  }, [desktop]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (inFlight.current || blocked) return;
    inFlight.current = true;
    setBusy(true);
    setMessage(null);
    setConsent(false);
    try {
      let current: NpayEnrollmentStatus;
      try {
        current = await npayCheckpointEnrollmentStatus();
      } catch {
        if (shown.current) {
          setBlocked(true);
          setMessage(STATUS_UNREADABLE);
        }
        return;
      }
      if (!shown.current) return;
      setStatus(current);
      if (current.state !== 'blocked') {
        setBlocked(true);
        return;
      }
      try {
        const result = await previewCheckpointEnrollment({ email, password, reason });
        if (!shown.current) {
          await result.signOut();
          return;
        }
        signOut.current = result.signOut;
        setPreview(result.preview);
      } catch (failure) {
        if (!shown.current) return;
        const code = failureCode(failure);
        if (code.includes('UNCERTAIN')) setBlocked(true);
        setMessage(checkpointErrorText(code));
      }
    } finally {
      inFlight.current = false;
      if (shown.current) {
        setPassword('');
        setBusy(false);
      }
    }
  };

  const confirm = async () => {
    if (!preview || !consent || preview.canSubmit !== true || busy || blocked || inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setBlocked(true);
    setMessage(null);
    try {
      await confirmCheckpointEnrollment(preview);
      if (shown.current) setMessage('요청 결과를 서버에서 확인해야 합니다. 자동 재시도하지 마세요.');
    } catch {
      if (shown.current) setMessage('요청 결과를 확인할 수 없습니다. 서버 대사 전 재시도하지 마세요.');
    } finally {
      const pending = signOut.current;
      signOut.current = null;
      if (pending) await pending();
      inFlight.current = false;
      if (shown.current) {
        setPreview(null);
        setConsent(false);
        setBusy(false);
      }
    }
  };

  const showsForm = desktop && statusRead && status?.state === 'blocked' && !blocked && !preview;
  const formIncomplete = !email.trim() || !password || !reason.trim();

  return (
    <section aria-label="원장 기준점 등록">
      <h4>원장 기준점 등록 (본사 승인)</h4>
      <p>본사 최고관리자가 등록 대상을 확인합니다. 이 화면은 결제를 실행하지 않습니다.</p>
      <p className="settings-warning">
        서버 등록 결과 복구는 아직 준비되지 않았습니다. 기존 시도 ID와 기기 정보를 보존하고 재등록하거나 결제를 재승인하지 마세요.
      </p>
      <p className="settings-hint">
        세션 만료 후 결과가 불확실하면 본사 최고관리자에게 문의하세요. 복구 정책은 사유와 감사 기록, 기기 서명 및 서버 원장 확인을
        요구하며, 검증 전에는 복구할 수 없습니다.
      </p>
      {!desktop && <p>이 환경에서는 등록 미리보기를 사용할 수 없습니다. 등록은 차단되어 있습니다.</p>}
      {desktop && !statusRead && <p>로컬 상태 확인 중…</p>}
      {blocked && (
        <p className="settings-error">
          대사가 필요하거나 상태를 확인할 수 없습니다. 서버 결과 확인 전 재등록하지 마세요. 로컬 상태는 등록 성공의 증거가 아닙니다.
          {status?.operationId ? ` 시도 ID: ${status.operationId}` : ''}
        </p>
      )}
      {message && (
        <p className="settings-message" role="status">
          {message}
        </p>
      )}
      {showsForm && (
        <form className="npay-form" onSubmit={(event) => void submit(event)} autoComplete="off">
          <label>
            본사 관리자 이메일
            <input type="email" required autoComplete="off" value={email} onChange={(event) => setEmail(event.target.value)} />
          </label>
          <label>
            비밀번호
            <input type="password" required autoComplete="off" value={password} onChange={(event) => setPassword(event.target.value)} />
          </label>
          <label>
            승인 사유
            <textarea required autoComplete="off" maxLength={MAX_REASON_LENGTH} value={reason} onChange={(event) => setReason(event.target.value)} />
          </label>
          <button type="submit" className="settings-button settings-primary" disabled={busy || formIncomplete}>
            등록 대상 미리보기
          </button>
        </form>
      )}
      {preview && (
        <div>
          <p>네이티브가 반환한 등록 대상 원본</p>
          <dl className="npay-preview">
            {PREVIEW_FIELDS.map(([key, label]) => (
              <div key={key} style={{ display: 'contents' }}>
                <dt>{label}</dt>
                <dd>{String(preview[key])}</dd>
              </div>
            ))}
          </dl>
          <label className="settings-check">
            <input type="checkbox" checked={consent} onChange={(event) => setConsent(event.target.checked)} />
            <span> 위 등록 대상 전체를 확인하고 명시적으로 동의합니다.</span>
          </label>
          {preview.canSubmit !== true && <p className="settings-error">안전 게이트가 닫혀 있어 등록할 수 없습니다.</p>}
          <button
            type="button"
            className="settings-button settings-primary"
            disabled={!consent || preview.canSubmit !== true || busy || blocked}
            onClick={() => void confirm()}
          >
            확인하고 등록
          </button>
        </div>
      )}
    </section>
  );
}

const PREVIEW_FIELDS: ReadonlyArray<[keyof NpayEnrollmentPreview, string]> = [
  ['previewId', '미리보기 ID'],
  ['operationId', '시도 ID'],
  ['storeId', '매장 ID'],
  ['deviceTokenId', '기기 ID'],
  ['publicKey', '공개키 SEC1 전체'],
  ['seq', '초기 순번'],
  ['previousHead', '이전 head 전체'],
  ['head', '초기 head 전체'],
  ['approvedByAuthId', '관리자 ID'],
  ['reason', '승인 사유'],
  ['requestHash', '요청 해시 전체'],
  ['expiresAt', '만료 시각'],
  ['canSubmit', '제출 가능'],
  ['blockReason', '차단 사유'],
];
