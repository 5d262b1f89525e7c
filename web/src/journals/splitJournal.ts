// The live record of an order paid in several parts: every part already paid
// with its evidence, and at most one effect (terminal request, prepaid debit,
// cash receipt, gift redemption) under way. Also its archive for a manager
// and the tests by which the payment dialog decides it may clear it.
import { randomUuid } from '../browser/uuid';
import { appendToArchive, type ArchiveSpec } from './recoveryArchive';
import { offlineOrdersOf, type OfflineMatch } from './purchaseJournal';
import { fingerprintOf, isAbsent, isDateText, isNonEmptyText, isPositiveNumber, isRecord } from './recordChecks';
import { clearTerminalWal, loadCheckedRecord, writeCheckedRecord } from './terminalJournal';

export const SPLIT_PURCHASE_WAL_INVALID_INTENT = 'SPLIT_PURCHASE_WAL_INVALID_INTENT';
export const SPLIT_PURCHASE_WAL_CORRUPT = 'SPLIT_PURCHASE_WAL_CORRUPT';
export const SPLIT_PURCHASE_WAL_UNRESOLVED_EFFECT = 'SPLIT_PURCHASE_WAL_UNRESOLVED_EFFECT';
export const SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING = 'SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING';
export const SPLIT_PURCHASE_WAL_EFFECT_MISMATCH = 'SPLIT_PURCHASE_WAL_EFFECT_MISMATCH';
export const SPLIT_PURCHASE_WAL_ARCHIVE_CORRUPT = 'SPLIT_PURCHASE_WAL_ARCHIVE_CORRUPT';
export const SPLIT_PURCHASE_WAL_ARCHIVE_READBACK_FAILED = 'SPLIT_PURCHASE_WAL_ARCHIVE_READBACK_FAILED';
export const SPLIT_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT = 'SPLIT_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT';
export const SPLIT_ARCHIVE_ID = 'split-purchase-archive-v1';

export type SplitState = 'active' | 'committing' | 'compensating' | 'manual_review';
export type SplitMethod = 'card' | 'easy' | 'cash' | 'store_prepaid';
export type SplitEffectKind = 'terminal' | 'cash_receipt' | 'gift_redemption' | 'store_prepaid';

export interface SplitLine {
  id: string;
  method: SplitMethod;
  label: string;
  amount: number;
  paidAt: string;
  walEffect?: { effectId: string; kind: SplitEffectKind; method: SplitMethod; requestedAmount: number; startedAt: string };
  cardInfo?: Record<string, unknown>;
  storePrepaidTransactionId?: string;
  storePrepaidLinkedOrderId?: string;
  /** Store-prepaid lines: the customer's balance before and after this line's debit. */
  storePrepaidBalanceBefore?: number;
  storePrepaidBalanceAfter?: number;
  cashReceived?: number;
  compensationCompleted?: boolean;
}

export interface SplitEffect {
  effectId: string;
  kind: SplitEffectKind;
  amount: number;
  startedAt: string;
  method?: SplitMethod;
  request?: Record<string, unknown>;
}

export interface SplitRecord {
  version: 1;
  operationId: string;
  clientOrderId: string;
  fingerprint: string;
  state: SplitState;
  total: number;
  createdAt: string;
  updatedAt: string;
  lines: SplitLine[];
  pendingEffect?: SplitEffect;
  giftRedemption?: { redemption: { couponNum: string; compCode: string; couponType: string; amount: number } };
  giftCashReceipt?: Record<string, unknown>;
  reason?: string;
}

const STATES: readonly unknown[] = ['active', 'committing', 'compensating', 'manual_review'];
const EFFECT_METHOD: Record<SplitEffectKind, string | undefined> = {
  terminal: undefined,
  store_prepaid: 'store_prepaid',
  cash_receipt: 'cash',
  gift_redemption: undefined,
};
const LINE_EFFECT_KIND: Record<SplitMethod, SplitEffectKind> = {
  card: 'terminal',
  easy: 'terminal',
  store_prepaid: 'store_prepaid',
  cash: 'cash_receipt',
};
const CASH_RECEIPT_KEYS = new Set(['approval_no', 'transaction_id', 'transaction_date', 'purpose', 'mode', 'amount', 'scope', 'coupon_type']);

const nowIso = () => new Date().toISOString();
const optionalText = (value: unknown) => value === undefined || typeof value === 'string';

/** Cash receipt evidence: only the known keys, each of its kind. */
export function isCashReceiptEvidence(value: unknown): boolean {
  if (!isRecord(value) || Object.keys(value).some((key) => !CASH_RECEIPT_KEYS.has(key))) return false;
  return (
    isNonEmptyText(value.approval_no) &&
    typeof value.transaction_id === 'string' &&
    isNonEmptyText(value.transaction_date) &&
    optionalText(value.purpose) &&
    optionalText(value.mode) &&
    isPositiveNumber(value.amount) &&
    (value.scope === undefined || value.scope === 'cash' || value.scope === 'gifticon_exchange') &&
    optionalText(value.coupon_type)
  );
}

const terminalOf = (cardInfo: unknown) => (isRecord(cardInfo) && isRecord(cardInfo.kicc_terminal) ? cardInfo.kicc_terminal : null);

function isLine(line: unknown): line is SplitLine {
  if (!isRecord(line)) return false;
  const { method, amount } = line;
  if (!isNonEmptyText(line.id) || !isNonEmptyText(line.label) || !isPositiveNumber(amount) || !isDateText(line.paidAt)) return false;
  if (method !== 'card' && method !== 'easy' && method !== 'cash' && method !== 'store_prepaid') return false;
  if (!isAbsent(line.compensationCompleted) && typeof line.compensationCompleted !== 'boolean') return false;
  const effect = line.walEffect;
  const effectHolds =
    isRecord(effect) &&
    isNonEmptyText(effect.effectId) &&
    effect.kind === LINE_EFFECT_KIND[method] &&
    effect.method === method &&
    effect.requestedAmount === amount &&
    isDateText(effect.startedAt) &&
    line.id === `effect:${effect.effectId}`;
  if (method === 'card' || method === 'easy') {
    const terminal = terminalOf(line.cardInfo);
    return (
      effectHolds &&
      terminal !== null &&
      isNonEmptyText(terminal.approval_no) &&
      isNonEmptyText(terminal.transaction_id) &&
      isNonEmptyText(terminal.transaction_date) &&
      terminal.payment_method === (method === 'easy' ? 'easy' : 'credit') &&
      terminal.requested_amount === amount &&
      (terminal.response_amount === undefined || terminal.response_amount === amount)
    );
  }
  if (method === 'store_prepaid') {
    return (
      effectHolds &&
      isNonEmptyText(line.storePrepaidTransactionId) &&
      (isAbsent(line.storePrepaidLinkedOrderId) || isNonEmptyText(line.storePrepaidLinkedOrderId)) &&
      [line.storePrepaidBalanceBefore, line.storePrepaidBalanceAfter].every((balance) => isAbsent(balance) || (typeof balance === 'number' && Number.isSafeInteger(balance) && balance >= 0))
    );
  }
  // Cash: either a plain cash line, or one with its cash receipts.
  if (isAbsent(line.cardInfo) && isAbsent(effect)) return !line.id.startsWith('effect:');
  const receipts = isRecord(line.cardInfo) ? line.cardInfo.cash_receipts : undefined;
  return effectHolds && Array.isArray(receipts) && receipts.length > 0 && receipts.every(isCashReceiptEvidence);
}

function isCashReceiptRequest(request: unknown): boolean {
  if (isAbsent(request)) return true;
  if (!isRecord(request) || Object.keys(request).some((key) => !['purpose', 'couponType', 'cashReceiptScope'].includes(key))) {
    return false;
  }
  if (!optionalText(request.purpose)) return false;
  if (request.cashReceiptScope === 'gifticon_exchange') return isNonEmptyText(request.couponType);
  if (request.cashReceiptScope === 'cash') return isAbsent(request.couponType);
  return request.cashReceiptScope === undefined && isAbsent(request.couponType);
}

function isTerminalRequest(request: unknown): boolean {
  if (isAbsent(request)) return true;
  if (!isRecord(request)) return false;
  return (
    optionalText(request.approvalNo) &&
    optionalText(request.transactionId) &&
    optionalText(request.transactionDate) &&
    (request.responseAmount === undefined || (typeof request.responseAmount === 'number' && Number.isFinite(request.responseAmount)))
  );
}

function isEffect(effect: unknown): effect is SplitEffect {
  if (!isRecord(effect) || !isNonEmptyText(effect.effectId) || !isPositiveNumber(effect.amount) || !isDateText(effect.startedAt)) {
    return false;
  }
  switch (effect.kind) {
    case 'terminal':
      return (effect.method === 'card' || effect.method === 'easy') && isTerminalRequest(effect.request);
    case 'cash_receipt':
      return effect.method === EFFECT_METHOD.cash_receipt && isCashReceiptRequest(effect.request);
    case 'store_prepaid':
      return effect.method === EFFECT_METHOD.store_prepaid && (isAbsent(effect.request) || isRecord(effect.request));
    case 'gift_redemption':
      return effect.method === undefined && (isAbsent(effect.request) || isRecord(effect.request));
    default:
      return false;
  }
}

/** An effect whose amount must fit in what is still unpaid. */
export function countsAgainstRemaining(effect: Pick<SplitEffect, 'kind' | 'request'>): boolean {
  if (effect.kind === 'terminal' || effect.kind === 'store_prepaid') return true;
  return effect.kind === 'cash_receipt' && !(isRecord(effect.request) && effect.request.cashReceiptScope === 'gifticon_exchange');
}

const paidSum = (lines: readonly SplitLine[]) => lines.reduce((sum, line) => sum + line.amount, 0);
const cardKey = (line: SplitLine) => {
  const terminal = terminalOf(line.cardInfo)!;
  return JSON.stringify([terminal.approval_no, terminal.transaction_id, terminal.transaction_date]);
};

/** True when the value keeps every rule of a split purchase record. */
export function isSplitRecord(value: unknown): value is SplitRecord {
  if (!isRecord(value)) return false;
  const holds =
    value.version === 1 &&
    isNonEmptyText(value.operationId) &&
    isNonEmptyText(value.clientOrderId) &&
    isNonEmptyText(value.fingerprint) &&
    STATES.includes(value.state) &&
    isPositiveNumber(value.total) &&
    isDateText(value.createdAt) &&
    isDateText(value.updatedAt) &&
    Array.isArray(value.lines) &&
    value.lines.every(isLine) &&
    (isAbsent(value.pendingEffect) || isEffect(value.pendingEffect)) &&
    (isAbsent(value.giftRedemption) || isGiftRedemption(value.giftRedemption)) &&
    (isAbsent(value.giftCashReceipt) || isCashReceiptEvidence(value.giftCashReceipt));
  if (!holds) return false;
  const lines = value.lines as SplitLine[];
  const total = value.total as number;
  if (new Set(lines.map((line) => line.id)).size !== lines.length) return false;
  const cardLines = lines.filter((line) => line.method === 'card' || line.method === 'easy');
  if (new Set(cardLines.map(cardKey)).size !== cardLines.length) return false;
  const paid = paidSum(lines);
  if (paid > total) return false;
  const effect = value.pendingEffect as SplitEffect | undefined | null;
  if (value.state === 'committing' && (!isAbsent(effect) || paid !== total)) return false;
  if (value.state === 'compensating' && !isAbsent(effect)) return false;
  return isAbsent(effect) || !countsAgainstRemaining(effect) || effect.amount <= total - paid;
}

function isGiftRedemption(value: unknown): boolean {
  if (!isRecord(value) || !isRecord(value.redemption)) return false;
  const redemption = value.redemption;
  return (
    isNonEmptyText(redemption.couponNum) &&
    isNonEmptyText(redemption.compCode) &&
    isNonEmptyText(redemption.couponType) &&
    isPositiveNumber(redemption.amount)
  );
}

const writeChecked = (record: object) => writeCheckedRecord('split-purchase', record, isSplitRecord, SPLIT_PURCHASE_WAL_CORRUPT);

export function beginSplitWal(intent: { clientOrderId: string; fingerprint: string; total: number }): Promise<SplitRecord> {
  if (!isNonEmptyText(intent.clientOrderId) || !isNonEmptyText(intent.fingerprint) || !isPositiveNumber(intent.total)) {
    return Promise.reject(new Error(SPLIT_PURCHASE_WAL_INVALID_INTENT));
  }
  const now = nowIso();
  return writeChecked({
    version: 1,
    operationId: randomUuid(),
    clientOrderId: intent.clientOrderId,
    fingerprint: intent.fingerprint,
    state: 'active',
    total: intent.total,
    createdAt: now,
    updatedAt: now,
    lines: [],
  });
}

/** Writes the record with the changes after checking the result; its identity and total stay. */
export function updateSplitWal(record: SplitRecord, changes: Partial<SplitRecord>): Promise<SplitRecord> {
  return writeChecked({
    ...record,
    ...changes,
    version: record.version,
    operationId: record.operationId,
    clientOrderId: record.clientOrderId,
    fingerprint: record.fingerprint,
    total: record.total,
    createdAt: record.createdAt,
    updatedAt: nowIso(),
  });
}

/** Brackets the start of an effect: one at a time, and within what is still unpaid. */
export function startSplitEffect(
  record: SplitRecord,
  effect: Omit<SplitEffect, 'effectId' | 'startedAt'>,
): Promise<SplitRecord> {
  if (record.state !== 'active' || !isAbsent(record.pendingEffect)) {
    return Promise.reject(new Error(SPLIT_PURCHASE_WAL_UNRESOLVED_EFFECT));
  }
  if (countsAgainstRemaining(effect) && effect.amount > record.total - paidSum(record.lines)) {
    return Promise.reject(new Error(SPLIT_PURCHASE_WAL_EFFECT_EXCEEDS_REMAINING));
  }
  return updateSplitWal(record, { pendingEffect: { ...effect, effectId: randomUuid(), startedAt: nowIso() } });
}

/** Ends the pending effect with the changes it brought (typically the new line). */
export function finishSplitEffect(record: SplitRecord, effectId: string, changes: Partial<SplitRecord>): Promise<SplitRecord> {
  if (isAbsent(record.pendingEffect) || record.pendingEffect.effectId !== effectId) {
    return Promise.reject(new Error(SPLIT_PURCHASE_WAL_EFFECT_MISMATCH));
  }
  const next = { ...record, ...changes } as Partial<SplitRecord> & SplitRecord;
  delete next.pendingEffect;
  return writeChecked({ ...next, version: record.version, operationId: record.operationId, updatedAt: nowIso() });
}

export const loadSplitWal = () => loadCheckedRecord('split-purchase', isSplitRecord, SPLIT_PURCHASE_WAL_CORRUPT);

export const clearSplitWal = (record: { operationId: string }) => clearTerminalWal('split-purchase', record.operationId);

const SPLIT_ARCHIVE: ArchiveSpec = {
  scope: 'split-purchase-archive',
  identity: SPLIT_ARCHIVE_ID,
  fallbackReason: 'MANAGER_DEFERRED_RECONCILIATION',
  corrupt: SPLIT_PURCHASE_WAL_ARCHIVE_CORRUPT,
  readbackFailed: SPLIT_PURCHASE_WAL_ARCHIVE_READBACK_FAILED,
};

/** Keeps the record in the split archive (once), then clears it. */
export async function archiveAndClearSplitWal(record: SplitRecord, reason: unknown): Promise<void> {
  await appendToArchive(SPLIT_ARCHIVE, record as unknown as Record<string, unknown>, reason);
  if (!(await clearSplitWal(record))) throw new Error(SPLIT_PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT);
}

/** A live split record found when the payment dialog opens always goes to review. */
export function splitStartupDisposition(_record: SplitRecord): 'manual_review' {
  return 'manual_review';
}

export function isSameSplitIntent(
  record: SplitRecord,
  intent: { clientOrderId?: string; fingerprint: string; total: number; lines: unknown },
): boolean {
  return (
    Boolean(intent.clientOrderId) &&
    intent.clientOrderId === record.clientOrderId &&
    intent.fingerprint === record.fingerprint &&
    intent.total === record.total &&
    fingerprintOf(intent.lines) === fingerprintOf(record.lines)
  );
}

function splitPaymentMatches(line: SplitLine, payment: unknown): boolean {
  if (!isRecord(payment) || payment.method !== line.method || payment.amount !== line.amount) return false;
  if (line.walEffect && (payment.wal_effect_id !== line.walEffect.effectId || payment.wal_requested_amount !== line.walEffect.requestedAmount)) {
    return false;
  }
  if (line.method === 'card' || line.method === 'easy') {
    const ours = terminalOf(line.cardInfo);
    const theirs = isRecord(payment.kicc_terminal) ? payment.kicc_terminal : null;
    if (!ours || !theirs) return false;
    return (['approval_no', 'transaction_id', 'transaction_date', 'payment_method'] as const).every((key) => ours[key] === theirs[key]);
  }
  if (line.method === 'cash') return payment.cash_received === line.cashReceived;
  return payment.store_prepaid_transaction_id === line.storePrepaidTransactionId;
}

/** Whether the split purchase's order is the one kept in the offline queue, and if not, why. */
export function matchOfflineSplitOrder(record: SplitRecord, orders: readonly unknown[], storeId: string): OfflineMatch {
  const found = offlineOrdersOf(orders, record.clientOrderId);
  if (found.length === 0) return { kind: 'none' };
  if (found.length > 1) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_DUPLICATE' };
  const params = isRecord(found[0]!.params) ? found[0]!.params : found[0]!;
  if (params.storeId !== storeId) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_STORE_MISMATCH' };
  if (params.total !== record.total) return { kind: 'mismatch', reason: 'OFFLINE_ORDER_AMOUNT_MISMATCH' };
  if (params.paymentMethod !== 'mixed') return { kind: 'mismatch', reason: 'OFFLINE_ORDER_METHOD_MISMATCH' };
  const cardInfo = isRecord(params.cardInfo) ? params.cardInfo : {};
  const wal = isRecord(cardInfo.split_wal) ? cardInfo.split_wal : null;
  const payments = Array.isArray(cardInfo.split_payments) ? cardInfo.split_payments : null;
  const matches =
    wal !== null &&
    wal.operation_id === record.operationId &&
    wal.client_order_id === record.clientOrderId &&
    wal.fingerprint === record.fingerprint &&
    cardInfo.split_total === record.total &&
    cardInfo.split_paid_total === record.total &&
    payments !== null &&
    payments.length === record.lines.length &&
    record.lines.every((line, index) => splitPaymentMatches(line, payments[index]));
  return matches ? { kind: 'match' } : { kind: 'mismatch', reason: 'OFFLINE_ORDER_SPLIT_PAYMENT_EVIDENCE_MISMATCH' };
}

export type Clearability = 'clearable' | 'manual_review';

/** A committed split may be cleared only once every prepaid line is linked to that order. */
export function storePrepaidLinesClearable(record: SplitRecord, linkedOrderId?: string | null): Clearability {
  const prepaid = record.lines.filter((line) => line.method === 'store_prepaid');
  if (prepaid.length === 0) return 'clearable';
  if (!linkedOrderId || prepaid.some((line) => line.storePrepaidLinkedOrderId !== linkedOrderId)) return 'manual_review';
  return 'clearable';
}

/** A given-up split may be cleared only when every line's money went back; cash never goes back by itself. */
export function isSplitCompensationClearable(record: SplitRecord): Clearability {
  const done =
    record.state === 'compensating' &&
    isAbsent(record.pendingEffect) &&
    record.lines.every((line) => line.method !== 'cash' && line.compensationCompleted === true);
  return done ? 'clearable' : 'manual_review';
}
