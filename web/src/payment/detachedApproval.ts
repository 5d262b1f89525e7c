// Approvals that came back when no sale was waiting for them any more (a
// checkout past its time limit, a payment dialog that was closed). Each is
// cancelled at the terminal once; when that cannot be done or fails, the
// approval is remembered as the orphan approval for 10 minutes, so that the
// next payment of the same amount looks the terminal's last transaction up
// and adopts it instead of charging the customer again.
import { cancelTerminalPayment } from '../native/terminal';
import { readPaymentResult } from '../native/paymentResult';
import type { CheckoutResult } from '../native/checkoutEvidence';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';

export const ORPHAN_APPROVAL_LIFETIME_MS = 600_000;

/** A late approval whose automatic cancellation failed: its amount and when its request was sent. */
export interface OrphanApproval {
  amount: number;
  sentAt: number;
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
  if (!cancelled) rememberOrphanApproval({ amount, sentAt });
  return cancelled;
}
