// The last receipt that did not print, in the failure colour, until closed.
import { dismissReceiptFailure, useReceiptFailure } from '../printing/receiptFailures';

export function ReceiptFailureBanner() {
  const failure = useReceiptFailure();
  if (!failure) return null;
  return (
    <div className="layout-print-failure" role="alert">
      <span>{failure.text}</span>
      <button type="button" onClick={dismissReceiptFailure}>
        닫기
      </button>
    </div>
  );
}
