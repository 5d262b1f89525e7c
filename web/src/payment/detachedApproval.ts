// Approvals that came back when no sale was waiting for them any more (a
// checkout past its time limit, a payment dialog that was closed). Each is
// cancelled at the terminal once; when that cannot be done or fails, the
// approval is remembered as the orphan approval for 10 minutes, so that the
// next payment of the same amount looks the terminal's last transaction up
// and adopts it instead of charging the customer again.
import { cancelTerminalPayment } from '../native/terminal';
import { readPaymentResult } from '../native/paymentResult';
import type { CheckoutResult } from '../native/checkoutEvidence';
import type { PaymentResult } from '../native/types';
import { MAX_CLOCK_SKEW_MS, parseTerminalDate } from '../rules/terminalOutcome';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { recoverLastTransaction, type LastTransactionTerminal } from './lastTransaction';

export const ORPHAN_APPROVAL_LIFETIME_MS = 600_000;

/** A late approval whose automatic cancellation failed: its amount, when its request was sent and its answer came. */
export interface OrphanApproval {
  amount: number;
  sentAt: number;
  arrivedAt: number;
  /** The identifiers the late answer carried (blank when it had none). */
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
}

let orphan: OrphanApproval | null = null;

/** The remembered orphan approval while it is valid; an expired one is forgotten. */
export function readOrphanApproval(now: number = Date.now()): OrphanApproval | null {
  if (orphan && now - orphan.sentAt > ORPHAN_APPROVAL_LIFETIME_MS) orphan = null;
  return orphan;
}

export function rememberOrphanApproval(approval: OrphanApproval): void {
  orphan = { ...approval };
}

export function forgetOrphanApproval(): void {
  orphan = null;
}

export interface DetachedApproval {
  /** "credit" for a card, "easy" for a simple payment. */
  method: 'credit' | 'easy';
  result: CheckoutResult;
  /** The amount the request asked for. */
  amount: number;
  sentAt: number;
}

export interface DetachedApprovalHooks {
  /** Told the key "approval:transaction:date:amount" of an approval that was cancelled. */
  onCancelled?: (key: string) => void;
}

const present = (text: string | null | undefined) => (text ?? '').trim() !== '';

/** The amount the terminal approved: its echo when that is a positive whole number, else the request's. */
function approvedAmount(result: CheckoutResult, requested: number): number {
  const echoed = (result.raw_response?.RQ07 ?? '').replace(/[,\s]/g, '');
  const amount = /^\d+$/.test(echoed) ? Number(echoed) : 0;
  return Number.isSafeInteger(amount) && amount > 0 ? amount : requested;
}

/**
 * Cancels the approval once at the terminal and records the outcome as
 * evidence; answers true when the terminal confirmed the cancellation.
 */
export async function cancelDetachedApproval(
  { method, result, amount, sentAt }: DetachedApproval,
  { onCancelled }: DetachedApprovalHooks = {},
): Promise<boolean> {
  const approvalNo = result.approval_no ?? '';
  const transactionId = result.transaction_id ?? '';
  const transactionDate = result.transaction_date ?? '';
  let cancelled = false;
  if (present(approvalNo) && present(transactionId) && present(transactionDate)) {
    const cancelAmount = approvedAmount(result, amount);
    try {
      const answer = readPaymentResult(
        await cancelTerminalPayment(approvalNo, transactionId, transactionDate, cancelAmount, method),
      );
      cancelled = answer.success;
      if (cancelled) onCancelled?.(`${approvalNo}:${transactionId}:${transactionDate}:${cancelAmount}`);
    } catch (failure) {
      console.error('[POS] detached approval auto-cancel exception', failure);
    }
  }
  recordCheckoutEvent(cancelled ? 'detached_result_auto_cancelled' : 'detached_result_auto_cancel_failed', amount, method, result);
  if (!cancelled) {
    rememberOrphanApproval({ amount, sentAt, arrivedAt: Date.now(), approvalNo, transactionId, transactionDate });
  }
  return cancelled;
}

/** Whether the last transaction is the orphan's approval: the identifiers it carried, and made before it arrived. */
function isOrphansApproval(orphan: OrphanApproval, found: PaymentResult): boolean {
  const same = (known: string, seen: string | null | undefined) => !present(known) || known.trim() === (seen ?? '').trim();
  if (!same(orphan.approvalNo, found.approval_no) || !same(orphan.transactionId, found.transaction_id)) return false;
  if (!same(orphan.transactionDate, found.transaction_date)) return false;
  const approvedAt = parseTerminalDate(found.transaction_date);
  return approvedAt !== null && approvedAt <= orphan.arrivedAt + MAX_CLOCK_SKEW_MS;
}

/**
 * Before a card payment of the orphan's amount charges the customer again:
 * looks the terminal's last transaction up and answers the orphan's approval
 * (evidence "orphan_approval_adopted"), or null. The orphan is forgotten
 * either way; one of another amount is kept.
 */
export async function adoptOrphanApproval(
  terminal: LastTransactionTerminal,
  amount: number,
  isCurrent: () => boolean,
): Promise<PaymentResult | null> {
  const remembered = readOrphanApproval(terminal.now());
  if (!remembered || remembered.amount !== amount) return null;
  forgetOrphanApproval();
  const found = await recoverLastTransaction(terminal, {
    amount,
    sentAtMs: remembered.sentAt,
    isCurrent,
    accept: (result) => isOrphansApproval(remembered, result),
  });
  if (found) recordCheckoutEvent('orphan_approval_adopted', amount, 'credit', found);
  return found;
}
