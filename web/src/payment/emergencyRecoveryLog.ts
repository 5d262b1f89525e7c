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
