// Naver Pay connect: the store's identifiers for simple payments and the
// checkpoint session that the main routes keep the native side informed of.
import { invokeNative } from './bridge';
import { textOf } from '../rules/values';
import type { NaverpayConnectIdentifiers } from './types';

export interface NaverpayConnectStoreRow {
  naverpay_connect_enabled?: unknown;
  naverpay_connect_merchant_id?: unknown;
  naverpay_connect_terminal_id?: unknown;
}

/** The identifiers when connect is switched on and both ids are given, else null. */
export function naverpayConnectIdentifiers(storeRow: NaverpayConnectStoreRow | null | undefined): NaverpayConnectIdentifiers | null {
  if (storeRow?.naverpay_connect_enabled !== true) return null;
  const merchantId = textOf(storeRow.naverpay_connect_merchant_id).trim();
  const terminalId = textOf(storeRow.naverpay_connect_terminal_id).trim();
  return merchantId && terminalId ? { merchantId, terminalId } : null;
}

export interface NpayCheckpointSession {
  storeId: string;
  deviceOrderToken: string;
}

export const configureNpayCheckpoint = (session: NpayCheckpointSession | null) =>
  invokeNative<null>('npay_checkpoint_configure', { session });
