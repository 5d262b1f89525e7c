// The general settings: order alert sounds, the kiosk waiting time, the entry
// to the sales aggregate, the day closing, and the store link.
import { useState } from 'react';
import { playOrderSound, readAppOrderSoundSettings, readVolume, saveAppOrderSoundSettings, setVolume } from '../alerts/orderSounds';
import { useSoundSwitch } from '../alerts/soundSwitch';
import { SettingsDayClosing } from '../business/SettingsDayClosing';
import { KioskWaitSection } from './KioskWaitSection';
import type { KioskWaitSetting } from './kioskWait';

const REPEAT_COUNTS = [1, 2, 3, 4, 5, 6, 8, 10];
const REPEAT_INTERVALS = [2, 3, 5, 10, 15, 20, 30];
export const DISCONNECT_QUESTION = '연결을 해제하면 토큰을 다시 입력해야 합니다. 계속하시겠습니까?';

export interface StoreLink {
  storeName: string | null;
  disconnect(): void;
}

export function GeneralTab(props: { kioskWait: KioskWaitSetting; store: StoreLink; onSalesAggregate(): void }) {
  const [soundOn, flipSound] = useSoundSwitch();
  const [volume, setShownVolume] = useState(() => Math.round(readVolume() * 100));
  const [appOrder, setAppOrder] = useState(readAppOrderSoundSettings);

  const changeVolume = (percent: number) => setShownVolume(Math.round(setVolume(percent / 100) * 100));
  const changeAppOrder = (change: Partial<typeof appOrder>) => setAppOrder(saveAppOrderSoundSettings({ ...appOrder, ...change }));
  const linked = props.store.storeName !== null;

  return (
    <div>
      <section aria-label="알림 설정">
        <h4>알림 설정</h4>
        <label className="settings-check">
          <input type="checkbox" role="switch" checked={soundOn} onChange={flipSound} />
          <span>주문 알림음</span>
          <small>새 주문 시 알림음 재생</small>
        </label>
        <div className="settings-field">
          <span>알림음 볼륨</span>
          <strong>{volume}</strong>
          <span>% · 앱 주문 알림 + 키오스크/테이블 알림에 공통 적용</span>
        </div>
        <div className="settings-field">
          <input
            type="range"
            aria-label="알림음 볼륨"
            min={0}
            max={100}
            step={5}
            value={volume}
            onChange={(event) => changeVolume(Number(event.target.value))}
          />
          <button
            type="button"
            className="settings-button"
            title="현재 볼륨으로 미렐룬드 주문 알림음 재생"
            onClick={() => void playOrderSound({ preset: 'voice', volume: volume / 100, ignoreSwitch: true })}
          >
            ▶ 샘플 재생
          </button>
        </div>
      </section>

      <section aria-label="앱오더 반복 알림">
        <h4>앱오더 반복 알림</h4>
        <p className="settings-hint">새 앱 주문을 접수하거나 거절할 때까지 설정한 횟수만큼 반복합니다.</p>
        <div className="settings-field">
          <label>
            알림음{' '}
            <select value={appOrder.preset} onChange={(event) => changeAppOrder({ preset: event.target.value === 'chime' ? 'chime' : 'voice' })}>
              <option value="voice">미렐룬드 음성</option>
              <option value="chime">기본 차임</option>
            </select>
          </label>
          <label>
            반복 횟수{' '}
            <select value={appOrder.repeatCount} onChange={(event) => changeAppOrder({ repeatCount: Number(event.target.value) })}>
              {REPEAT_COUNTS.map((count) => (
                <option key={count} value={count}>
                  {count}회
                </option>
              ))}
            </select>
          </label>
          <label>
            간격{' '}
            <select
              value={appOrder.repeatIntervalSeconds}
              onChange={(event) => changeAppOrder({ repeatIntervalSeconds: Number(event.target.value) })}
            >
              {REPEAT_INTERVALS.map((seconds) => (
                <option key={seconds} value={seconds}>
                  {seconds}초
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className="settings-button"
            onClick={() => void playOrderSound({ preset: appOrder.preset, volume: volume / 100, ignoreSwitch: true })}
          >
            선택 알림음 미리듣기
          </button>
        </div>
      </section>

      <KioskWaitSection setting={props.kioskWait} />

      <section aria-label="매출 집계">
        <h4>매출 집계</h4>
        <button type="button" className="settings-button" onClick={props.onSalesAggregate}>
          일매출 / 시간대별 / 품목별 집계
        </button>
        <p className="settings-hint">오늘 매출 현황을 상세하게 확인합니다</p>
      </section>

      <SettingsDayClosing />

      <section aria-label="매장 연결 정보">
        <h4>매장 연결 정보</h4>
        <div className="settings-store">
          <span>연결 매장명:</span>
          <strong>{props.store.storeName ?? '미연결'}</strong>
          <span>{linked ? '연결됨' : '미연결'}</span>
        </div>
        <button
          type="button"
          className="settings-button"
          disabled={!linked}
          onClick={() => {
            if (window.confirm(DISCONNECT_QUESTION)) props.store.disconnect();
          }}
        >
          연결 해제
        </button>
      </section>
    </div>
  );
}
