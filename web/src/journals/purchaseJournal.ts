// The live record of one card or simple-pay purchase, kept in the terminal
// journal from before the terminal is asked until the order is stored, and
// the match of such a purchase against an order kept in the offline queue.
import { randomUuid } from '../browser/uuid';
import { isRecord, isAbsent, isBoundedText, isDateText, isNonEmptyText, isPositiveNumber } from './recordChecks';
import { clearTerminalWal, loadCheckedRecord, writeCheckedRecord } from './terminalJournal';

export const PURCHASE_WAL_CORRUPT = 'PURCHASE_WAL_CORRUPT';

export type PurchaseState = 'dispatching' | 'approved' | 'committing' | 'manual_review';
export type PurchaseMethod = 'card' | 'easy';

export interface PurchaseApproval {
  approval_no: string;
  transaction_id?: string;
  transaction_date?: string;
  card_name?: unknown;
  easy_pay_brand?: unknown;
}

export interface PurchaseRecord {
  version: 1;
  operationId: string;
  clientOrderId: string;
  fingerprint: string;
  state: PurchaseState;
  method: PurchaseMethod;
  amount: number;
  dispatchedAt: string;
  updatedAt: string;
  commitPayload?: Record<string, unknown>;
  approval?: PurchaseApproval;
  reason?: string;
}

export interface PurchaseIntent {
  clientOrderId: string;
  fingerprint: string;
  method: PurchaseMethod;
  amount: number;
  commitPayload?: Record<string, unknown>;
}

const STATES: readonly string[] = ['dispatching', 'approved', 'committing', 'manual_review'];
const nowIso = () => new Date().toISOString();

function isPurchaseApproval(value: unknown, method: unknown): boolean {
  if (!isRecord(value) || !isNonEmptyText(value.approval_no)) return false;
  for (const key of ['transaction_id', 'transaction_date'] as const) {
    if (value[key] === undefined ? method === 'card' : !isBoundedText(value[key])) return false;
  }
  return true;
}

/** True when the value keeps every rule of a purchase record. */
export function isPurchaseRecord(value: unknown): value is PurchaseRecord {
  if (!isRecord(value)) return false;
  const { state, method } = value;
  const shapeHolds =
    value.version === 1 &&
    isNonEmptyText(value.operationId) &&
    isNonEmptyText(value.clientOrderId) &&
    isNonEmptyText(value.fingerprint) &&
    typeof state === 'string' &&
    STATES.includes(state) &&
    (method === 'card' || method === 'easy') &&
    isPositiveNumber(value.amount) &&
    isDateText(value.dispatchedAt) &&
    isDateText(value.updatedAt) &&
    (isAbsent(value.commitPayload) || isRecord(value.commitPayload)) &&
    (isAbsent(value.approval) || isPurchaseApproval(value.approval, method)) &&
    (isAbsent(value.reason) || typeof value.reason === 'string');
  if (!shapeHolds) return false;
  if (state === 'approved' || state === 'committing') return isRecord(value.approval) && isRecord(value.commitPayload);
  return true;
}

// A record that could not be read back is never written.
const writeChecked = (record: object) => writeCheckedRecord('purchase', record, isPurchaseRecord, PURCHASE_WAL_CORRUPT);

/** Writes a new record in "dispatching" and answers it. */
export function beginPurchaseWal(intent: PurchaseIntent): Promise<PurchaseRecord> {
  const now = nowIso();
  return writeChecked({
    version: 1,
    operationId: randomUuid(),
    clientOrderId: intent.clientOrderId,
    fingerprint: intent.fingerprint,
    state: 'dispatching',
    method: intent.method,
    amount: intent.amount,
    dispatchedAt: now,
    updatedAt: now,
    ...(intent.commitPayload === undefined ? {} : { commitPayload: intent.commitPayload }),
  });
}

/** Writes the record with the changes; the purchase's identity and amount stay the record's. */
export function updatePurchaseWal(record: PurchaseRecord, changes: Partial<PurchaseRecord>): Promise<PurchaseRecord> {
  return writeChecked({
    ...record,
    ...changes,
    version: record.version,
    operationId: record.operationId,
    clientOrderId: record.clientOrderId,
    fingerprint: record.fingerprint,
    method: record.method,
    amount: record.amount,
    dispatchedAt: record.dispatchedAt,
    updatedAt: nowIso(),
  });
}

/** The live record, or null; "PURCHASE_WAL_CORRUPT" when it breaks the rules. */
export const loadPurchaseWal = () => loadCheckedRecord('purchase', isPurchaseRecord, PURCHASE_WAL_CORRUPT);

export const clearPurchaseWal = (record: { operationId: string }) => clearTerminalWal('purchase', record.operationId);

/** True when storing the order would also redeem a gift voucher or issue a cash receipt. */
export function commitPayloadHasSideEffects(record: { commitPayload?: unknown }): boolean {
  const payload = record.commitPayload;
  if (!isRecord(payload)) return false;
  if (isRecord(payload.inumberRedemption)) return true;
  const cardInfo = payload.cardInfo;
  if (!isRecord(cardInfo)) return false;
  return isRecord(cardInfo.cash_receipt) || (Array.isArray(cardInfo.cash_receipts) && cardInfo.cash_receipts.length > 0);
}

export type OfflineMatch = { kind: 'none' } | { kind: 'match' } | { kind: 'mismatch'; reason: string };

/** The offline orders kept under the id; the shared first step of both purchase matches. */
export function offlineOrdersOf(orders: readonly unknown[], clientOrderId: string): Record<string, unknown>[] {
  return orders.filter((order): order is Record<string, unknown> => isRecord(order) && order.id === clientOrderId);
}

const paramsOf = (order: Record<string, unknown>) => (isRecord(order.params) ? order.params : order);

function cardEvidenceMatches(record: PurchaseRecord, cardInfo: unknown): boolean {
  if (!isRecord(cardInfo) || !isRecord(cardInfo.kicc_terminal)) return false;
  const terminal = cardInfo.kicc_terminal;
  if (terminal.payment_method !== (record.method === 'easy' ? 'easy' : 'credit')) return false;
  if (!isBoundedText(terminal.approval_no)) return false;
  if (record.method === 'card' && !(isBoundedText(terminal.transaction_id) && isBoundedText(terminal.transaction_date))) return false;
  const approval = record.approval;
  if (!approval) return true;
  return (
    terminal.approval_no === approval.approval_no &&
    (approval.transaction_id === undefined || terminal.transaction_id === approval.transaction_id) &&
    (approval.transaction_date === undefined || terminal.transaction_date === approval.transaction_date)
  );
}

/** Whether the purchase's order is the one kept in the offline queue, and if not, why. */
export function matchOfflineOrder(record: PurchaseRecord, orders: readonly unknown[], storeId: string): OfflineMatch {
  const found = offlineOrdersOf(orders, record.clientOrderId);
  if (found.length === 0) return { kind: 'none' };
  if (found.length > 1) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_DUPLICATE' };
  const params = paramsOf(found[0]!);
  if (params.storeId !== storeId) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_STORE_MISMATCH' };
  if (params.total !== record.amount) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_AMOUNT_MISMATCH' };
  if (params.paymentMethod !== 'card' && params.paymentMethod !== 'easy') {
    return { kind: 'mismatch', reason: 'OFFLINE_ORDER_METHOD_MISMATCH' };
  }
  if (!cardEvidenceMatches(record, params.cardInfo)) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_PAYMENT_EVIDENCE_MISMATCH' };
  return { kind: 'match' };
}
