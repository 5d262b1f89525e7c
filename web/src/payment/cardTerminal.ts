// The card road's terminal, as the running program has it.
import { clearPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { forgetStrandedApproval, recordStrandedApproval } from '../journals/recoveryArchive';
import { cancelTerminalPayment, resendLastTransaction } from '../native/terminal';
import { retryUntilTrue } from '../rules/waiting';
import type { CardTerminal, DetachedCardDeps, StaleApprovalDeps } from './cardRequest';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { cancelDetachedApproval } from './detachedApproval';
import { cancelTargetOf, type PaymentRecovery } from './paymentRecovery';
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

/** What an approval recorded for a payment the dialog no longer waits for needs, for the sale's purchase record. */
export const staleApprovalDeps = (record: PurchaseRecord, recovery: PaymentRecovery): StaleApprovalDeps => {
  let current = record;
  return {
    isSettled: (target) => recovery.isApprovalSettled(target),
    hold: async (reason) => {
      current = await updatePurchaseWal(current, { state: 'manual_review', reason });
    },
    cancel: (target) =>
      retryUntilTrue(
        async () =>
          (await cancelTerminalPayment(target.approvalNo, target.transactionId, target.transactionDate, target.amount, 'credit')).success === true,
      ),
    markSettled: (target) => recovery.markApprovalSettled(target),
    recordStranded: (target, detail) => recordStrandedApproval(target, detail),
    forgetStranded: (target) => forgetStrandedApproval(target),
    clearRecord: async () => Boolean(await clearPurchaseWal(current)),
    enterAutoRecovery: (reason) => recovery.enterAutoRecovery(reason),
  };
};
