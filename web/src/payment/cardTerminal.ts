// The card road's terminal, as the running program has it.
import { clearPurchaseWal, updatePurchaseWal, type PurchaseRecord } from '../journals/purchaseJournal';
import { forgetStrandedApproval, recordStrandedApproval } from '../journals/recoveryArchive';
import { cancelTerminalPayment, resendLastTransaction } from '../native/terminal';
import { retryUntilTrue } from '../rules/waiting';
import type { CardTerminal, DetachedCardDeps, IncompleteApprovalDeps, StaleApprovalDeps } from './cardRequest';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { cancelDetachedApproval } from './detachedApproval';
import { cancelTargetOf, type PaymentRecovery } from './paymentRecovery';
import { preparePaymentModule } from './paymentModulePreflight';
import { requestCardPayment } from './terminalPayments';

/** A time-out of the card road is the dialog's own step, named by the tender; the terminal's answers by its request method. */
const evidenceMethod = (state: string) => (state === 'checkout_io_timeout' || state === 'preparation_timeout' ? 'card' : 'credit');

export const cardTerminal: CardTerminal = {
  preflight: () => preparePaymentModule(),
  requestCard: (amount) => requestCardPayment({ amount, payment_method: 'credit', installment: 0 }),
  resendLastTransaction,
  recordEvidence: (state, amount, result) => recordCheckoutEvent(state, amount, evidenceMethod(state), result ?? null),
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

/**
 * What an approval without all of its identifiers needs: the sale's purchase
 * record, the terminal's cancellation by what the approval has, and the
 * stranded-approval archive with the sale's client order id.
 */
export const incompleteApprovalDeps = (
  record: PurchaseRecord,
  sale: { clientOrderId: string; forgetApproval(): void; undoSideEffects(): Promise<boolean> },
): IncompleteApprovalDeps => {
  let current = record;
  return {
    hold: async (reason) => {
      current = await updatePurchaseWal(current, { state: 'manual_review', reason });
    },
    cancel: async (approval) => {
      let message: string | null = null;
      const cancelled = await retryUntilTrue(
        async () => {
          const answer = await cancelTerminalPayment(approval.approvalNo, approval.transactionId, approval.transactionDate, approval.amount, 'credit');
          message = answer.message ?? null;
          return answer.success === true;
        },
        { onError: (failure) => console.warn('[POS] D4 cancel exception after incomplete terminal response', failure) },
      );
      return { cancelled, message };
    },
    forgetApproval: sale.forgetApproval,
    recordStranded: (approval, detail) => recordStrandedApproval({ ...approval, paymentMethod: 'credit' }, detail, sale.clientOrderId),
    forgetStranded: (approval) => forgetStrandedApproval(approval),
    undoSideEffects: sale.undoSideEffects,
    clearRecord: async () => Boolean(await clearPurchaseWal(current)),
  };
};
