// The live record of a card charge of a customer's prepaid balance: one at a
// time, moving only forward through its states.
import { randomUuid } from '../browser/uuid';
import { isAbsent, isBoundedText, isDateText, isPositiveAmount, isRecord, isUuid } from './recordChecks';
import { clearTerminalWal, loadCheckedRecord, loadTerminalWal, writeTerminalWal } from './terminalJournal';

export const PREPAID_CHARGE_WAL_INVALID_INTENT = 'PREPAID_CHARGE_WAL_INVALID_INTENT';
export const PREPAID_CHARGE_WAL_ALREADY_ACTIVE = 'PREPAID_CHARGE_WAL_ALREADY_ACTIVE';
export const PREPAID_CHARGE_WAL_CORRUPT = 'PREPAID_CHARGE_WAL_CORRUPT';
export const PREPAID_CHARGE_WAL_INVALID_TRANSITION = 'PREPAID_CHARGE_WAL_INVALID_TRANSITION';

export type PrepaidChargeState = 'dispatching' | 'approved' | 'committing' | 'manual_review';

export interface PrepaidChargeApproval {
  approval_no: string;
  transaction_id?: string;
  transaction_date?: string;
  card_name?: string;
}

export interface PrepaidChargeRecord {
  version: 1;
  operationId: string;
  state: PrepaidChargeState;
  storeId: string;
  method: 'card';
  amount: number;
  dispatchedAt: string;
  updatedAt: string;
  approval?: PrepaidChargeApproval;
  reason?: string;
}

/** The states each state may move to. */
export const PREPAID_CHARGE_MOVES: Record<PrepaidChargeState, readonly PrepaidChargeState[]> = {
  dispatching: ['dispatching', 'approved', 'manual_review'],
  approved: ['approved', 'committing', 'manual_review'],
  committing: ['committing', 'manual_review'],
  manual_review: ['manual_review'],
};

const nowIso = () => new Date().toISOString();

function isChargeApproval(value: unknown): boolean {
  if (!isRecord(value) || !isBoundedText(value.approval_no, 32)) return false;
  const limits = { transaction_id: 64, transaction_date: 64, card_name: 128 } as const;
  return Object.entries(limits).every(([key, limit]) => value[key] === undefined || isBoundedText(value[key], limit));
}

/** True when the value keeps every rule of a prepaid charge record. */
export function isPrepaidChargeRecord(value: unknown): value is PrepaidChargeRecord {
  if (!isRecord(value)) return false;
  const state = value.state;
  const holds =
    value.version === 1 &&
    isUuid(value.operationId) &&
    typeof state === 'string' &&
    state in PREPAID_CHARGE_MOVES &&
    isUuid(value.storeId) &&
    value.method === 'card' &&
    isPositiveAmount(value.amount) &&
    isDateText(value.dispatchedAt) &&
    isDateText(value.updatedAt) &&
    (isAbsent(value.approval) || isChargeApproval(value.approval)) &&
    (isAbsent(value.reason) || isBoundedText(value.reason, 2048));
  if (!holds) return false;
  return !(state === 'approved' || state === 'committing') || isRecord(value.approval);
}

/** Starts the one charge that may be under way; refused while any charge record exists. */
export async function beginPrepaidChargeWal(intent: { storeId: string; amount: number }): Promise<PrepaidChargeRecord> {
  if (!isUuid(intent.storeId) || !isPositiveAmount(intent.amount)) throw new Error(PREPAID_CHARGE_WAL_INVALID_INTENT);
  if ((await loadTerminalWal('prepaid-charge')) !== null) throw new Error(PREPAID_CHARGE_WAL_ALREADY_ACTIVE);
  const now = nowIso();
  const record: PrepaidChargeRecord = {
    version: 1,
    operationId: randomUuid(),
    state: 'dispatching',
    storeId: intent.storeId,
    method: 'card',
    amount: intent.amount,
    dispatchedAt: now,
    updatedAt: now,
  };
  await writeTerminalWal('prepaid-charge', record);
  return record;
}

/** Writes the record with the changes, after the move and the result are checked; nothing is written otherwise. */
export async function updatePrepaidChargeWal(
  record: PrepaidChargeRecord,
  changes: Partial<PrepaidChargeRecord>,
): Promise<PrepaidChargeRecord> {
  const next = {
    ...record,
    ...changes,
    version: record.version,
    operationId: record.operationId,
    storeId: record.storeId,
    method: record.method,
    amount: record.amount,
    dispatchedAt: record.dispatchedAt,
    updatedAt: nowIso(),
  };
  const allowed = PREPAID_CHARGE_MOVES[record.state] as readonly string[] | undefined;
  if (!allowed?.includes(next.state)) throw new Error(PREPAID_CHARGE_WAL_INVALID_TRANSITION);
  if (!isPrepaidChargeRecord(next)) throw new Error(PREPAID_CHARGE_WAL_CORRUPT);
  await writeTerminalWal('prepaid-charge', next);
  return next;
}

/** The live record or null; "PREPAID_CHARGE_WAL_CORRUPT" when it breaks the rules. */
export const loadPrepaidChargeWal = () => loadCheckedRecord('prepaid-charge', isPrepaidChargeRecord, PREPAID_CHARGE_WAL_CORRUPT);

export const clearPrepaidChargeWal = (record: { operationId: string }) => clearTerminalWal('prepaid-charge', record.operationId);
