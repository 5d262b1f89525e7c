// Card approvals that may need compensation, and when an abandoned order may be cancelled automatically.

export interface CardApprovalEvidence {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  amount: number;
  paymentMethod: 'easy' | 'credit';
}

export interface CardApprovalInput {
  approvalNo?: unknown;
  transactionId?: unknown;
  transactionDate?: unknown;
  amount?: unknown;
  paymentMethod?: unknown;
}

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** The evidence of one approval, or null when any part of it is missing. */
export function cardApprovalEvidence(input: CardApprovalInput): CardApprovalEvidence | null {
  const approvalNo = trimmed(input.approvalNo);
  const transactionId = trimmed(input.transactionId);
  const transactionDate = trimmed(input.transactionDate);
  const { amount, paymentMethod } = input;
  if (!approvalNo || !transactionId || !transactionDate) return null;
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount <= 0) return null;
  if (paymentMethod !== 'easy' && paymentMethod !== 'credit') return null;
  return { approvalNo, transactionId, transactionDate, amount, paymentMethod };
}

export function approvalKey(evidence: CardApprovalEvidence): string {
  return `${evidence.approvalNo}:${evidence.transactionId}:${evidence.transactionDate}`;
}

/** Drops empty entries and repeats of an approval already listed, keeping order. */
export function uniqueApprovals(list: ReadonlyArray<CardApprovalEvidence | null | undefined>): CardApprovalEvidence[] {
  const seen = new Set<string>();
  return list.filter((evidence): evidence is CardApprovalEvidence => {
    if (!evidence) return false;
    const key = approvalKey(evidence);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export interface PaymentLine {
  method: string;
  amount: number;
  compensationCompleted?: boolean;
  cardInfo?: {
    kicc_terminal?: {
      approval_no?: string | null;
      transaction_id?: string | null;
      transaction_date?: string | null;
      payment_method?: string | null;
    } | null;
  } | null;
}

/** The terminal approvals of card and simple-pay lines not yet compensated. */
export function approvalsToCompensate(lines: readonly PaymentLine[]): CardApprovalEvidence[] {
  return uniqueApprovals(
    lines
      .filter((line) => (line.method === 'card' || line.method === 'easy') && !line.compensationCompleted)
      .map((line) => {
        const terminal = line.cardInfo?.kicc_terminal;
        return cardApprovalEvidence({
          approvalNo: terminal?.approval_no,
          transactionId: terminal?.transaction_id,
          transactionDate: terminal?.transaction_date,
          amount: line.amount,
          paymentMethod: terminal?.payment_method ?? (line.method === 'easy' ? 'easy' : 'credit'),
        });
      }),
  );
}

export function hasCashToReturn(lines: readonly PaymentLine[]): boolean {
  return lines.some((line) => line.method === 'cash' && line.amount > 0 && !line.compensationCompleted);
}

export const AUTO_CANCEL_MIN_AGE_MS = 60_000;

export interface AutoCancelFacts {
  serverChecked: boolean;
  serverHasOrder: boolean;
  offlineMatchKind: string;
  hasExternalSideEffects: boolean;
  alreadyCancelled: boolean;
  lastActivityAt: string | number | null | undefined;
  nowMs: number;
  minAgeMs?: number;
}

/** Only an order proven absent everywhere, without side effects and idle long enough, is cancelled on its own. */
export function isSafeToAutoCancel(facts: AutoCancelFacts): boolean {
  const { lastActivityAt, nowMs, minAgeMs = AUTO_CANCEL_MIN_AGE_MS } = facts;
  if (!facts.serverChecked || facts.serverHasOrder) return false;
  if (facts.offlineMatchKind !== 'none' || facts.hasExternalSideEffects || facts.alreadyCancelled) return false;
  const activityMs =
    typeof lastActivityAt === 'number' ? lastActivityAt : typeof lastActivityAt === 'string' ? Date.parse(lastActivityAt) : NaN;
  return Number.isFinite(activityMs) && nowMs - activityMs >= minAgeMs;
}
