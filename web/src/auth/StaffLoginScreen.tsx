// The staff login screen (route "/"): the store's banners beside the staff
// cards, then the PIN pad of the chosen member.
import { useEffect, useRef, useState } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router';
import { unlockNotificationAudio } from '../alerts/audioOutput';
import { EstimateNote, expectedCashText, FiguresOrPending, type FiguresState } from '../business/DayFigures';
import {
  expectedDrawerAmount,
  readStaffSwitchSettlement,
  STAFF_SWITCH_SETTLEMENT_KEY,
  type StaffSwitchSettlement,
} from '../business/staffSwitch';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { useAppVersion } from '../native/appInfo';
import { useDisplayBannerFeed } from '../rules/displayBannerFeed';
import { kstClock, kstLongDate } from '../rules/kstDates';
import { formatWon } from '../rules/money';
import { isPlainObject } from '../rules/values';
import { sleep } from '../rules/waiting';
import { Keypad, PinDots } from '../ui/Keypad';
import { useAuth } from './AuthProvider';
import type { LoginFailureReason } from './login';
import { DEFAULT_AVATAR, staffRoleLabel, type Staff } from './staff';
import './auth.css';

export const BANNER_ADVANCE_MS = 6_000;
const DATE_REFRESH_MS = 60_000;
const PIN_VIEW_IN_MS = 50;
const PIN_VIEW_OUT_MS = 200;
const LOGIN_DELAY_MS = 200;
const PIN_CLEAR_AFTER_ERROR_MS = 600;

export const LOGIN_REASON_TEXTS: Record<LoginFailureReason, string> = {
  INVALID_PIN: 'PIN 번호가 일치하지 않습니다',
  ACCOUNT_INACTIVE: '비활성화된 직원 계정입니다',
  LOCKED: '로그인 시도가 잠겼습니다. 5분 후 다시 시도해주세요',
  OFFLINE_AUTH_UNAVAILABLE: '오프라인에서 확인할 수 없는 PIN입니다. 온라인 모드로 전환해주세요',
  SERVICE_UNAVAILABLE: '로그인 서버에 연결할 수 없습니다. 잠시 후 다시 시도해주세요',
};

export function StaffLoginScreen() {
  const auth = useAuth();
  const location = useLocation();
  const settlement = readStaffSwitchSettlement(
    isPlainObject(location.state) ? location.state[STAFF_SWITCH_SETTLEMENT_KEY] : undefined,
  );
  if (auth.staff) return <Navigate to="/sales" replace />;
  return (
    <div className="login-screen">
      <BannerPanel storeId={auth.storeId || null} storeName={auth.storeName} storeAddress={auth.storeAddress} />
      <LoginPanel settlement={settlement} />
    </div>
  );
}

function BannerPanel({ storeId, storeName, storeAddress }: { storeId: string | null; storeName: string; storeAddress: string }) {
  const { state, isForcedOffline } = useConnectivity();
  const version = useAppVersion();
  const feed = useDisplayBannerFeed(['pos_media'], storeId, supabase);
  const [index, setIndex] = useState(0);
  const [today, setToday] = useState(() => kstLongDate());
  const count = feed.banners.length;

  useEffect(() => {
    const timer = setInterval(() => setToday(kstLongDate()), DATE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    setIndex(0);
    if (count < 2) return;
    const timer = setInterval(() => setIndex((current) => (current + 1) % count), BANNER_ADVANCE_MS);
    return () => clearInterval(timer);
  }, [count]);

  const banner = count > 0 ? feed.banners[index % count] : undefined;
  const next = count > 1 ? feed.banners[(index + 1) % count] : undefined;
  useEffect(() => {
    if (next?.mediaType === 'image') new Image().src = next.mediaUrl;
  }, [next]);

  return (
    <aside className="login-banner">
      {banner?.mediaType === 'video' && (
        <video key={banner.id} className="login-banner-media" src={banner.mediaUrl} muted loop autoPlay playsInline />
      )}
      {banner?.mediaType === 'image' && (
        <img
          key={banner.id}
          className="login-banner-media"
          src={banner.mediaUrl}
          alt={banner.title}
          // A picture that cannot be loaded leaves the plain gradient, not a broken frame.
          onError={(event) => (event.currentTarget.style.visibility = 'hidden')}
        />
      )}
      <div className="login-banner-shade" />
      <div className="login-banner-text">
        <div className="login-brand">☕ Mirelund</div>
        <div className="login-store-name">{storeName}</div>
        <div className="login-date">{today}</div>
        <div className="login-address">{storeAddress}</div>
        <div className="login-status">
          <span>● {isForcedOffline ? '강제 오프라인' : state === 'online' ? 'Online' : 'Offline'}</span>
          <span>POS v{version}</span>
          {feed.error !== null && <span>배너 동기화 오류</span>}
        </div>
      </div>
    </aside>
  );
}

function LoginPanel({ settlement }: { settlement: StaffSwitchSettlement | null }) {
  const { staffList, staffLoading, refreshStaffList } = useAuth();
  const [chosen, setChosen] = useState<Staff | null>(null);
  const [pinShown, setPinShown] = useState(false);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (ms: number, run: () => void) => {
    timers.current.push(setTimeout(run, ms));
  };

  const choose = (member: Staff) => {
    setChosen(member);
    later(PIN_VIEW_IN_MS, () => setPinShown(true));
  };
  const back = () => {
    setPinShown(false);
    later(PIN_VIEW_OUT_MS, () => setChosen(null));
  };

  return (
    <main className="login-panel">
      {chosen ? (
        <PinView key={chosen.id} member={chosen} shown={pinShown} onBack={back} />
      ) : (
        <div className="login-staff-view">
          <div className="login-staff-head">
            <h1>직원을 선택해주세요</h1>
            <button type="button" className="login-refresh" disabled={staffLoading} onClick={() => void refreshStaffList()}>
              {staffLoading ? '새로고침 중...' : '직원 목록 새로고침'}
            </button>
          </div>
          <p className="login-note">직원 등록/PIN 변경은 Admin 시스템에서 관리합니다.</p>
          {staffLoading ? (
            <div className="login-loading" role="status">
              <span className="login-spinner" />
              직원 목록 로딩 중...
            </div>
          ) : staffList.length === 0 ? (
            <p className="login-empty">등록된 직원이 없습니다. Admin 시스템에서 직원을 등록해주세요.</p>
          ) : (
            <div className="login-staff-grid">
              {staffList.map((member) => (
                <button key={member.id} type="button" className="login-staff-card" onClick={() => choose(member)}>
                  <span className="login-staff-avatar">{member.avatar || DEFAULT_AVATAR}</span>
                  <span className="login-staff-name">{member.name}</span>
                  <span className="login-staff-role">{staffRoleLabel(member.role)}</span>
                </button>
              ))}
            </div>
          )}
          {settlement && <SettlementPanel settlement={settlement} />}
          <div className="login-guide">
            <strong>먼저 직원 로그인이 필요합니다.</strong>
            <span>직원 선택 → PIN 입력 → 상단 매출/관리 → 영업 시작</span>
          </div>
        </div>
      )}
    </main>
  );
}

function SettlementPanel({ settlement }: { settlement: StaffSwitchSettlement }) {
  // Figures that had not been read when the staff switched are not shown.
  const figures: FiguresState = settlement.figuresRead
    ? { state: 'read' }
    : settlement.figuresError
      ? { state: 'failed', error: settlement.figuresError }
      : { state: 'loading' };
  const expected = expectedDrawerAmount(settlement);
  return (
    <section className="login-settlement" aria-label="중간 시재 현황">
      <div className="login-settlement-head">
        <h2>중간 시재 현황</h2>
        <span className={`login-settlement-badge login-settlement-${settlement.status}`}>
          {settlement.status === 'open' ? '영업 중' : '영업 종료'}
        </span>
      </div>
      <p className="login-settlement-time">{kstClock(Date.parse(settlement.capturedAt))} 기준 · 직원 전환 전 저장값</p>
      <FiguresOrPending figures={figures}>
        <dl className="login-settlement-figures">
          <div>
            <dt>시작 시재</dt>
            <dd>{formatWon(settlement.openingCash)}</dd>
          </div>
          <div>
            <dt>현금 순매출</dt>
            <dd>{formatWon(settlement.cashSales)}</dd>
          </div>
          <div>
            <dt>현재 예상 시재</dt>
            <dd>{expectedCashText(expected)}</dd>
          </div>
        </dl>
        {expected.estimated ? (
          <>
            <p className="login-settlement-note">
              예상 시재는 시작 시재와 환불이 반영된 현금 순매출의 합계입니다. 실제 서랍 금액은 권종별 실사와 다를 수 있습니다.
            </p>
            <EstimateNote expected={expected} />
          </>
        ) : (
          <p className="login-settlement-note">
            예상 시재는 마감과 같이 계산한 금전함 시재입니다(시작 시재, 현금 매출, 오늘 내어 준 현금 환불, 현금 선불 충전). 실제 서랍 금액은
            권종별 실사와 다를 수 있습니다.
          </p>
        )}
      </FiguresOrPending>
    </section>
  );
}

function PinView({ member, shown, onBack }: { member: Staff; shown: boolean; onBack(): void }) {
  const { login } = useAuth();
  const { isForcedOffline, setForceOffline } = useConnectivity();
  const navigate = useNavigate();
  const [pin, setPin] = useState('');
  const [failure, setFailure] = useState<LoginFailureReason | null>(null);
  const busy = useRef(false);
  const pinRef = useRef('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const updatePin = (next: string) => {
    pinRef.current = next;
    setPin(next);
  };

  const submit = async (full: string) => {
    busy.current = true;
    void unlockNotificationAudio();
    await sleep(LOGIN_DELAY_MS);
    const result = await login(member.id, full);
    if (!mounted.current) return;
    if (result.success) {
      navigate('/sales');
      return;
    }
    setFailure(result.reason);
    await sleep(PIN_CLEAR_AFTER_ERROR_MS);
    if (!mounted.current) return;
    updatePin('');
    busy.current = false;
  };

  const press = (digit: string) => {
    if (busy.current || pinRef.current.length >= 4) return;
    setFailure(null);
    const next = pinRef.current + digit;
    updatePin(next);
    if (next.length === 4) void submit(next);
  };
  const erase = () => {
    if (busy.current) return;
    setFailure(null);
    updatePin(pinRef.current.slice(0, -1));
  };
  const goOnline = () => {
    setForceOffline(false);
    setFailure(null);
    updatePin('');
  };

  return (
    <div className={`login-pin-view${shown ? ' login-pin-view-shown' : ''}`}>
      <button type="button" className="login-back" onClick={onBack}>
        ← 뒤로가기
      </button>
      <div className="auth-avatar">{member.avatar || DEFAULT_AVATAR}</div>
      <div className="auth-member-name">{member.name}</div>
      <p className="auth-prompt">PIN 번호를 입력하세요</p>
      <PinDots filled={pin.length} error={failure !== null} />
      {/* The error's space is kept whether or not it shows: the tap that
          clears it must not move the keys under the next finger. */}
      <div className={`login-error-space${isForcedOffline ? ' login-error-space-with-action' : ''}`}>
        {failure !== null && (
          <div className="login-error" role="alert">
            <p>{LOGIN_REASON_TEXTS[failure]}</p>
            {isForcedOffline && failure === 'OFFLINE_AUTH_UNAVAILABLE' && (
              <button type="button" className="login-go-online" onClick={goOnline}>
                온라인 모드로 전환
              </button>
            )}
          </div>
        )}
      </div>
      <Keypad
        onDigit={press}
        left={{ label: '취소', onPress: onBack }}
        right={{ label: '⌫', title: '지우기', onPress: erase }}
      />
    </div>
  );
}
