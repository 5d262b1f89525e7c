// One order waiting in the offline queue, as it is kept: the device token and
// raw terminal answers stripped, and orders whose payment evidence does not
// hold together set aside for a person instead of being replayed.
import { fingerprintOf, isPositiveAmount, isRecord, isUuid, isVersionedUuid, MAX_AMOUNT } from '../journals/recordChecks';

export const OFFLINE_REVIEW_CODE = 'OFFLINE_FINANCIAL_EVIDENCE_REQUIRES_MANUAL_REVIEW';
/** Id prefix of an entry that could not be read as an order; it waits for review with what was found. */
export const UNREADABLE_ENTRY_PREFIX = 'unreadable:';

export interface OfflineOrderParams extends Record<string, unknown> {
  storeId?: string;
  staffId?: string;
  items?: unknown[];
  subtotal?: number;
  discount?: number;
  total?: number;
  paymentMethod?: string;
  userId?: string | null;
  cardInfo?: unknown;
  orderPrefix?: string;
  barcodeCode?: string;
  printedCode?: string;
  userCouponCode?: string | null;
  pickupType?: 'takeout' | 'store';
  pagerRequired?: boolean;
  pagerNumber?: number;
  stampCouponIds?: string[];
  deviceOrderToken?: string;
}

export interface OfflineOrderEntry {
  id: string;
  createdAt: string;
  params: OfflineOrderParams;
  syncAttempts: number;
  syncState?: 'manual_review';
  lastError?: string;
  nextSyncAt?: string;
  blockedReason?: string;
  blockedDetail?: string;
  blockedAt?: string;
  /** What was found in place of an entry that could not be read. */
  unreadable?: unknown;
}

const squash = (key: string) => key.replace(/[^A-Za-z0-9]/g, '').toLowerCase();
const RAW_KEYS = new Set(['raw', 'rawresponse', 'kiccrawresponse']);
const RECEIPT_KEYS = new Set(['cashreceipt', 'cashreceipts', 'giftcashreceipt']);
const RECEIPT_IDENTIFIER_KEYS = new Set(['identifier', 'identifiermasked', 'cardno', 'rq04']);

/** Card information without raw terminal answers, and without customer identifiers below cash receipts. */
export function cleanCardInfo(value: unknown, belowReceipt = false): unknown {
  if (Array.isArray(value)) return value.map((item) => cleanCardInfo(item, belowReceipt));
  if (!isRecord(value)) return value;
  const cleaned: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    const name = squash(key);
    if (RAW_KEYS.has(name) || (belowReceipt && RECEIPT_IDENTIFIER_KEYS.has(name))) continue;
    cleaned[key] = cleanCardInfo(item, belowReceipt || RECEIPT_KEYS.has(name));
  }
  return cleaned;
}

const hasValue = (value: unknown) => value !== undefined && value !== null && value !== '';
const prepaidKeyWithValue = (record: Record<string, unknown>) =>
  Object.entries(record).some(([key, value]) => key.startsWith('store_prepaid_') && hasValue(value));

/** The card information carries evidence of a store prepaid debit. */
export function carriesPrepaidEvidence(cardInfo: unknown): boolean {
  if (!isRecord(cardInfo)) return false;
  if (prepaidKeyWithValue(cardInfo)) return true;
  const payments = cardInfo.split_payments;
  return (
    Array.isArray(payments) &&
    payments.some((payment) => isRecord(payment) && (payment.method === 'store_prepaid' || prepaidKeyWithValue(payment)))
  );
}

/** The order was paid wholly or partly from a store prepaid balance. */
export function isPrepaidPaid(params: OfflineOrderParams): boolean {
  return params.paymentMethod === 'store_prepaid' || carriesPrepaidEvidence(params.cardInfo);
}

function storePrepaidEvidenceHolds(params: OfflineOrderParams): boolean {
  const cardInfo = params.cardInfo;
  return (
    isRecord(cardInfo) &&
    !('split_payments' in cardInfo) &&
    isUuid(params.userId) &&
    isVersionedUuid(cardInfo.store_prepaid_transaction_id) &&
    isPositiveAmount(cardInfo.store_prepaid_amount) &&
    isPositiveAmount(params.total) &&
    cardInfo.store_prepaid_amount === params.total
  );
}

function mixedEvidenceHolds(params: OfflineOrderParams): boolean {
  const cardInfo = params.cardInfo;
  if (!isRecord(cardInfo) || !Array.isArray(cardInfo.split_payments)) return false;
  if ('store_prepaid_transaction_id' in cardInfo || 'store_prepaid_amount' in cardInfo) return false;
  const total = params.total;
  if (!isPositiveAmount(total) || cardInfo.split_total !== total || cardInfo.split_paid_total !== total) return false;
  let sum = 0;
  let prepaid = false;
  const transactions = new Set<string>();
  for (const payment of cardInfo.split_payments) {
    if (!isRecord(payment) || !['card', 'easy', 'cash', 'store_prepaid'].includes(payment.method as string)) return false;
    if (!isPositiveAmount(payment.amount)) return false;
    sum += payment.amount;
    if (sum > MAX_AMOUNT) return false;
    if (payment.method === 'store_prepaid') {
      const id = payment.store_prepaid_transaction_id;
      if (!isVersionedUuid(id) || transactions.has(id.toLowerCase())) return false;
      transactions.add(id.toLowerCase());
      prepaid = true;
    } else if (Object.keys(payment).some((key) => key.startsWith('store_prepaid_'))) {
      return false;
    }
  }
  return sum === total && (!prepaid || isUuid(params.userId));
}

/** True when the entry's payment evidence cannot be replayed without a person looking at it. */
export function isSetAside(entry: OfflineOrderEntry): boolean {
  if (entry.id.startsWith(UNREADABLE_ENTRY_PREFIX)) return true;
  const params = entry.params;
  if (params.paymentMethod === 'store_prepaid') return !storePrepaidEvidenceHolds(params);
  if (params.paymentMethod === 'mixed') return !mixedEvidenceHolds(params);
  return carriesPrepaidEvidence(params.cardInfo);
}

/**
 * The entry as it is kept. What cannot be read as an order (not a record, no
 * text id, no creation time, no parameters) is kept under a stable id with
 * everything that was found, and goes to review instead of being replayed or
 * thrown away.
 */
export function normaliseOfflineEntry(value: unknown): OfflineOrderEntry {
  const readable =
    isRecord(value) && typeof value.id === 'string' && value.id !== '' && typeof value.createdAt === 'string' && isRecord(value.params);
  if (!readable) {
    return {
      id: `${UNREADABLE_ENTRY_PREFIX}${fingerprintOf(value)}`,
      createdAt: isRecord(value) && typeof value.createdAt === 'string' ? value.createdAt : '',
      params: {},
      syncAttempts: 0,
      syncState: 'manual_review',
      lastError: OFFLINE_REVIEW_CODE,
      unreadable: isRecord(value) && 'unreadable' in value ? value.unreadable : value,
    };
  }
  const { deviceOrderToken: _token, ...params } = value.params as OfflineOrderParams;
  if ('cardInfo' in params) params.cardInfo = cleanCardInfo(params.cardInfo);
  const entry = {
    ...value,
    params,
    syncAttempts: typeof value.syncAttempts === 'number' && Number.isFinite(value.syncAttempts) ? value.syncAttempts : 0,
  } as OfflineOrderEntry;
  if (isSetAside(entry) || entry.syncState === 'manual_review') {
    entry.syncState = 'manual_review';
    entry.lastError = OFFLINE_REVIEW_CODE;
  }
  return entry;
}

/** Oldest first by creation time as text (a stable sort keeps equal times in their order). */
export const byCreatedAt = (a: OfflineOrderEntry, b: OfflineOrderEntry) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;

/** When an entry went to review: when it was blocked, else when it was queued. */
export const reviewTimeOf = (entry: OfflineOrderEntry) => entry.blockedAt ?? entry.createdAt;
