// The business switch (opens or closes the day) and the app-order switch.
import { useState } from 'react';
import { AppOrderToggleDialog } from './AppOrderToggleDialog';
import { BusinessClosingDialog } from './BusinessClosingDialog';
import { BusinessOpenDialog } from './BusinessOpenDialog';
import { useBusiness } from './BusinessProvider';
import './business.css';

export function BusinessToggles({ actingStaffId }: { actingStaffId: string | undefined }) {
  const business = useBusiness();
  const [dialog, setDialog] = useState<'open' | 'close' | 'app' | null>(null);
  const open = business.status === 'open';
  const appUsable = open && !business.isStatusLoading;
  return (
    <div className="business-toggles">
      <button
        type="button"
        role="switch"
        aria-checked={open}
        className={`business-switch${open ? ' business-switch-on' : ''}`}
        onClick={() => !business.isStatusLoading && setDialog(open ? 'close' : 'open')}
      >
        {open ? '영업중' : '영업종료'}
      </button>
      <button
        type="button"
        role="switch"
        aria-checked={business.acceptsAppOrders}
        disabled={!appUsable}
        className={`business-switch${business.acceptsAppOrders ? ' business-switch-on' : ''}`}
        onClick={() => setDialog('app')}
      >
        {business.acceptsAppOrders ? '앱주문 받는중' : '앱주문 차단'}
      </button>
      {!open && <small className="business-hint">영업 시작 후에 설정할 수 있습니다</small>}
      {dialog === 'open' && <BusinessOpenDialog onOpen={(cash) => business.openBusiness(cash, actingStaffId)} onDismiss={() => setDialog(null)} />}
      {dialog === 'close' && (
        <BusinessClosingDialog
          summary={business.todaySummary}
          onClose={(counted) => business.closeBusiness(actingStaffId, counted)}
          onDismiss={() => setDialog(null)}
        />
      )}
      {dialog === 'app' && (
        <AppOrderToggleDialog
          accepting={business.acceptsAppOrders}
          onConfirm={() => business.toggleAcceptsAppOrders(!business.acceptsAppOrders)}
          onDismiss={() => setDialog(null)}
        />
      )}
    </div>
  );
}
