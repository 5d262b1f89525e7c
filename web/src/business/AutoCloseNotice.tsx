// The notice after the server closed a silent day, with the offer to reopen it.
import { useState } from 'react';
import { BusinessOpenDialog } from './BusinessOpenDialog';
import { useBusiness } from './BusinessProvider';
import './business.css';

export function AutoCloseNotice({ staffId }: { staffId: string | undefined }) {
  const business = useBusiness();
  const [opening, setOpening] = useState(false);
  return (
    <>
      {business.shouldShowAutoCloseNotice && (
        <div className="business-auto-close" role="alert">
          <span>⚠️</span>
          <strong>시스템이 자동 마감했습니다</strong>
          <span>POS 연결이 끊겨 매장이 자동으로 영업 종료 처리됐습니다. 영업을 다시 시작하시겠습니까?</span>
          <button type="button" onClick={() => setOpening(true)}>
            영업 재개
          </button>
          <button type="button" onClick={business.dismissAutoCloseNotice}>
            닫기
          </button>
        </div>
      )}
      {/* The dialog stays open when the notice goes away with the reopened day. */}
      {opening && <BusinessOpenDialog onOpen={(cash) => business.openBusiness(cash, staffId)} onDismiss={() => setOpening(false)} />}
    </>
  );
}
