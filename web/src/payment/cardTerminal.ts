// The card road's terminal, as the running program has it.
import { resendLastTransaction } from '../native/terminal';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import type { CardTerminal } from './cardRequest';
import { preparePaymentModule } from './paymentModulePreflight';
import { requestCardPayment } from './terminalPayments';

export const cardTerminal: CardTerminal = {
  preflight: () => preparePaymentModule(),
  requestCard: (amount) => requestCardPayment({ amount, payment_method: 'credit', installment: 0 }),
  resendLastTransaction,
  recordEvidence: (state, amount, result) => recordCheckoutEvent(state, amount, 'credit', result ?? null),
  now: () => Date.now(),
};
