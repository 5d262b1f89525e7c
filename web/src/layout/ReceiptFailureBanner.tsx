// The last receipt that did not print and the last drawer that did not open,
// in the failure colour, until closed.
import { dismissReceiptFailure, useReceiptFailure } from '../printing/receiptFailures';

export function ReceiptFailureBanner() {
  const failure = useReceiptFailure();
  if (!failure) return null;
  return (
    <div className="layout-print-failure" role="alert">
      <span>
        {[failure.receipt, failure.drawer].filter(Boolean).map((line) => (
          <span key={line} className="layout-print-failure-line">
            {line}
          </span>
        ))}
      </span>
      <button type="button" onClick={dismissReceiptFailure}>
        닫기
      </button>
    </div>
  );
}
