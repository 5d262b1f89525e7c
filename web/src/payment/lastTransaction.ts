// The terminal's last transaction, asked for when a request's own answer
// does not settle whether the customer was charged (an unclear decline, a
// lost answer, a success without its approval number, a late approval that
// could not be cancelled). One matching for every payment road: only an
// approval of this amount, made (by the terminal's own date) after the
// request went out, may stand in for the request's answer.
import type { PaymentResult } from '../native/types';
import { isMatchingCardApproval, MAX_CLOCK_SKEW_MS, parseTerminalDate } from '../rules/terminalOutcome';
import { pollUntilMatch, type Sleep } from '../rules/waiting';

/** A partial approval may be completed from the last transaction only this long after sending. */
export const PARTIAL_RECOVERY_WINDOW_MS = 180_000;

export interface LastTransactionTerminal {
  resendLastTransaction(): Promise<PaymentResult>;
  now(): number;
  sleep?: Sleep;
}

export interface LastTransactionQuery {
  amount: number;
  sentAtMs: number;
  /** Whether the payment still waits for an answer; the lookups stop when it does not. */
  isCurrent(): boolean;
  /** A success that came back without its approval number: the last transaction may complete it. */
  partial?: PaymentResult;
  /** A further condition the found approval must meet. */
  accept?(found: PaymentResult): boolean;
}

const blank = (text: string | null | undefined) => (text ?? '').trim() === '';

const TERMINAL_FIELDS = ['approval_no', 'transaction_id', 'transaction_date', 'card_name', 'card_no', 'easy_pay_brand'] as const;

/** The partial result completed with the last transaction's non-blank identifiers and raw answer. */
export function mergeApproval(partial: PaymentResult, found: PaymentResult): PaymentResult {
  const merged: PaymentResult = { ...partial, success: true };
  for (const field of TERMINAL_FIELDS) {
    if (!blank(found[field])) merged[field] = found[field]!.trim();
  }
  merged.raw_response = { ...(partial.raw_response ?? {}), ...(found.raw_response ?? {}) };
  return merged;
}

/**
 * Whether the terminal's last transaction completes a success that came back
 * without an approval number: a clean approval of this amount, the same
 * transaction where the partial answer names one, asked about within three
 * minutes of sending, and approved (by its own date) after the request went out.
 */
export function completesPartialApproval(
  partial: PaymentResult,
  found: PaymentResult,
  { amount, sentAtMs, nowMs }: { amount: number; sentAtMs: number; nowMs: number },
): boolean {
  if (!partial.success || !found.success || blank(found.approval_no)) return false;
  const raw = found.raw_response ?? {};
  if ((raw.SUC ?? '').trim() !== '00' || (raw.RS04 ?? '').trim() !== '0000' || (raw.RQ01 ?? '').trim().toUpperCase() !== 'D1') return false;
  const echoed = (raw.RQ07 ?? '').replace(/\D/g, '');
  if (echoed === '' || Number(echoed) !== amount) return false;
  if (!blank(partial.transaction_id) && partial.transaction_id!.trim() !== (found.transaction_id ?? '').trim()) return false;
  if (!blank(partial.transaction_date) && partial.transaction_date!.trim() !== (found.transaction_date ?? '').trim()) return false;
  if (nowMs < sentAtMs || nowMs > sentAtMs + PARTIAL_RECOVERY_WINDOW_MS) return false;
  // An earlier approval of the same amount must never stand in for this one.
  const approvedAt = parseTerminalDate(found.transaction_date ?? partial.transaction_date);
  return approvedAt !== null && approvedAt >= sentAtMs - MAX_CLOCK_SKEW_MS && approvedAt <= nowMs + MAX_CLOCK_SKEW_MS;
}

const isCleanApproval = (result: PaymentResult) =>
  (result.raw_response?.SUC ?? '').trim() === '00' && (result.raw_response?.RS04 ?? '').trim() === '0000';

/** Looks the terminal's last transaction up (0, 750, 1,500 ms) and answers the approval it proves, or null. */
export async function recoverLastTransaction(terminal: LastTransactionTerminal, query: LastTransactionQuery): Promise<PaymentResult | null> {
  const { amount, sentAtMs, partial } = query;
  try {
    const found = await pollUntilMatch({
      lookup: () => terminal.resendLastTransaction(),
      matches: (result) =>
        (partial
          ? completesPartialApproval(partial, result, { amount, sentAtMs, nowMs: terminal.now() })
          : isMatchingCardApproval(result, { expectedAmount: amount, sentAtMs, nowMs: terminal.now() })) &&
        (query.accept?.(result) ?? true),
      isActive: query.isCurrent,
      ...(terminal.sleep ? { sleep: terminal.sleep } : {}),
      onLookupError: (error, attempt) => console.warn(`[POS] last-transaction recovery attempt ${attempt} failed`, error),
    });
    if (!found) return null;
    const merged = partial ? mergeApproval(partial, found) : found;
    return isCleanApproval(merged) ? merged : null;
  } catch (error) {
    console.warn('[POS] last-transaction recovery failed', error);
    return null;
  }
}
