// The interface's one road to the native terminal operation journal: write,
// load and clear the live record of a scope, each call limited to 10 s. Outside
// the desktop shell the journal lives in local storage instead, without the
// native side's conflict rules, size limit, protection or quarantine.
import { localStorageOrNull } from '../browser/storage';
import { isDesktopShell } from '../native/bridge';
import {
  terminalWalClear,
  terminalWalLoad,
  terminalWalWrite,
  type TerminalWalRecord,
  type TerminalWalScope,
} from '../native/terminalWal';
import { withStageTimeout } from '../payment/stageLimits';
import { isPlainObject } from '../rules/values';

export type { TerminalWalRecord, TerminalWalScope };

export const WAL_FALLBACK_PREFIX = 'mirelund_terminal_wal_fallback_v1:';
export const WAL_CALL_LIMIT_MS = 10_000;
export const WAL_CORRUPT_PREFIX = 'TERMINAL_WAL_CORRUPT:';
// The native journal's own refusals of a record it cannot keep.
export const WAL_INVALID_RECORD = 'invalid terminal WAL scope or record';
export const WAL_MISSING_OPERATION_ID = 'terminal WAL record has no operation id';
export const WAL_INVALID_OPERATION_ID = 'terminal WAL record has an invalid operation id';
const MAX_OPERATION_ID_BYTES = 128;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** True when the value can name a journal operation: a text of 1 to 128 bytes after trimming. */
export function isJournalOperationId(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const length = utf8Length(value.trim());
  return length >= 1 && length <= MAX_OPERATION_ID_BYTES;
}

const fallbackKey = (scope: TerminalWalScope) => `${WAL_FALLBACK_PREFIX}${scope}`;

function fallbackStorage(): Storage {
  const storage = localStorageOrNull();
  if (!storage) throw new Error('TERMINAL_WAL_STORAGE_UNAVAILABLE');
  return storage;
}

function readFallback(scope: TerminalWalScope): unknown {
  const text = fallbackStorage().getItem(fallbackKey(scope));
  if (text === null || text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch (failure) {
    throw new Error(`${WAL_CORRUPT_PREFIX}${failure instanceof Error ? failure.message : String(failure)}`);
  }
}

/**
 * Writes the scope's live record. A value that is not a record with a usable
 * operation id is refused here, in both modes, with the native journal's own
 * texts, before anything is written.
 */
export async function writeTerminalWal(scope: TerminalWalScope, record: object): Promise<void> {
  if (!isPlainObject(record)) throw new Error(WAL_INVALID_RECORD);
  if (typeof record.operationId !== 'string') throw new Error(WAL_MISSING_OPERATION_ID);
  if (!isJournalOperationId(record.operationId)) throw new Error(WAL_INVALID_OPERATION_ID);
  if (isDesktopShell()) {
    await withStageTimeout(terminalWalWrite(scope, record as TerminalWalRecord), 'wal_io', WAL_CALL_LIMIT_MS);
    return;
  }
  // A full or locked storage fails the write with the browser's own error.
  fallbackStorage().setItem(fallbackKey(scope), JSON.stringify(record));
}

/** The scope's live record, or null when there is none. */
export async function loadTerminalWal(scope: TerminalWalScope): Promise<unknown> {
  if (isDesktopShell()) {
    const record = await withStageTimeout(terminalWalLoad(scope), 'wal_io', WAL_CALL_LIMIT_MS);
    return record ?? null;
  }
  return readFallback(scope);
}

/** True when the live record of that operation was cleared; false when the scope holds another or none. */
export async function clearTerminalWal(scope: TerminalWalScope, operationId: string): Promise<boolean> {
  if (isDesktopShell()) {
    return (await withStageTimeout(terminalWalClear(scope, operationId), 'wal_io', WAL_CALL_LIMIT_MS)) === true;
  }
  const record = readFallback(scope);
  if (!isPlainObject(record) || record.operationId !== operationId) return false;
  fallbackStorage().removeItem(fallbackKey(scope));
  return true;
}

/** The scope's live record when it keeps its rules, null when there is none; `corrupt` when it breaks them. */
export async function loadCheckedRecord<T>(scope: TerminalWalScope, holds: (value: unknown) => value is T, corrupt: string): Promise<T | null> {
  const record = await loadTerminalWal(scope);
  if (record === null) return null;
  if (!holds(record)) throw new Error(corrupt);
  return record;
}

/** Writes the record only when it keeps its rules, so that what is written can always be read; else `corrupt`. */
export async function writeCheckedRecord<T extends object>(
  scope: TerminalWalScope,
  record: object,
  holds: (value: unknown) => value is T,
  corrupt: string,
): Promise<T> {
  if (!holds(record)) throw new Error(corrupt);
  await writeTerminalWal(scope, record);
  return record;
}
