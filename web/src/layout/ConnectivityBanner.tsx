// One status line under the header: shown while the POS works without the
// database or orders wait in the offline queue; hidden while all is normal.
import { useEffect, useState } from 'react';
import { useConnectivity } from '../connectivity/ConnectivityProvider';
import type { ConnectivityState } from '../connectivity/monitor';
import { OFFLINE_QUEUE_CHANGED_EVENT, type OfflineQueueCounts } from '../offline/offlineOrderQueue';

export { OFFLINE_QUEUE_CHANGED_EVENT };

/** The banner's text, or null when it is hidden. */
export function connectivityBannerText(state: ConnectivityState, forcedOffline: boolean, counts: OfflineQueueCounts): string | null {
  if (state === 'online' && !forcedOffline && counts.pending === 0 && counts.review === 0) return null;
  const status = forcedOffline
    ? '관리자 강제 OFFLINE — 자동 서버 전송 중지'
    : state === 'offline'
      ? '서버 연결 일시 불통 — 회원·쿠폰 기능 제한'
      : '서버 연결 복구 — 저장 주문 전송 중';
  const pending = counts.pending > 0 ? ` · 안전 저장 주문 ${counts.pending}건` : '';
  const review = counts.review > 0 ? ` · 결제 대조 필요 ${counts.review}건` : '';
  return `⚠ ${status}${pending}${review}`;
}

export function ConnectivityBanner({ readCounts }: { readCounts(): OfflineQueueCounts }) {
  const { state, isForcedOffline } = useConnectivity();
  const [counts, setCounts] = useState(readCounts);

  useEffect(() => {
    const reread = () => setCounts(readCounts());
    reread();
    window.addEventListener(OFFLINE_QUEUE_CHANGED_EVENT, reread);
    window.addEventListener('storage', reread);
    return () => {
      window.removeEventListener(OFFLINE_QUEUE_CHANGED_EVENT, reread);
      window.removeEventListener('storage', reread);
    };
  }, [readCounts]);

  const text = connectivityBannerText(state, isForcedOffline, counts);
  if (text === null) return null;
  return (
    <div className={`layout-banner${state === 'offline' || isForcedOffline ? ' layout-banner-offline' : ''}`} role="status" aria-live="polite">
      {text}
    </div>
  );
}
