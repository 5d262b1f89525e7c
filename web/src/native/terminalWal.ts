// The native terminal operation journal: one live record per scope, kept
// crash-safe and encrypted by the native side. The journal client of the
// payment flows adds its time limits and its fallback outside the shell.
import { invokeNative } from './bridge';

export const TERMINAL_WAL_SCOPES = [
  'purchase',
  'purchase-archive',
  'split-purchase',
  'split-purchase-archive',
  'store-prepaid-purchase',
  'prepaid-charge',
  'cash-receipt',
  'refund',
  'gift-redemption',
  'gift-redemption-archive',
  'offline-order-queue',
  'offline-order-archive',
] as const;

export type TerminalWalScope = (typeof TERMINAL_WAL_SCOPES)[number];

/** A journal record: an object whose `operationId` names the operation it belongs to. */
export type TerminalWalRecord = { operationId: string } & Record<string, unknown>;

/** The scope's live record, or null when there is none. */
export const terminalWalLoad = (scope: TerminalWalScope) => invokeNative<unknown>('terminal_wal_load', { scope });
export const terminalWalWrite = (scope: TerminalWalScope, record: TerminalWalRecord) =>
  invokeNative<null>('terminal_wal_write', { scope, record });
/** True when the scope's live record of that operation was cleared. */
export const terminalWalClear = (scope: TerminalWalScope, operationId: string) =>
  invokeNative<boolean>('terminal_wal_clear', { scope, operationId });
