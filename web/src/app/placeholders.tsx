// Stand-ins for the areas of the interface that are not built yet. The route
// table needs a target for each path, and the main layout shows what the order
// queue and the staff calls report; each
// stand-in goes when its area lands.
import { useState } from 'react';
import type { OrderNotification } from '../alerts/orderNotifications';
import type { PendingStaffCall } from '../alerts/staffCalls';
import { useAuth } from '../auth/AuthProvider';
import { BusinessToggles } from '../business/BusinessToggles';
import { SettingsDayClosing } from '../business/SettingsDayClosing';
import type { RefundRecoveryNotice } from '../refunds/notices';
import { DualScreenButton } from '../customerDisplay/DualScreenButton';
import { isManagerRole } from '../auth/staff';
import { RefundDialog } from '../refunds/RefundDialog';
import { PrepaidHistoryDialog } from '../prepaid/PrepaidHistoryDialog';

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
// display's switch, the business switches (opening and closing the day), the
// settings dialog's day-closing section until that dialog exists, and the
// entry of the refund dialog.
export function SalesPage() {
  const { staff } = useAuth();
  const [refunding, setRefunding] = useState(false);
  const [prepaidHistory, setPrepaidHistory] = useState(false);
  const mayRefund = staff !== null && (isManagerRole(staff.role) || staff.permissions.includes('refund'));
  return (
    <>
      <Pending title="매출 관리" />
      <BusinessToggles actingStaffId={staff?.id} />
      <SettingsDayClosing />
      <div style={{ padding: '0 32px', display: 'flex', gap: 8 }}>
        <DualScreenButton />
        {mayRefund && <button onClick={() => setRefunding(true)}>환불 처리</button>}
        <button onClick={() => setPrepaidHistory(true)}>매장 선결제 내역</button>
      </div>
      {refunding && <RefundDialog onClose={() => setRefunding(false)} />}
      {prepaidHistory && <PrepaidHistoryDialog onClose={() => setPrepaidHistory(false)} />}
    </>
  );
}
