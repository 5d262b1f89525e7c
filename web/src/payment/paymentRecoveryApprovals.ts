// The approvals the recovery machine knows of: those seen before an order was
// committed (the recovery cancels them when the sale cannot be settled), and
// those already ordered or cancelled, which are never handled again.
import { approvalKey, cardApprovalEvidence, type CardApprovalEvidence } from '../rules/approvals';
import type { PaymentResult } from '../native/types';

function rawField(result: PaymentResult, key: string): unknown {
  const raw = (result as { raw_response?: unknown }).raw_response;
  return raw && typeof raw === 'object' ? (raw as Record<string, unknown>)[key] : undefined;
}

/** The cancel target of an approval: the echoed amount when it is a positive whole number, else the amount asked. */
export function cancelTargetOf(result: PaymentResult, requested: number, method: 'credit' | 'easy'): CardApprovalEvidence | null {
  const echoed = Number(String(rawField(result, 'RQ07') ?? '').replace(/[,\s]/g, ''));
  const amount = Number.isSafeInteger(echoed) && echoed > 0 ? echoed : requested;
  return cardApprovalEvidence({
    approvalNo: result.approval_no,
    transactionId: result.transaction_id,
    transactionDate: result.transaction_date,
    amount,
    paymentMethod: method,
  });
}

const settledKey = (target: CardApprovalEvidence) => `${approvalKey(target)}:${target.amount}`;

export class RecoveryApprovals {
  /** Approvals seen before an order was committed, by approval key. */
  private readonly seen = new Map<string, CardApprovalEvidence>();
  /**
   * Approvals that became an order or were cancelled, by key and amount: such
   * an approval is never handled again. Kept for the page's life, across
   * openings, so a late repeat of an old approval is never ordered twice.
   */
  private readonly settled = new Set<string>();

  note(result: PaymentResult, requested: number, method: 'credit' | 'easy'): void {
    const target = cancelTargetOf(result, requested, method);
    if (target) this.seen.set(approvalKey(target), target);
  }

  /** The approval needs no cancel (it was given back otherwise); true when it was seen. */
  forget(target: CardApprovalEvidence): boolean {
    return this.seen.delete(approvalKey(target));
  }

  /** The approval was ordered or cancelled: it leaves the approvals seen and is never handled again. */
  settle(target: CardApprovalEvidence): void {
    this.settled.add(settledKey(target));
    this.seen.delete(approvalKey(target));
  }

  isSettled(target: CardApprovalEvidence): boolean {
    return this.settled.has(settledKey(target));
  }

  /** The approvals seen, with their keys. */
  pending(): Array<[string, CardApprovalEvidence]> {
    return [...this.seen];
  }

  list(): CardApprovalEvidence[] {
    return [...this.seen.values()];
  }

  drop(key: string): void {
    this.seen.delete(key);
  }

  /** The sale ended (ordered, or deferred to headquarters): no approval seen is left to cancel. */
  clear(): void {
    this.seen.clear();
  }
}
