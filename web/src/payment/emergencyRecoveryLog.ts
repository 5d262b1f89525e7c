// The last resort for payment records that neither the journal archive nor
// headquarters could take: kept in local storage so that the counter can go
// on. Entries are appended (earlier ones are never overwritten), the log is
// read back before a caller may clear the records it holds, and no raw
// terminal reply is kept.
import { readLocal, writeLocal } from '../browser/storage';
import { cleanCardInfo } from '../offline/offlineEntries';

export const EMERGENCY_LOG_KEY = 'pos_recovery_emergency_log_v1';
const DETAIL_LIMIT = 2048;
const ERROR_LIMIT = 1024;

export interface EmergencyEntry {
  recordedAt: string;
  reason: string;
  detail: string | null;
  error: string;
  operationIds: string[];
  entries: { purchase?: unknown; split?: unknown; storePrepaid?: unknown; gift?: unknown };
}

/** The entries kept so far; an older single entry counts as one, unreadable text is kept as it was found. */
export function readEmergencyLog(): unknown[] {
  const text = readLocal(EMERGENCY_LOG_KEY);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [value];
  } catch {
    return [{ unreadable: text }];
  }
}

/** Appends the entry; true only when the log read back holds it. */
export function appendEmergencyLog(entry: Omit<EmergencyEntry, 'recordedAt'>, now = new Date()): boolean {
  const kept: EmergencyEntry = {
    recordedAt: now.toISOString(),
    reason: entry.reason,
    detail: entry.detail === null ? null : entry.detail.slice(0, DETAIL_LIMIT),
    error: entry.error.slice(0, ERROR_LIMIT),
    operationIds: entry.operationIds,
    entries: cleanCardInfo(entry.entries) as EmergencyEntry['entries'],
  };
  const text = JSON.stringify(kept);
  if (!writeLocal(EMERGENCY_LOG_KEY, JSON.stringify([...readEmergencyLog(), kept]))) return false;
  return readEmergencyLog().some((found) => JSON.stringify(found) === text);
}

/**
 * Hands a payment record to headquarters' archive and clears it. When the
 * archive cannot take it, the record goes to this log and is cleared only once
 * the log reads back with it; otherwise it stays live for the next start.
 */
export async function handOverRecord<R extends { operationId: string; reason?: string | null }>(
  kind: 'split' | 'storePrepaid',
  record: R,
  reason: string,
  journal: { archiveAndClear(record: R, reason: string): Promise<unknown>; clear(record: R): Promise<unknown> },
): Promise<void> {
  try {
    await journal.archiveAndClear(record, reason);
  } catch (failure) {
    console.error('[POS] deferred recovery archive failed', failure);
    const logged = appendEmergencyLog({
      reason,
      detail: record.reason ?? null,
      error: String(failure),
      operationIds: [record.operationId],
      entries: { [kind]: record },
    });
    if (logged) await journal.clear(record).catch((clearFailure) => console.warn(`[POS] ${kind} record clear failed`, clearFailure));
  }
}
