// The split session's journal and terminal, as the running program has them.
import {
  archiveAndClearSplitWal,
  beginSplitWal,
  clearSplitWal,
  finishSplitEffect,
  loadSplitWal,
  startSplitEffect,
  updateSplitWal,
  type SplitRecord,
} from '../journals/splitJournal';
import { isDesktopShell } from '../native/bridge';
import { resendLastTransaction } from '../native/terminal';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { appendEmergencyLog } from '../payment/emergencyRecoveryLog';
import { preparePaymentModule } from '../payment/paymentModulePreflight';
import { requestCardPayment } from '../payment/terminalPayments';
import { cancelAtTerminal } from '../simplePay/approvalCancel';
import { cancelIssuedReceipt, issueCashReceipt } from '../payment/cashReceiptIssue';
import type { SplitCashReceipts, SplitJournal, SplitTerminal } from './splitSession';

/**
 * Hands a split record to headquarters' archive and clears it. When the
 * archive cannot take it, the record goes to the emergency log and is cleared
 * only once that log holds it; otherwise it stays live for the next start.
 */
async function handOver(record: SplitRecord, reason: string): Promise<void> {
  try {
    await archiveAndClearSplitWal(record, reason);
  } catch (failure) {
    console.error('[POS] deferred recovery archive failed', failure);
    const logged = appendEmergencyLog({
      reason,
      detail: record.reason ?? null,
      error: String(failure),
      operationIds: [record.operationId],
      entries: { split: record },
    });
    if (logged) await clearSplitWal(record).catch((clearFailure) => console.warn('[POS] split purchase WAL clear failed', clearFailure));
  }
}

export const splitJournal: SplitJournal = {
  begin: beginSplitWal,
  load: loadSplitWal,
  start: startSplitEffect,
  finish: finishSplitEffect,
  update: updateSplitWal,
  clear: clearSplitWal,
  handOver,
};

export const splitTerminal: SplitTerminal = {
  isDesktopShell,
  preflight: () => preparePaymentModule(),
  requestCardPayment: (amount) => requestCardPayment({ amount, payment_method: 'credit', installment: 0 }),
  resendLastTransaction,
  cancel: (approval) => cancelAtTerminal(approval, '[POS] split payment auto-cancel failed'),
  recordEvidence: (state, amount, method, result) => recordCheckoutEvent(state, amount, method, result ?? null),
  now: () => Date.now(),
};

export const splitCashReceipts: SplitCashReceipts = { issue: issueCashReceipt, cancel: cancelIssuedReceipt };
