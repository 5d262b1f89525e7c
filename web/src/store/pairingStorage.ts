// Where the pairing lives: the web view's local storage, read at start and
// written by every pairing change (each of which reloads the page).
import { readLocal, removeLocal, writeLocal } from '../browser/storage';
import { isUuid } from '../rules/ids';
import { isLaterThan } from '../rules/times';
import { isDeviceOrderToken } from './pairingRules';

export const STORE_ID_KEY = 'pos_store_id';
export const STORE_NAME_KEY = 'pos_store_name';
export const DEVICE_ORDER_TOKEN_KEY = 'pos_device_order_token';
export const DEVICE_ORDER_TOKEN_EXPIRES_KEY = 'pos_device_order_token_expires_at';
export const ORDER_PREFIX_KEY = 'pos_order_prefix';
/** Session storage: "1" sends the pairing flow straight to the pairing code screen. */
export const SKIP_LEGACY_UPGRADE_KEY = 'pos_skip_legacy_credential_upgrade';

export interface StoredPairing {
  storeId: string;
  storeName: string;
  deviceOrderToken: string;
  deviceOrderTokenExpiresAt: string;
}

/** The state the store connection starts from, after the stored pairing was checked. */
export interface StartingPairing {
  connection: { storeId: string; storeName: string } | null;
  deviceOrderToken: string | null;
  deviceOrderTokenExpiresAt: string | null;
  requiresReconnect: boolean;
  requiresCredentialUpgrade: boolean;
  /** Store and token look usable: the database should confirm the token. */
  verifyToken: boolean;
  /** What of the stored pairing cannot be used and must be removed. */
  unusable: 'pairing' | 'token' | null;
}

export function removeDeviceToken(): void {
  removeLocal(DEVICE_ORDER_TOKEN_KEY);
  removeLocal(DEVICE_ORDER_TOKEN_EXPIRES_KEY);
}

function removePairing(): void {
  removeLocal(STORE_ID_KEY);
  removeLocal(STORE_NAME_KEY);
  removeDeviceToken();
}

/** Reads the stored pairing and judges what of it can be used (nothing is changed). */
export function readStartingPairing(now: number): StartingPairing {
  const storeId = readLocal(STORE_ID_KEY);
  const storeName = readLocal(STORE_NAME_KEY)?.trim() ?? '';
  const token = readLocal(DEVICE_ORDER_TOKEN_KEY);
  const expiresAt = readLocal(DEVICE_ORDER_TOKEN_EXPIRES_KEY);
  const none = { deviceOrderToken: null, deviceOrderTokenExpiresAt: null, verifyToken: false };

  if (!isUuid(storeId) || !storeName) {
    const anyStored = [storeId, readLocal(STORE_NAME_KEY), token, expiresAt].some((value) => value);
    return {
      ...none,
      connection: null,
      requiresReconnect: anyStored,
      requiresCredentialUpgrade: false,
      unusable: anyStored ? 'pairing' : null,
    };
  }
  const connection = { storeId, storeName };
  if (!isDeviceOrderToken(token) || !isLaterThan(expiresAt, now)) {
    return { ...none, connection, requiresReconnect: false, requiresCredentialUpgrade: true, unusable: 'token' };
  }
  return {
    connection,
    deviceOrderToken: token,
    deviceOrderTokenExpiresAt: expiresAt,
    requiresReconnect: false,
    requiresCredentialUpgrade: false,
    verifyToken: true,
    unusable: null,
  };
}

/** Removes what `readStartingPairing` found unusable. */
export function removeUnusable(starting: StartingPairing): void {
  if (starting.unusable === 'pairing') removePairing();
  if (starting.unusable === 'token') removeDeviceToken();
}

export function savePairing(pairing: StoredPairing): void {
  writeLocal(STORE_ID_KEY, pairing.storeId);
  writeLocal(STORE_NAME_KEY, pairing.storeName);
  writeLocal(DEVICE_ORDER_TOKEN_KEY, pairing.deviceOrderToken);
  writeLocal(DEVICE_ORDER_TOKEN_EXPIRES_KEY, pairing.deviceOrderTokenExpiresAt);
  clearSkipLegacyUpgrade();
}

export function forgetPairing(): void {
  markSkipLegacyUpgrade();
  removePairing();
}

export function readStoredStoreId(): string | null {
  return readLocal(STORE_ID_KEY);
}

export function readStoredDeviceOrderToken(): string | null {
  return readLocal(DEVICE_ORDER_TOKEN_KEY);
}

export function writeStoredStoreName(name: string): void {
  writeLocal(STORE_NAME_KEY, name);
}

export function writeOrderPrefix(prefix: string): void {
  writeLocal(ORDER_PREFIX_KEY, prefix);
}

export function skipsLegacyUpgrade(): boolean {
  try {
    return sessionStorage.getItem(SKIP_LEGACY_UPGRADE_KEY) === '1';
  } catch {
    return false;
  }
}

export function markSkipLegacyUpgrade(): void {
  try {
    sessionStorage.setItem(SKIP_LEGACY_UPGRADE_KEY, '1');
  } catch {
    // Without session storage the recovery screen simply shows again.
  }
}

function clearSkipLegacyUpgrade(): void {
  try {
    sessionStorage.removeItem(SKIP_LEGACY_UPGRADE_KEY);
  } catch {
    // Nothing to clear.
  }
}
