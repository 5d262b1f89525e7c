// The simple-pay flow's terminal, as the running program has it.
import { isDesktopShell } from '../native/bridge';
import { resendLastTransaction } from '../native/terminal';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { preparePaymentModule } from '../payment/paymentModulePreflight';
import { requestCardPayment, requestSimplePayment } from '../payment/terminalPayments';
import type { SimplePayTerminal } from './simplePayFlow';

export const simplePayTerminal: SimplePayTerminal = {
  isDesktopShell,
  preflight: () => preparePaymentModule(),
  requestSimplePayment: (amount, code, identifiers) => requestSimplePayment(amount, code, identifiers),
  requestTapPayment: (amount) => requestCardPayment({ amount, payment_method: 'easy', installment: 0 }),
  resendLastTransaction,
  recordEvidence: (state, amount, result) => recordCheckoutEvent(state, amount, 'easy', result ?? null),
  now: () => Date.now(),
};
