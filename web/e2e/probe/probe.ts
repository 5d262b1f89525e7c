// The interface's own modules, reachable from a browser test as
// `window.probe`, for roads that no screen walks yet.
import { flushCheckoutEvidence } from '../../src/payment/checkoutEvidenceJournal';
import { readOrphanApproval } from '../../src/payment/detachedApproval';
import { requestCardPayment, requestSimplePayment } from '../../src/payment/terminalPayments';
import { sendCustomerDisplayMessage } from '../../src/customerDisplay/feed';
import { supabase } from '../../src/db/client';

const probe = { requestCardPayment, requestSimplePayment, flushCheckoutEvidence, readOrphanApproval, sendCustomerDisplayMessage, supabase };

(window as unknown as { probe: typeof probe }).probe = probe;
