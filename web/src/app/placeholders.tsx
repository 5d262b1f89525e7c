// Stand-ins for the areas of the interface that are not built yet. The route
// table needs a target for each path, and the main layout shows what the order
// queue and the staff calls report; each
// stand-in goes when its area lands.
import type { OrderNotification } from '../alerts/orderNotifications';
import type { PendingStaffCall } from '../alerts/staffCalls';
import { useAuth } from '../auth/AuthProvider';
import { BusinessToggles } from '../business/BusinessToggles';
import { SettingsDayClosing } from '../business/SettingsDayClosing';
import type { RefundRecoveryNotice } from '../refunds/notices';
import { DualScreenButton } from '../customerDisplay/DualScreenButton';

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

function Pending({ title }: { title: string }) {
  return (
    <main data-placeholder={title} style={{ padding: 32 }}>
      <h1>{title}</h1>
    </main>
  );
}

// The sales page's own header comes with its area; until then it carries the
// display's switch, the business switches (opening and closing the day) and
// the settings dialog's day-closing section until that dialog exists.
export function SalesPage() {
  const { staff } = useAuth();
  return (
    <>
      <Pending title="매출 관리" />
      <BusinessToggles actingStaffId={staff?.id} />
      <SettingsDayClosing />
      <div style={{ padding: '0 32px' }}>
        <DualScreenButton />
      </div>
    </>
  );
}
