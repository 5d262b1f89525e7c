// New-order notifications as the main layout shows them in its toast stack.

export type OrderChannel = 'app' | 'kiosk' | 'pos' | 'table';

export interface NotificationItem {
  name: string;
  qty: number;
  options: unknown;
}

export interface OrderNotification {
  id: string;
  /** The display number of the order. */
  orderId: string;
  channel: OrderChannel;
  items: NotificationItem[];
  createdAt: number;
  kind?: 'cancellation';
}

export const NOTIFICATION_TOAST_MS = 5_000;

export const CHANNEL_BADGES: Record<OrderChannel, { icon: string; name: string }> = {
  app: { icon: '📱', name: '앱' },
  kiosk: { icon: '🖥', name: '키오스크' },
  pos: { icon: '💳', name: 'POS' },
  table: { icon: '🍽', name: '웹 주문' },
};

/** "아메리카노 2개", "아메리카노 2개 외 3건", or "주문 항목 없음". */
export function notificationItemsSummary(items: readonly NotificationItem[]): string {
  const [first, ...others] = items;
  if (!first) return '주문 항목 없음';
  // A notice (a kitchen ticket that did not print) is one line without a quantity.
  if (others.length === 0) return first.qty > 0 ? `${first.name} ${first.qty}개` : first.name;
  return `${first.name} ${first.qty}개 외 ${others.length}건`;
}
