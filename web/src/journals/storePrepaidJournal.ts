// The live record of a purchase paid from a customer's store prepaid balance:
// debit, order, link (or compensation), each piece of evidence added once and
// never changed. Also the reading of the debit's and the link's answers, and
// the recognition of a prepaid account that no longer exists.
import { randomUuid } from '../browser/uuid';
import { findCodeToken } from '../native/failureCodes';
import { archivePurchaseWal } from './recoveryArchive';
import {
  fingerprintOf,
  isAbsent,
  isBoundedText,
  isDateText,
  isNonNegativeAmount,
  isPositiveAmount,
  isRecord,
  isUuid,
  isVersionedUuid,
} from './recordChecks';
import { clearTerminalWal, loadCheckedRecord, writeCheckedRecord } from './terminalJournal';

export const STORE_PREPAID_PURCHASE_WAL_INVALID_INTENT = 'STORE_PREPAID_PURCHASE_WAL_INVALID_INTENT';
export const STORE_PREPAID_PURCHASE_WAL_CORRUPT = 'STORE_PREPAID_PURCHASE_WAL_CORRUPT';
export const STORE_PREPAID_PURCHASE_WAL_IMMUTABLE_EVIDENCE = 'STORE_PREPAID_PURCHASE_WAL_IMMUTABLE_EVIDENCE';
export const STORE_PREPAID_PURCHASE_WAL_DEBIT_EVIDENCE_INVALID = 'STORE_PREPAID_PURCHASE_WAL_DEBIT_EVIDENCE_INVALID';
export const STORE_PREPAID_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT = 'STORE_PREPAID_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT';
export const PREPAID_ACCOUNT_INVALIDATED_EVENT = 'pos:prepaid-account-invalidated';

export const PREPAID_ACCOUNT_GONE_CODES = [
  'PREPAID_ACCOUNT_DELETED',
  'PREPAID_ACCOUNT_NOT_FOUND',
  'STORE_PREPAID_ACCOUNT_NOT_FOUND',
  'STORE_PREPAID_CUSTOMER_NOT_FOUND',
  'ACCOUNT_NOT_FOUND',
  'CUSTOMER_NOT_FOUND',
] as const;

export type StorePrepaidState = 'debiting' | 'debited' | 'committing' | 'linking' | 'compensating' | 'manual_review';

export interface StorePrepaidDebit {
  transactionId: string;
  usedAmount: number;
  newBalance?: number;
  recordedAt: string;
}

export interface StorePrepaidRecord {
  version: 1;
  operationId: string;
  clientOrderId: string;
  fingerprint: string;
  state: StorePrepaidState;
  userId: string;
  storeId: string;
  amount: number;
  createdAt: string;
  updatedAt: string;
  debit?: StorePrepaidDebit;
  commitPayload?: Record<string, unknown>;
  order?: { orderId: string; orderNumber?: string; recordedAt: string };
  link?: { transactionId: string; orderId: string; confirmedAt: string };
  compensation?: { originalTransactionId: string; restoredAmount: number; confirmedAt: string };
  reason?: string;
}

export interface StorePrepaidIntent {
  clientOrderId: string;
  fingerprint: string;
  userId: string;
  storeId: string;
  amount: number;
}

export const STORE_PREPAID_MOVES: Record<StorePrepaidState, readonly StorePrepaidState[]> = {
  debiting: ['debiting', 'debited', 'manual_review'],
  debited: ['debited', 'committing', 'compensating', 'manual_review'],
  committing: ['committing', 'linking', 'compensating', 'manual_review'],
  linking: ['linking', 'manual_review'],
  compensating: ['compensating', 'manual_review'],
  manual_review: ['manual_review'],
};

const EVIDENCE = ['debit', 'commitPayload', 'order', 'link', 'compensation'] as const;
type Evidence = (typeof EVIDENCE)[number];
type Need = 'present' | 'absent' | 'any';

// What each state requires of each piece of evidence.
const STATE_NEEDS: Record<StorePrepaidState, Record<Evidence, Need>> = {
  debiting: { debit: 'absent', commitPayload: 'absent', order: 'absent', link: 'absent', compensation: 'absent' },
  debited: { debit: 'present', commitPayload: 'any', order: 'absent', link: 'absent', compensation: 'absent' },
  committing: { debit: 'present', commitPayload: 'present', order: 'absent', link: 'absent', compensation: 'absent' },
  linking: { debit: 'present', commitPayload: 'present', order: 'present', link: 'any', compensation: 'absent' },
  compensating: { debit: 'present', commitPayload: 'any', order: 'absent', link: 'absent', compensation: 'any' },
  manual_review: { debit: 'any', commitPayload: 'any', order: 'any', link: 'any', compensation: 'any' },
};

const nowIso = () => new Date().toISOString();

function isDebit(value: unknown, amount: unknown): boolean {
  return (
    isRecord(value) &&
    isVersionedUuid(value.transactionId) &&
    value.usedAmount === amount &&
    (value.newBalance === undefined || isNonNegativeAmount(value.newBalance)) &&
    isDateText(value.recordedAt)
  );
}

/** True when the value keeps every rule of a store-prepaid purchase record. */
export function isStorePrepaidRecord(value: unknown): value is StorePrepaidRecord {
  if (!isRecord(value)) return false;
  const { state, debit, commitPayload, order, link, compensation } = value;
  const base =
    value.version === 1 &&
    isUuid(value.operationId) &&
    isUuid(value.clientOrderId) &&
    isBoundedText(value.fingerprint, 256) &&
    typeof state === 'string' &&
    state in STORE_PREPAID_MOVES &&
    isUuid(value.userId) &&
    isUuid(value.storeId) &&
    isPositiveAmount(value.amount) &&
    isDateText(value.createdAt) &&
    isDateText(value.updatedAt) &&
    (isAbsent(value.reason) || isBoundedText(value.reason, 2048));
  if (!base) return false;
  const has = { debit: !isAbsent(debit), commitPayload: !isAbsent(commitPayload), order: !isAbsent(order), link: !isAbsent(link), compensation: !isAbsent(compensation) };
  if (has.debit && !isDebit(debit, value.amount)) return false;
  if (has.commitPayload && !(isRecord(commitPayload) && has.debit)) return false;
  if (has.order) {
    const holds =
      isRecord(order) &&
      has.debit &&
      has.commitPayload &&
      isUuid(order.orderId) &&
      (order.orderNumber === undefined || isBoundedText(order.orderNumber, 128)) &&
      isDateText(order.recordedAt);
    if (!holds) return false;
  }
  if (has.link) {
    const holds =
      isRecord(link) &&
      isRecord(order) &&
      isRecord(debit) &&
      link.transactionId === debit.transactionId &&
      link.orderId === order.orderId &&
      isDateText(link.confirmedAt);
    if (!holds) return false;
  }
  if (has.compensation) {
    const holds =
      isRecord(compensation) &&
      isRecord(debit) &&
      !has.order &&
      !has.link &&
      compensation.originalTransactionId === debit.transactionId &&
      compensation.restoredAmount === value.amount &&
      isDateText(compensation.confirmedAt);
    if (!holds) return false;
  }
  const needs = STATE_NEEDS[state as StorePrepaidState];
  return EVIDENCE.every((piece) => needs[piece] === 'any' || (needs[piece] === 'present') === has[piece]);
}

const writeChecked = (record: object) =>
  writeCheckedRecord('store-prepaid-purchase', record, isStorePrepaidRecord, STORE_PREPAID_PURCHASE_WAL_CORRUPT);

/** Writes a new record in "debiting" and answers it. */
export function beginStorePrepaidWal(intent: StorePrepaidIntent): Promise<StorePrepaidRecord> {
  const holds =
    isUuid(intent.clientOrderId) &&
    isBoundedText(intent.fingerprint, 256) &&
    isUuid(intent.userId) &&
    isUuid(intent.storeId) &&
    isPositiveAmount(intent.amount);
  if (!holds) return Promise.reject(new Error(STORE_PREPAID_PURCHASE_WAL_INVALID_INTENT));
  const now = nowIso();
  return writeChecked({
    version: 1,
    operationId: randomUuid(),
    clientOrderId: intent.clientOrderId,
    fingerprint: intent.fingerprint,
    userId: intent.userId,
    storeId: intent.storeId,
    amount: intent.amount,
    state: 'debiting',
    createdAt: now,
    updatedAt: now,
  });
}

/** Writes the record with the changes, when the move is allowed and no evidence already present changes. */
export function updateStorePrepaidWal(
  record: StorePrepaidRecord,
  changes: Partial<StorePrepaidRecord>,
): Promise<StorePrepaidRecord> {
  const next: Record<string, unknown> = {
    ...record,
    ...changes,
    version: record.version,
    operationId: record.operationId,
    clientOrderId: record.clientOrderId,
    fingerprint: record.fingerprint,
    userId: record.userId,
    storeId: record.storeId,
    amount: record.amount,
    createdAt: record.createdAt,
    updatedAt: nowIso(),
  };
  const allowed = STORE_PREPAID_MOVES[record.state] as readonly unknown[] | undefined;
  const evidenceKept = EVIDENCE.every(
    (piece) => isAbsent(record[piece]) || fingerprintOf(record[piece]) === fingerprintOf(next[piece]),
  );
  if (!allowed?.includes(next.state) || !evidenceKept) {
    return Promise.reject(new Error(STORE_PREPAID_PURCHASE_WAL_IMMUTABLE_EVIDENCE));
  }
  return writeChecked(next);
}

/** Records the debit of a record still in "debiting" and moves it to "debited". */
export function recordStorePrepaidDebit(
  record: StorePrepaidRecord,
  debit: { transactionId: string; usedAmount: number; newBalance?: number | null },
): Promise<StorePrepaidRecord> {
  const holds =
    record.state === 'debiting' &&
    isAbsent(record.debit) &&
    isVersionedUuid(debit.transactionId) &&
    debit.usedAmount === record.amount &&
    (isAbsent(debit.newBalance) || isNonNegativeAmount(debit.newBalance));
  if (!holds) return Promise.reject(new Error(STORE_PREPAID_PURCHASE_WAL_DEBIT_EVIDENCE_INVALID));
  return updateStorePrepaidWal(record, {
    state: 'debited',
    debit: {
      transactionId: debit.transactionId,
      usedAmount: debit.usedAmount,
      ...(isAbsent(debit.newBalance) ? {} : { newBalance: debit.newBalance }),
      recordedAt: nowIso(),
    },
  });
}

/** The live record or null; "STORE_PREPAID_PURCHASE_WAL_CORRUPT" when it breaks the rules. */
export const loadStorePrepaidWal = () =>
  loadCheckedRecord('store-prepaid-purchase', isStorePrepaidRecord, STORE_PREPAID_PURCHASE_WAL_CORRUPT);

export const clearStorePrepaidWal = (record: { operationId: string }) =>
  clearTerminalWal('store-prepaid-purchase', record.operationId);

/** Keeps the record in the purchase archive, then clears it. */
export async function archiveAndClearStorePrepaidWal(record: StorePrepaidRecord, reason: unknown): Promise<void> {
  await archivePurchaseWal(record, reason);
  if (!(await clearStorePrepaidWal(record))) throw new Error(STORE_PREPAID_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT);
}

/** A live record found when the payment dialog opens always goes to an operator. */
export function storePrepaidStartupDisposition(_record: StorePrepaidRecord): 'manual_review' {
  return 'manual_review';
}

/** The record belongs to this very purchase (and, when given, this debit and this commit request). */
export function isSameStorePrepaidIntent(
  record: StorePrepaidRecord,
  intent: Partial<StorePrepaidIntent> & { transactionId?: string; commitPayload?: unknown },
): boolean {
  if (!intent.clientOrderId || intent.clientOrderId !== record.clientOrderId) return false;
  const same =
    intent.fingerprint === record.fingerprint &&
    intent.userId === record.userId &&
    intent.storeId === record.storeId &&
    intent.amount === record.amount;
  if (!same) return false;
  if (intent.transactionId !== undefined && intent.transactionId !== record.debit?.transactionId) return false;
  if (intent.commitPayload !== undefined) {
    return record.commitPayload !== undefined && fingerprintOf(intent.commitPayload) === fingerprintOf(record.commitPayload);
  }
  return true;
}

export function canStartCompensation(record: StorePrepaidRecord, transactionId: string): boolean {
  return (
    record.state === 'compensating' &&
    record.debit?.transactionId === transactionId &&
    record.debit.usedAmount === record.amount &&
    isAbsent(record.order) &&
    isAbsent(record.link) &&
    isAbsent(record.compensation)
  );
}

export function isCompensationConfirmed(record: StorePrepaidRecord): boolean {
  return (
    record.state === 'compensating' &&
    isAbsent(record.order) &&
    isAbsent(record.link) &&
    record.compensation !== undefined &&
    record.compensation !== null &&
    record.compensation.originalTransactionId === record.debit?.transactionId &&
    record.compensation.restoredAmount === record.amount
  );
}

export function isLinkConfirmed(record: StorePrepaidRecord, orderId: string, transactionId: string): boolean {
  return (
    record.state === 'linking' &&
    isRecord(record.commitPayload) &&
    record.debit?.transactionId === transactionId &&
    record.order?.orderId === orderId &&
    record.link?.orderId === orderId &&
    record.link.transactionId === transactionId
  );
}

/** A single-flight guard: false when already held, else takes it. */
export function acquireFlag(flag: { current: boolean }): boolean {
  if (flag.current) return false;
  flag.current = true;
  return true;
}

export function releaseFlag(flag: { current: boolean }): void {
  flag.current = false;
}

export type DebitClassification =
  | { outcome: 'approved'; transactionId: string; usedAmount: number; newBalance?: number }
  | { outcome: 'definitive_rejection'; reason: string }
  | { outcome: 'manual_review'; reason: string };

/** Reads the answer of the debit: approved only with complete, matching evidence. */
export function classifyStorePrepaidDebit(input: {
  transportError?: unknown;
  response?: unknown;
  expectedAmount: unknown;
}): DebitClassification {
  const { transportError, response, expectedAmount } = input;
  if (!isAbsent(transportError) || isAbsent(response)) return { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_AMBIGUOUS' };
  if (!isRecord(response)) return { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESPONSE_MALFORMED' };
  if (response.success === false) {
    const carriesDebit =
      isBoundedText(response.transaction_id, 128) || (typeof response.used_amount === 'number' && response.used_amount > 0);
    if (carriesDebit) return { outcome: 'manual_review', reason: 'STORE_PREPAID_REJECTION_CONTAINS_DEBIT_EVIDENCE' };
    const reason = isBoundedText(response.error)
      ? response.error
      : isBoundedText(response.message)
        ? response.message
        : 'STORE_PREPAID_DEBIT_REJECTED';
    return { outcome: 'definitive_rejection', reason };
  }
  if (response.success !== true) return { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_RESULT_UNCONFIRMED' };
  const evidenceHolds =
    isPositiveAmount(expectedAmount) &&
    isVersionedUuid(response.transaction_id) &&
    response.used_amount === expectedAmount &&
    (response.new_balance === undefined || isNonNegativeAmount(response.new_balance));
  if (!evidenceHolds) return { outcome: 'manual_review', reason: 'STORE_PREPAID_DEBIT_EVIDENCE_MISMATCH' };
  return {
    outcome: 'approved',
    transactionId: response.transaction_id as string,
    usedAmount: response.used_amount as number,
    ...(response.new_balance === undefined ? {} : { newBalance: response.new_balance as number }),
  };
}

export type LinkClassification = 'retry' | 'manual_review' | 'linked';

export function classifyStorePrepaidLink(outcome: { transportError?: unknown; response?: unknown }): LinkClassification {
  if (!isAbsent(outcome.transportError) || isAbsent(outcome.response)) return 'retry';
  const response = outcome.response;
  if (!isRecord(response) || response.success !== true) return 'manual_review';
  return response.linked === true || response.already_linked === true ? 'linked' : 'manual_review';
}

/** Links the debit to the order: up to three calls (at least one), without waiting between them. */
export async function linkStorePrepaidUse(
  attempt: () => Promise<{ transportError?: unknown; response?: unknown }>,
  tries = 3,
): Promise<boolean> {
  const count = Math.min(3, Math.max(1, Number.isFinite(tries) ? Math.floor(tries) : 3));
  for (let index = 0; index < count; index += 1) {
    let verdict: LinkClassification;
    try {
      verdict = classifyStorePrepaidLink(await attempt());
    } catch {
      verdict = 'retry';
    }
    if (verdict === 'linked') return true;
    if (verdict === 'manual_review') return false;
  }
  return false;
}

/** True when any text found in the values names a prepaid account that no longer exists. */
export const isPrepaidAccountGone = (...values: unknown[]) => findCodeToken(PREPAID_ACCOUNT_GONE_CODES, ...values) !== null;

/** Tells the screens that the customer's prepaid account is gone. */
export function announcePrepaidAccountInvalidated(userId: string | null | undefined): void {
  if (!userId) return;
  window.dispatchEvent(new CustomEvent(PREPAID_ACCOUNT_INVALIDATED_EVENT, { detail: { userId } }));
}
