// The purchase archive: purchase, store-prepaid and stranded-approval records
// left for a person to reconcile, the newest 32 kept. Also the listing of
// unfinished payment operations that the business day reports, and the
// stranded approvals (terminal approvals that belong to no order) that the
// reversal may cancel at the terminal.
import { createSerialChain } from './serialChain';
import { clearPurchaseWal, type PurchaseRecord } from './purchaseJournal';
import { isPrepaidChargeRecord } from './prepaidChargeJournal';
import { fnv1a32, hex8, isBoundedText, isDateText, isPositiveNumber, isRecord } from './recordChecks';
import { loadTerminalWal, writeTerminalWal } from './terminalJournal';

export const PURCHASE_ARCHIVE_ID = 'legacy-simple-pay-archive-v1';
export const ARCHIVE_ENTRY_LIMIT = 32;
export const ARCHIVE_REASON_LIMIT = 256;
export const DEFAULT_ARCHIVE_REASON = 'OPERATOR_DEFERRED_RECONCILIATION';
export const STRANDED_REASON_PREFIX = 'STRANDED_TERMINAL_APPROVAL:';
export const RECOVERY_CANDIDATE_LIMIT = 64;

export const PURCHASE_WAL_ARCHIVE_CORRUPT = 'PURCHASE_WAL_ARCHIVE_CORRUPT';
export const PURCHASE_WAL_ARCHIVE_READBACK_FAILED = 'PURCHASE_WAL_ARCHIVE_READBACK_FAILED';
export const PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT = 'PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT';

export interface ArchiveEntry {
  archivedAt: string;
  reason: string;
  entry: Record<string, unknown>;
}

export interface RecoveryArchive {
  version: 1;
  operationId: string;
  updatedAt: string;
  entries: ArchiveEntry[];
}

const nowIso = () => new Date().toISOString();
const archiveChain = createSerialChain();

/** The archive reason as stored: trimmed and cut, or the fallback when nothing is left. */
export function archiveReason(reason: unknown, fallback: string): string {
  const trimmed = typeof reason === 'string' ? reason.trim() : '';
  return trimmed === '' ? fallback : trimmed.slice(0, ARCHIVE_REASON_LIMIT);
}

const entryIdOf = (entry: unknown) => (isRecord(entry) && isRecord(entry.entry) ? entry.entry.operationId : undefined);

/** Reads a growing archive document: null when absent, the `corrupt` code when it is not one. */
export async function loadArchiveDocument(
  scope: ArchiveScope,
  identity: string,
  corrupt: string,
  holds: (document: RecoveryArchive) => boolean = () => true,
): Promise<RecoveryArchive | null> {
  const document = await loadTerminalWal(scope);
  if (document === null) return null;
  if (!isRecord(document) || document.version !== 1 || document.operationId !== identity || !Array.isArray(document.entries)) {
    throw new Error(corrupt);
  }
  if (!holds(document as unknown as RecoveryArchive)) throw new Error(corrupt);
  return document as unknown as RecoveryArchive;
}

export type ArchiveScope = 'purchase-archive' | 'split-purchase-archive' | 'gift-redemption-archive';

export interface ArchiveSpec {
  scope: ArchiveScope;
  identity: string;
  fallbackReason: string;
  corrupt: string;
  readbackFailed: string;
  /** Further rules the whole document must keep (its entries' own, for one); `corrupt` when it does not. */
  holds?: (document: RecoveryArchive) => boolean;
}

/** Appends the record unless it is archived already, keeps the newest 32 and reads the archive back. */
export async function appendToArchive(spec: ArchiveSpec, record: Record<string, unknown>, reason: unknown): Promise<void> {
  const archive = await loadArchiveDocument(spec.scope, spec.identity, spec.corrupt, spec.holds);
  const entries = archive?.entries ?? [];
  if (entries.some((entry) => entryIdOf(entry) === record.operationId)) return;
  const now = nowIso();
  const kept = [...entries, { archivedAt: now, reason: archiveReason(reason, spec.fallbackReason), entry: record }].slice(
    -ARCHIVE_ENTRY_LIMIT,
  );
  await writeTerminalWal(spec.scope, { version: 1, operationId: spec.identity, updatedAt: now, entries: kept });
  const readBack = await loadArchiveDocument(spec.scope, spec.identity, spec.corrupt, spec.holds);
  if (!readBack?.entries.some((entry) => entryIdOf(entry) === record.operationId)) throw new Error(spec.readbackFailed);
}

const PURCHASE_ARCHIVE: ArchiveSpec = {
  scope: 'purchase-archive',
  identity: PURCHASE_ARCHIVE_ID,
  fallbackReason: DEFAULT_ARCHIVE_REASON,
  corrupt: PURCHASE_WAL_ARCHIVE_CORRUPT,
  readbackFailed: PURCHASE_WAL_ARCHIVE_READBACK_FAILED,
};

/** Keeps the record in the purchase archive (once per operation id). */
export function archivePurchaseWal(record: { operationId: string; [key: string]: unknown } | { operationId: string }, reason: unknown): Promise<void> {
  return archiveChain(() => appendToArchive(PURCHASE_ARCHIVE, record as unknown as Record<string, unknown>, reason));
}

/** Archives the live purchase record, then clears it. */
export async function archiveAndClearPurchaseWal(record: PurchaseRecord, reason: unknown): Promise<void> {
  await archivePurchaseWal(record, reason);
  if (!(await clearPurchaseWal(record))) throw new Error(PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT);
}

const isArchiveId = (id: unknown): id is string => typeof id === 'string' && id.length >= 1 && id.length <= 128;

/** Removes the archived entries of those operations; answers how many went. Never fails. */
export function pruneRecoveryArchive(operationIds: readonly unknown[]): Promise<number> {
  const ids = new Set(operationIds.filter(isArchiveId));
  if (ids.size === 0) return Promise.resolve(0);
  return archiveChain(async () => {
    try {
      const archive = await loadArchiveDocument('purchase-archive', PURCHASE_ARCHIVE_ID, PURCHASE_WAL_ARCHIVE_CORRUPT).catch(
        () => null,
      );
      if (!archive) return 0;
      const kept = archive.entries.filter((entry) => !ids.has(entryIdOf(entry) as string));
      const removed = archive.entries.length - kept.length;
      if (removed === 0) return 0;
      await writeTerminalWal('purchase-archive', { ...archive, updatedAt: nowIso(), entries: kept });
      const readBack = await loadArchiveDocument('purchase-archive', PURCHASE_ARCHIVE_ID, PURCHASE_WAL_ARCHIVE_CORRUPT);
      if (readBack?.entries.some((entry) => ids.has(entryIdOf(entry) as string))) {
        console.warn('[terminal-wal] recovery archive prune readback mismatch');
        return 0;
      }
      return removed;
    } catch (failure) {
      console.warn('[terminal-wal] recovery archive prune failed', failure);
      return 0;
    }
  });
}

/** The archived entries, or an empty list when the archive is absent or unreadable. */
async function archivedEntries(): Promise<ArchiveEntry[]> {
  const archive = await loadArchiveDocument('purchase-archive', PURCHASE_ARCHIVE_ID, PURCHASE_WAL_ARCHIVE_CORRUPT);
  return archive?.entries ?? [];
}

export interface TerminalApproval {
  approvalNo: string;
  transactionId?: string;
  transactionDate: string;
  amount: number;
  paymentMethod?: string;
}

const STRANDED_STARTS = [2166136261, 16777619, 2654435769, 2246822507];

/** A fixed UUID-shaped id per approval (number, date's first six characters, amount). */
export function strandedApprovalId(approval: Pick<TerminalApproval, 'approvalNo' | 'transactionDate' | 'amount'>): string {
  const key = `stranded-terminal-approval:${approval.approvalNo}:${String(approval.transactionDate).slice(0, 6)}:${approval.amount}`;
  const d = STRANDED_STARTS.map((start) => hex8(fnv1a32(key, start))).join('');
  const variant = ((parseInt(d[16]!, 16) & 3) | 8).toString(16);
  return `${d.slice(0, 8)}-${d.slice(8, 12)}-8${d.slice(13, 16)}-${variant}${d.slice(17, 20)}-${d.slice(20, 32)}`;
}

/** The terminal's YYMMDDhhmmss as an instant in Korea time, or null when it does not read. */
export function terminalDateToIso(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const digits = /^(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})/.exec(value.trim());
  if (!digits) return null;
  const [yy, mo, dd, hh, mi, ss] = digits.slice(1).map(Number) as [number, number, number, number, number, number];
  const ms = Date.UTC(2000 + yy, mo - 1, dd, hh - 9, mi, ss);
  const check = new Date(ms + 9 * 3_600_000);
  const exact =
    check.getUTCMonth() === mo - 1 && check.getUTCDate() === dd && check.getUTCHours() === hh && mi < 60 && ss < 60;
  return exact ? new Date(ms).toISOString() : null;
}

const isEasyMethod = (method: unknown) => method === 'easy' || method === 'simple_pay';

/** Keeps an approval that belongs to no order in the archive for reversal or reconciliation. */
export function recordStrandedApproval(approval: TerminalApproval, detail: string, clientOrderId?: string | null): Promise<void> {
  const now = nowIso();
  const reason = `${STRANDED_REASON_PREFIX}${detail}`.slice(0, ARCHIVE_REASON_LIMIT);
  const entry: Record<string, unknown> = {
    version: 1,
    kind: 'stranded-terminal-approval',
    operationId: strandedApprovalId(approval),
    ...(clientOrderId ? { clientOrderId } : {}),
    state: 'manual_review',
    method: isEasyMethod(approval.paymentMethod) ? 'easy' : 'card',
    amount: approval.amount,
    dispatchedAt: terminalDateToIso(approval.transactionDate) ?? now,
    updatedAt: now,
    approval: {
      approval_no: approval.approvalNo,
      transaction_id: approval.transactionId ?? '',
      transaction_date: approval.transactionDate,
    },
    reason,
  };
  return archivePurchaseWal(entry as { operationId: string }, reason);
}

export const forgetStrandedApproval = (approval: Pick<TerminalApproval, 'approvalNo' | 'transactionDate' | 'amount'>) =>
  pruneRecoveryArchive([strandedApprovalId(approval)]);

export interface StrandedCandidate {
  operationId: string;
  target: { approvalNo: string; transactionId: string; transactionDate: string; amount: number; paymentMethod: 'easy' | 'credit' };
}

const cutText = (value: unknown, limit: number) => {
  const text = typeof value === 'string' ? value.trim() : '';
  return text.length <= limit ? text : '';
};

/** The archived approvals of those operations that the terminal could still reverse. Never fails. */
export async function listStrandedApprovalCandidates(operationIds: readonly unknown[]): Promise<StrandedCandidate[]> {
  const ids = new Set(operationIds.filter(isArchiveId));
  if (ids.size === 0) return [];
  try {
    const candidates: StrandedCandidate[] = [];
    for (const { entry } of await archivedEntries()) {
      if (!isRecord(entry) || !ids.has(entry.operationId as string)) continue;
      if (entry.state !== 'manual_review' || (entry.method !== 'card' && entry.method !== 'easy')) continue;
      if (!isPositiveNumber(entry.amount)) continue;
      const approval = isRecord(entry.approval) ? entry.approval : {};
      const approvalNo = cutText(approval.approval_no, 32);
      const transactionId = cutText(approval.transaction_id, 64);
      const transactionDate = cutText(approval.transaction_date, 64);
      if (approvalNo === '' || transactionDate.length < 6 || (entry.method === 'easy' && transactionId === '')) continue;
      candidates.push({
        operationId: entry.operationId as string,
        target: {
          approvalNo,
          transactionId,
          transactionDate,
          amount: entry.amount,
          paymentMethod: entry.method === 'easy' ? 'easy' : 'credit',
        },
      });
    }
    return candidates;
  } catch (failure) {
    console.warn('[terminal-wal] stranded approval candidates unavailable', failure);
    return [];
  }
}

export interface RecoveryCandidate {
  operationId: string;
  operationKind: 'order' | 'prepaid_charge';
  clientOrderId?: string;
  storeId?: string;
  method: string;
  amount: number;
  dispatchedAt: string;
  state: string;
  reason?: string;
  approvalNo?: string;
  transactionId?: string;
  transactionDate?: string;
  source: 'purchase' | 'purchase_archive' | 'prepaid_charge';
}

const CANDIDATE_STATES: readonly unknown[] = ['dispatching', 'approved', 'committing', 'manual_review'];
const optionalText = (value: unknown) => (isBoundedText(value) ? value : undefined);

function orderCandidate(record: unknown, source: 'purchase' | 'purchase_archive'): RecoveryCandidate | null {
  if (!isRecord(record)) return null;
  const { operationId, method, amount, dispatchedAt, state } = record;
  if (typeof operationId !== 'string' || operationId === '' || (method !== 'card' && method !== 'easy')) return null;
  if (!isPositiveNumber(amount) || !isDateText(dispatchedAt) || !CANDIDATE_STATES.includes(state)) return null;
  const approval = isRecord(record.approval) ? record.approval : {};
  return dropUndefined<RecoveryCandidate>({
    operationId,
    operationKind: 'order',
    clientOrderId: optionalText(record.clientOrderId),
    method,
    amount,
    dispatchedAt,
    state: state as string,
    reason: optionalText(record.reason),
    approvalNo: optionalText(approval.approval_no),
    transactionId: optionalText(approval.transaction_id),
    transactionDate: optionalText(approval.transaction_date),
    source,
  });
}

function dropUndefined<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, item]) => item !== undefined)) as T;
}

/** Every unfinished payment operation: the live purchase, the archive, the live prepaid charge; at most 64. */
export async function listPaymentRecoveryCandidates(): Promise<RecoveryCandidate[]> {
  const candidates: RecoveryCandidate[] = [];
  const collect = async (step: () => Promise<void>) => {
    try {
      await step();
    } catch {
      // Each source that cannot be read is left out; the others are still reported.
    }
  };
  await collect(async () => {
    const live = orderCandidate(await loadTerminalWal('purchase'), 'purchase');
    if (live) candidates.push(live);
  });
  await collect(async () => {
    for (const { entry } of await archivedEntries()) {
      const archived = orderCandidate(entry, 'purchase_archive');
      if (archived) candidates.push(archived);
    }
  });
  await collect(async () => {
    const charge = await loadTerminalWal('prepaid-charge');
    if (!isPrepaidChargeRecord(charge)) return;
    candidates.push(
      dropUndefined<RecoveryCandidate>({
        operationId: charge.operationId,
        operationKind: 'prepaid_charge',
        storeId: charge.storeId,
        method: 'card',
        amount: charge.amount,
        dispatchedAt: charge.dispatchedAt,
        state: charge.state,
        reason: optionalText(charge.reason),
        approvalNo: optionalText(charge.approval?.approval_no),
        transactionId: optionalText(charge.approval?.transaction_id),
        transactionDate: optionalText(charge.approval?.transaction_date),
        source: 'prepaid_charge',
      }),
    );
  });
  const seen = new Set<string>();
  return candidates
    .filter((candidate) => !seen.has(candidate.operationId) && Boolean(seen.add(candidate.operationId)))
    .slice(0, RECOVERY_CANDIDATE_LIMIT);
}
