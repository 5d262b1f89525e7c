// The interface's own modules, reachable from a browser test as
// `window.probe`, for roads that no screen walks yet.
import { flushCheckoutEvidence } from '../../src/payment/checkoutEvidenceJournal';
import { readOrphanApproval } from '../../src/payment/detachedApproval';
import { requestCardPayment, requestSimplePayment } from '../../src/payment/terminalPayments';
import { learnPagerNumber } from '../../src/orders/pagerRegistry';
import { enqueueKitchenTicket, enqueueReceipt } from '../../src/printing/printQueue';

const probe = {
  requestCardPayment,
  requestSimplePayment,
  flushCheckoutEvidence,
  readOrphanApproval,
  enqueueKitchenTicket,
  enqueueReceipt,
  learnPagerNumber,
};

(window as unknown as { probe: typeof probe }).probe = probe;
