// Naver Pay connect: the store's identifiers for simple payments and the
// checkpoint session that the main routes keep the native side informed of.
import { invokeNative } from './bridge';
import type { NaverpayConnectIdentifiers } from './types';

export interface NaverpayConnectStoreRow {
  naverpay_connect_enabled?: unknown;
  naverpay_connect_merchant_id?: unknown;
  naverpay_connect_terminal_id?: unknown;
}

function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The identifiers when connect is switched on and both ids are given, else null. */
export function naverpayConnectIdentifiers(storeRow: NaverpayConnectStoreRow | null | undefined): NaverpayConnectIdentifiers | null {
  if (storeRow?.naverpay_connect_enabled !== true) return null;
  const merchantId = trimmedText(storeRow.naverpay_connect_merchant_id);
  const terminalId = trimmedText(storeRow.naverpay_connect_terminal_id);
  return merchantId && terminalId ? { merchantId, terminalId } : null;
}

export interface NpayCheckpointSession {
  storeId: string;
  deviceOrderToken: string;
}

export const configureNpayCheckpoint = (session: NpayCheckpointSession | null) =>
  invokeNative<null>('npay_checkpoint_configure', { session });
