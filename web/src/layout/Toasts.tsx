// The toast stack over the right edge: staff calls first, then the count of
// new orders pushed out of the list, then the new-order notifications.
import { useEffect, useRef } from 'react';
import {
  CHANNEL_BADGES,
  notificationItemsSummary,
  NOTIFICATION_TOAST_MS,
  type OrderNotification,
} from '../alerts/orderNotifications';
import { staffCallAgeText, type PendingStaffCall } from '../alerts/staffCalls';

export function ToastStack({
  calls,
  now,
  onAcknowledge,
  overflowCount,
  notifications,
  onDismiss,
}: {
  calls: readonly PendingStaffCall[];
  now: number;
  onAcknowledge(callId: string): void;
  overflowCount: number;
  notifications: readonly OrderNotification[];
  onDismiss(id: string): void;
}) {
  return (
    <div className="layout-toasts">
      {calls.map((call) => (
        <div key={call.id} className="layout-toast layout-toast-call" role="alert">
          <div className="layout-toast-badge">🛎️ 키오스크 직원 호출</div>
          <div className="layout-toast-age">{staffCallAgeText(call.createdAt, now)}</div>
          <div className="layout-toast-title">고객이 직원을 호출했습니다</div>
          <button type="button" className="layout-toast-ack" onClick={() => onAcknowledge(call.id)}>
            확인
          </button>
        </div>
      ))}
      {overflowCount > 0 && <div className="layout-toast layout-toast-overflow">외 {overflowCount}건 더 있음</div>}
      {notifications.map((notification) => (
        <NotificationToast key={notification.id} notification={notification} onDismiss={onDismiss} />
      ))}
    </div>
  );
}

function NotificationToast({ notification, onDismiss }: { notification: OrderNotification; onDismiss(id: string): void }) {
  const cancellation = notification.kind === 'cancellation';
  const { id } = notification;
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  // A cancellation stays until somebody has seen it; everything else goes by itself.
  useEffect(() => {
    if (cancellation) return;
    const timer = setTimeout(() => dismiss.current(id), NOTIFICATION_TOAST_MS);
    return () => clearTimeout(timer);
  }, [cancellation, id]);
  const badge = CHANNEL_BADGES[notification.channel];
  return (
    <button
      type="button"
      className={`layout-toast layout-toast-order${cancellation ? ' layout-toast-cancel' : ''}`}
      onClick={() => onDismiss(id)}
    >
      <span className="layout-toast-head">
        <span className="layout-toast-badge">
          {badge.icon} {badge.name}
        </span>
        <span className="layout-toast-close">닫기</span>
      </span>
      <span className="layout-toast-number">{cancellation ? `[취소] ${notification.orderId}` : notification.orderId}</span>
      {cancellation && <span className="layout-toast-line">제조를 중단하고 이미 출력된 주문서를 확인해 주세요.</span>}
      <span className="layout-toast-items">{notificationItemsSummary(notification.items)}</span>
    </button>
  );
}
