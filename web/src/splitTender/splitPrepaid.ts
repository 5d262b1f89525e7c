// The store prepaid side of a split sale, at the database: a prepaid line's
// debit (keyed by the record's effect, so a resend answers the first debit),
// its link to the order once the order exists, and its restore when the sale
// is given back. Each answer is read once here; the session records it.
import type { SplitLine } from '../journals/splitJournal';
import { classifyStorePrepaidDebit, isPrepaidAccountGone, linkStorePrepaidUse } from '../journals/storePrepaidJournal';
import { isPlainObject } from '../rules/values';

export const SPLIT_PREPAID_DEBIT_UNCONFIRMED = '선입금 차감 결과를 확인하지 못했습니다';
const ACCOUNT_GONE_TEXT = '삭제되었거나 존재하지 않는 선결제 고객입니다. 고객 연결을 해제했습니다.';

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

/** The linked customer's store prepaid balance, when the sale has one. */
export interface SplitPrepaid {
  userId: string;
  storeId: string;
  balance: number;
  rpc: Rpc;
  /** Device and operator proofs of the procedures. */
  proofs: Record<string, unknown>;
  onAccountGone(userId: string): void;
}

/** How a prepaid line's debit ended. */
export type PrepaidDebit =
  /** Nobody can tell whether the balance was debited: the sale is held (`reason`, `detail` for the log). */
  | { kind: 'held'; reason: string; detail: string }
  /** Refused: nothing was debited; the cashier reads `message`; `accountGone` when the customer's account no longer exists. */
  | { kind: 'refused'; message: string; accountGone: boolean }
  | { kind: 'debited'; transactionId: string | undefined; balanceAfter: number };

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Debits `amount` of the customer's balance (`usable` before it) for the record's effect `effectId`. */
export async function debitSplitPrepaid(prepaid: SplitPrepaid, amount: number, usable: number, effectId: string): Promise<PrepaidDebit> {
  let answer: { data: unknown; error: unknown };
  try {
    answer = await prepaid.rpc('pos_use_store_prepaid', {
      p_user_id: prepaid.userId,
      p_store_id: prepaid.storeId,
      p_amount: amount,
      p_order_id: null,
      p_reason: 'POS 복합결제 선입금 결제',
      // The recorded effect's id keys the debit: a resend answers the first debit instead of debiting again.
      p_request_id: effectId,
      ...prepaid.proofs,
    });
  } catch (error) {
    console.error('[POS] split store-prepaid pay exception', error);
    return { kind: 'held', reason: 'STORE_PREPAID_DEBIT_RESULT_AMBIGUOUS', detail: `복합결제 선입금 차감 요청 결과를 확인할 수 없습니다 (${errorText(error)}).` };
  }
  const gone = Boolean(answer.error) && isPrepaidAccountGone(answer.error);
  const debit = classifyStorePrepaidDebit(
    gone ? { response: { success: false, error: 'PREPAID_ACCOUNT_DELETED' }, expectedAmount: amount } : { transportError: answer.error ?? undefined, response: answer.data ?? undefined, expectedAmount: amount },
  );
  if (debit.outcome === 'manual_review') {
    // The code goes to the log and headquarters' record; the cashier reads what it means.
    console.warn('[POS] split store-prepaid debit unresolved', `SPLIT_STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS:${debit.reason || 'NO_RESPONSE'}`);
    return { kind: 'held', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS', detail: SPLIT_PREPAID_DEBIT_UNCONFIRMED };
  }
  if (debit.outcome === 'definitive_rejection') {
    const accountGone = isPrepaidAccountGone(debit.reason);
    return { kind: 'refused', message: accountGone ? ACCOUNT_GONE_TEXT : debit.reason || '선입금 차감 실패', accountGone };
  }
  return { kind: 'debited', transactionId: debit.transactionId, balanceAfter: typeof debit.newBalance === 'number' ? debit.newBalance : Math.max(0, usable - amount) };
}

/**
 * Links each prepaid line to the order, in order, until one link is not
 * confirmed. Answers the lines with the links made and whether all were; null
 * when a line cannot be linked at all (no prepaid context or debit id).
 */
export async function linkPrepaidLines(prepaid: SplitPrepaid | null | undefined, recorded: readonly SplitLine[], orderId: string): Promise<{ lines: SplitLine[]; linked: boolean } | null> {
  const lines = [...recorded];
  for (const [index, line] of lines.entries()) {
    if (line.method !== 'store_prepaid') continue;
    if (!prepaid || !line.storePrepaidTransactionId) {
      console.warn('[POS] split store-prepaid transaction link skipped: store context missing');
      return null;
    }
    const confirmed = await linkStorePrepaidUse(async () => {
      const { data, error } = await prepaid.rpc('pos_link_store_prepaid_use', {
        p_txn_id: line.storePrepaidTransactionId,
        p_order_id: orderId,
        p_store_id: prepaid.storeId,
        ...prepaid.proofs,
      });
      return error ? { transportError: error } : { response: data };
    });
    if (!confirmed) {
      console.warn('[POS] split store-prepaid transaction link remains unconfirmed', line.id);
      return { lines, linked: false };
    }
    lines[index] = { ...line, storePrepaidLinkedOrderId: orderId };
  }
  return { lines, linked: true };
}

/**
 * Puts a split sale's prepaid line back on the customer's balance, bound to
 * the debit it undoes; true when the database confirmed it.
 */
export async function restoreSplitPrepaidLine(prepaid: SplitPrepaid | null | undefined, line: SplitLine): Promise<boolean> {
  if (!prepaid) {
    console.warn('[POS] split store-prepaid auto-restore skipped: missing context');
    return false;
  }
  try {
    const { data, error } = await prepaid.rpc('pos_adjust_store_prepaid', {
      p_user_id: prepaid.userId,
      p_store_id: prepaid.storeId,
      p_delta: line.amount,
      p_reason: 'POS 복합결제 선입금 취소 자동 환원',
      p_transaction_id: line.storePrepaidTransactionId ?? null,
      ...prepaid.proofs,
    });
    const restored = !error && isPlainObject(data) && data.success === true;
    if (!restored) console.warn('[POS] split store-prepaid auto-restore failed', error ?? data);
    return restored;
  } catch (error) {
    console.warn('[POS] split store-prepaid auto-restore exception', error);
    return false;
  }
}
