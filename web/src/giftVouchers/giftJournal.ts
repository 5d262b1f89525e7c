// The live record of a gift voucher redemption. The voucher company's
// deduction cannot be looked up afterwards, so the record is written before
// the deduction is asked for ("dispatching"), gets the company's evidence when
// it succeeded ("redeemed"), and goes to a person ("manual_review", then the
// archive) whenever the outcome cannot be proven. One live record at a time.
import { randomUuid } from '../browser/uuid';
import { appendToArchive, type ArchiveSpec, type RecoveryArchive } from '../journals/recoveryArchive';
import {
  canonicalJson,
  fingerprintOf,
  isAbsent,
  isBoundedText,
  isDateText,
  isNonEmptyText,
  isNonNegativeAmount,
  isPositiveAmount,
  isRecord,
  isUuid,
} from '../journals/recordChecks';
import { clearTerminalWal, loadCheckedRecord, writeCheckedRecord } from '../journals/terminalJournal';

export const GIFT_WAL_INVALID_INTENT = 'GIFT_REDEMPTION_WAL_INVALID_INTENT';
export const GIFT_WAL_OPERATION_CONFLICT = 'GIFT_REDEMPTION_WAL_OPERATION_CONFLICT:';
export const GIFT_WAL_CORRUPT = 'GIFT_REDEMPTION_WAL_CORRUPT';
export const GIFT_WAL_STALE_SNAPSHOT = 'GIFT_REDEMPTION_WAL_STALE_SNAPSHOT';
export const GIFT_WAL_IMMUTABLE_IDENTITY = 'GIFT_REDEMPTION_WAL_IMMUTABLE_IDENTITY';
export const GIFT_WAL_INVALID_TRANSITION = 'GIFT_REDEMPTION_WAL_INVALID_TRANSITION';
export const GIFT_WAL_IMMUTABLE_EVIDENCE = 'GIFT_REDEMPTION_WAL_IMMUTABLE_EVIDENCE';
export const GIFT_WAL_ARCHIVE_CORRUPT = 'GIFT_REDEMPTION_WAL_ARCHIVE_CORRUPT';
export const GIFT_WAL_ARCHIVE_READBACK_FAILED = 'GIFT_REDEMPTION_WAL_ARCHIVE_READBACK_FAILED';
export const GIFT_WAL_ARCHIVED_CLEAR_CONFLICT = 'GIFT_REDEMPTION_WAL_ARCHIVED_CLEAR_CONFLICT';
export const GIFT_ARCHIVE_ID = 'gift-redemption-archive-v1';
export const GIFT_ARCHIVE_FALLBACK_REASON = 'NEW_SALE_RELEASED_UNRESOLVED_GIFT';

export type GiftState = 'dispatching' | 'redeemed' | 'manual_review';
export type GiftPaymentMethod = 'card' | 'easy' | 'cash' | 'store_prepaid' | 'mixed';

/** What the voucher company is asked to deduct. */
export interface GiftRequest {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
}

/** The company's evidence of a deduction. */
export interface GiftEvidence {
  brandAuthCode?: string;
  originalAuthCode?: string;
  resultCode?: string;
  balanceAfter?: number;
}

export interface GiftRecord extends GiftEvidence {
  version: 1;
  operationId: string;
  clientOrderId: string;
  fingerprint: string;
  paymentMethod: GiftPaymentMethod;
  request: GiftRequest;
  state: GiftState;
  createdAt: string;
  updatedAt: string;
  reason?: string;
}

export interface GiftIntent {
  clientOrderId: string;
  fingerprint: string;
  paymentMethod: GiftPaymentMethod;
  request: GiftRequest;
}

const METHODS: readonly string[] = ['card', 'easy', 'cash', 'store_prepaid', 'mixed'];
const MOVES: Record<GiftState, readonly GiftState[]> = {
  dispatching: ['dispatching', 'redeemed', 'manual_review'],
  redeemed: ['redeemed', 'manual_review'],
  manual_review: ['manual_review'],
};
const IDENTITY = ['version', 'operationId', 'clientOrderId', 'fingerprint', 'paymentMethod', 'request', 'createdAt'] as const;
const EVIDENCE = ['brandAuthCode', 'originalAuthCode', 'resultCode', 'balanceAfter', 'reason'] as const;
const KEYS = new Set<string>([...IDENTITY, 'state', 'updatedAt', ...EVIDENCE]);

const nowIso = () => new Date().toISOString();
const isText = (value: unknown, limit: number) => isBoundedText(value, limit) && isNonEmptyText(value);
const optional = (value: unknown, holds: (value: unknown) => boolean) => isAbsent(value) || holds(value);

/** True for exactly {couponNum, compCode, couponType, amount} within their limits. */
export function isGiftRequest(value: unknown): value is GiftRequest {
  return (
    isRecord(value) &&
    Object.keys(value).length === 4 &&
    isText(value.couponNum, 512) &&
    isText(value.compCode, 128) &&
    isText(value.couponType, 32) &&
    isPositiveAmount(value.amount)
  );
}

/** True when the value keeps every rule of a gift redemption record. */
export function isGiftRecord(value: unknown): value is GiftRecord {
  if (!isRecord(value) || !Object.keys(value).every((key) => KEYS.has(key))) return false;
  const base =
    value.version === 1 &&
    isUuid(value.operationId) &&
    isUuid(value.clientOrderId) &&
    isText(value.fingerprint, 256) &&
    METHODS.includes(value.paymentMethod as string) &&
    isGiftRequest(value.request) &&
    typeof value.state === 'string' &&
    value.state in MOVES &&
    isDateText(value.createdAt) &&
    isDateText(value.updatedAt) &&
    Date.parse(value.updatedAt) >= Date.parse(value.createdAt) &&
    optional(value.brandAuthCode, (v) => isText(v, 512)) &&
    optional(value.originalAuthCode, (v) => isText(v, 512)) &&
    optional(value.resultCode, (v) => isText(v, 128)) &&
    optional(value.balanceAfter, isNonNegativeAmount);
  if (!base) return false;
  switch (value.state as GiftState) {
    case 'dispatching':
      return EVIDENCE.every((key) => isAbsent(value[key]));
    case 'redeemed':
      return !isAbsent(value.brandAuthCode) && !isAbsent(value.originalAuthCode) && isAbsent(value.reason);
    case 'manual_review':
      return isText(value.reason, 2048);
  }
}

const writeChecked = (record: object) => writeCheckedRecord('gift-redemption', record, isGiftRecord, GIFT_WAL_CORRUPT);

/** The live record (checked) or null. */
export const loadGiftRedemption = () => loadCheckedRecord('gift-redemption', isGiftRecord, GIFT_WAL_CORRUPT);

/** True when the record of that operation was the live one and is gone. */
export const clearGiftRedemption = (record: { operationId: string }) => clearTerminalWal('gift-redemption', record.operationId);

/** Writes a new "dispatching" record for the intent, unless a record is live. */
export async function beginGiftRedemption(intent: GiftIntent): Promise<GiftRecord> {
  const holds =
    isUuid(intent.clientOrderId) &&
    isText(intent.fingerprint, 256) &&
    METHODS.includes(intent.paymentMethod) &&
    isGiftRequest(intent.request);
  if (!holds) throw new Error(GIFT_WAL_INVALID_INTENT);
  const live = await loadGiftRedemption();
  if (live) throw new Error(`${GIFT_WAL_OPERATION_CONFLICT}${live.operationId}`);
  const now = nowIso();
  return writeChecked({
    version: 1,
    operationId: randomUuid(),
    clientOrderId: intent.clientOrderId,
    fingerprint: intent.fingerprint,
    paymentMethod: intent.paymentMethod,
    request: { ...intent.request },
    state: 'dispatching',
    createdAt: now,
    updatedAt: now,
  });
}

/**
 * Writes the live record R with the changes: only when R is what is live, the
 * identity stays, the state move is allowed and no evidence once set changes.
 */
export async function updateGiftRedemption(
  record: GiftRecord,
  changes: Partial<Omit<GiftRecord, 'updatedAt'>> & Record<string, unknown>,
): Promise<GiftRecord> {
  const snapshot = JSON.parse(JSON.stringify(record)) as unknown;
  const live = isGiftRecord(snapshot) ? await loadGiftRedemption() : null;
  if (!live || canonicalJson(live) !== canonicalJson(snapshot)) throw new Error(GIFT_WAL_STALE_SNAPSHOT);
  const changesIdentity =
    'updatedAt' in changes ||
    IDENTITY.some((key) => key in changes && fingerprintOf(changes[key]) !== fingerprintOf(record[key]));
  if (changesIdentity) throw new Error(GIFT_WAL_IMMUTABLE_IDENTITY);
  const next: Record<string, unknown> = { ...record, ...changes, updatedAt: nowIso() };
  for (const key of IDENTITY) next[key] = record[key];
  if (!MOVES[record.state].includes(next.state as GiftState)) throw new Error(GIFT_WAL_INVALID_TRANSITION);
  if (EVIDENCE.some((key) => !isAbsent(record[key]) && fingerprintOf(record[key]) !== fingerprintOf(next[key]))) {
    throw new Error(GIFT_WAL_IMMUTABLE_EVIDENCE);
  }
  return writeChecked(next);
}

function isGiftArchive(document: RecoveryArchive): boolean {
  return (
    isDateText(document.updatedAt) &&
    document.entries.length <= 32 &&
    document.entries.every(
      (item) => isRecord(item) && isDateText(item.archivedAt) && isText(item.reason, 256) && isGiftRecord(item.entry),
    )
  );
}

const GIFT_ARCHIVE: ArchiveSpec = {
  scope: 'gift-redemption-archive',
  identity: GIFT_ARCHIVE_ID,
  fallbackReason: GIFT_ARCHIVE_FALLBACK_REASON,
  corrupt: GIFT_WAL_ARCHIVE_CORRUPT,
  readbackFailed: GIFT_WAL_ARCHIVE_READBACK_FAILED,
  holds: isGiftArchive,
};

/** Keeps the record in the gift archive (once, the newest 32), then clears it. */
export async function archiveGiftRedemption(record: GiftRecord, reason: unknown): Promise<void> {
  if (!isGiftRecord(record)) throw new Error(GIFT_WAL_CORRUPT);
  await appendToArchive(GIFT_ARCHIVE, record as unknown as Record<string, unknown>, reason);
  if (!(await clearGiftRedemption(record))) throw new Error(GIFT_WAL_ARCHIVED_CLEAR_CONFLICT);
}

/** Archives and clears whatever record is live (when the counter is handed over); answers it, or null when none was. */
export async function archiveLiveGiftRedemption(reason: string): Promise<GiftRecord | null> {
  const record = await loadGiftRedemption();
  if (record) await archiveGiftRedemption(record, reason);
  return record;
}
