// The card road's terminal, as the running program has it.
import { clearPurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { recordStrandedApproval } from '../journals/recoveryArchive';
import { resendLastTransaction } from '../native/terminal';
import type { CardTerminal, DetachedCardDeps } from './cardRequest';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { cancelDetachedApproval } from './detachedApproval';
import { cancelTargetOf } from './paymentRecovery';
import { preparePaymentModule } from './paymentModulePreflight';
import { requestCardPayment } from './terminalPayments';

export const cardTerminal: CardTerminal = {
  preflight: () => preparePaymentModule(),
  requestCard: (amount) => requestCardPayment({ amount, payment_method: 'credit', installment: 0 }),
  resendLastTransaction,
  recordEvidence: (state, amount, result) => recordCheckoutEvent(state, amount, 'credit', result ?? null),
  now: () => Date.now(),
};

/** What a card answer that came back for a sale that is over needs, for the sale's purchase record. */
export const detachedCardDeps = (record: PurchaseRecord, amount: number): DetachedCardDeps => ({
  cancel: (approval) => cancelDetachedApproval(approval),
  recordStranded: async (result) => {
    const target = cancelTargetOf(result, amount, 'credit');
    if (target) await recordStrandedApproval(target, 'STALE:POS_SESSION_SUPERSEDED');
  },
  clearRecord: () => clearPurchaseWal(record),
  recordEvidence: cardTerminal.recordEvidence,
});
