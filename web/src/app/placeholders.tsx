// Stand-ins for the areas of the interface that are not built yet. The route
// table needs a target for each path, and the main layout shows what the order
// queue and the staff calls report; each
// stand-in goes when its area lands.
import type { OrderNotification } from '../alerts/orderNotifications';
import type { PendingStaffCall } from '../alerts/staffCalls';
import type { RefundRecoveryNotice } from '../refunds/notices';

/** What the main layout shows of the order queue. */
export interface LayoutOrderQueue {
  orders: Array<{ status: string }>;
  newOrderNotifications: OrderNotification[];
  overflowNewOrderCount: number;
  dismissNewOrderNotification(id: string): void;
  initializeNotificationAudio(): unknown;
  operatorReauthRequired: boolean;
  refundRecoveryNotice: RefundRecoveryNotice | null;
  dismissRefundRecoveryNotice(): void;
}

export interface LayoutStaffCalls {
  pendingCalls: PendingStaffCall[];
  acknowledge(callId: string): unknown;
}
