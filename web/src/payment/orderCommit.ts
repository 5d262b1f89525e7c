// Commits an order to the hosted database once. When a transient failure
// leaves the outcome unknown, the order is looked up (or, where the database
// certainly did not apply the statement, sent once more with the same client
// order id), so that the caller learns committed, failed or ambiguous and a
// resend can never make a second order.
import { dbErrorText, isSafeToResend, isTransientDbError } from '../db/errors';
import { isPlainObject } from '../rules/values';
import { sleep as realSleep, type Sleep } from '../rules/waiting';
import { isStageTimeout, withStageTimeout } from './stageLimits';

export const ORDER_COMMIT_LIMIT_MS = 30_000;
export const ORDER_LOOKUP_LIMIT_MS = 10_000;
export const FIRST_LOOKUP_WAIT_MS = 150;
export const SECOND_LOOKUP_WAIT_MS = 350;
export const ORDER_COMMIT_STATUS_AMBIGUOUS = 'ORDER_COMMIT_STATUS_AMBIGUOUS';

export type OrderCommitOutcome =
  | { kind: 'committed'; result: unknown; recovered: boolean }
  | { kind: 'failed'; error: unknown }
  | { kind: 'ambiguous'; commitMayExist: boolean; error: string };

export interface CommitOrderOptions {
  /** Sends the order creation; answers the database's {data, error}. */
  invoke: () => PromiseLike<unknown>;
  /** Reads the order back by its client order id: the committed answer, nothing, or a failure. */
  lookup: () => PromiseLike<unknown>;
  failureFallbackMessage: string;
  onLookupError?: (error: unknown) => void;
  requestTimeoutMs?: number;
  lookupTimeoutMs?: number;
  sleep?: Sleep;
}

const CLIENT_ORDER_TIMEOUT = { code: 'CLIENT_ORDER_TIMEOUT', message: 'Order request timeout; commit outcome unknown' };

interface Sent {
  data: unknown;
  error: unknown;
}

export async function commitOrderWithRecovery({
  invoke,
  lookup,
  failureFallbackMessage,
  onLookupError,
  requestTimeoutMs = ORDER_COMMIT_LIMIT_MS,
  lookupTimeoutMs = ORDER_LOOKUP_LIMIT_MS,
  sleep = realSleep,
}: CommitOrderOptions): Promise<OrderCommitOutcome> {
  const send = async (): Promise<Sent> => {
    try {
      const answer = await withStageTimeout(Promise.resolve().then(invoke), 'order_commit', requestTimeoutMs);
      const { data, error } = isPlainObject(answer) ? answer : ({} as Record<string, unknown>);
      return { data, error: error ?? null };
    } catch (failure) {
      return { data: null, error: isStageTimeout(failure) ? CLIENT_ORDER_TIMEOUT : failure };
    }
  };
  /** The committed answer, or null when there is none or the look-up failed. */
  const findCommitted = async (): Promise<unknown> => {
    try {
      const found = await withStageTimeout(Promise.resolve().then(lookup), 'order_lookup', lookupTimeoutMs);
      return found ?? null;
    } catch (failure) {
      onLookupError?.(failure);
      return null;
    }
  };
  const answered = ({ data }: Sent, fallback: unknown): OrderCommitOutcome | null => {
    const answer = isPlainObject(data) ? data : {};
    return answer.success === true ? null : { kind: 'failed', error: answer.error ?? fallback };
  };

  const first = await send();
  if (!first.error) return answered(first, failureFallbackMessage) ?? { kind: 'committed', result: first.data, recovered: false };
  if (!isTransientDbError(first.error)) return { kind: 'failed', error: dbErrorText(first.error) };
  const firstText = dbErrorText(first.error);

  if (!isSafeToResend(first.error)) {
    await sleep(FIRST_LOOKUP_WAIT_MS);
    const found = await findCommitted();
    if (found !== null) return { kind: 'committed', result: found, recovered: true };
    return { kind: 'ambiguous', commitMayExist: true, error: `${ORDER_COMMIT_STATUS_AMBIGUOUS}: ${firstText}; immediate retry deferred` };
  }

  await sleep(FIRST_LOOKUP_WAIT_MS);
  const second = await send();
  if (!second.error) return answered(second, 'retry result unavailable') ?? { kind: 'committed', result: second.data, recovered: true };
  if (!isTransientDbError(second.error)) return { kind: 'failed', error: dbErrorText(second.error) };

  const mayExist = !isSafeToResend(second.error);
  if (mayExist) {
    await sleep(SECOND_LOOKUP_WAIT_MS);
    const found = await findCommitted();
    if (found !== null) return { kind: 'committed', result: found, recovered: true };
  }
  return {
    kind: 'ambiguous',
    commitMayExist: mayExist,
    error: `${ORDER_COMMIT_STATUS_AMBIGUOUS}: ${firstText}; retry: ${dbErrorText(second.error)}`,
  };
}
