// A stored store pairing for tests of the screens behind it.
import {
  DEVICE_ORDER_TOKEN_EXPIRES_KEY,
  DEVICE_ORDER_TOKEN_KEY,
  STORE_ID_KEY,
  STORE_NAME_KEY,
} from '../store/pairingStorage';

export const TEST_STORE_ID = '5b1c0de0-0000-4000-8000-000000000001';
export const TEST_STORE_NAME = '미렐룬드 커피 시범점';
export const TEST_DEVICE_TOKEN = '0123456789abcdef'.repeat(4);
export const DAY_MS = 86_400_000;

/** Writes a usable pairing (token valid for 30 days); a field given as null is left out. */
export function storePairing(fields: Partial<Record<'storeId' | 'storeName' | 'token' | 'expiresAt', string | null>> = {}) {
  const values = {
    [STORE_ID_KEY]: fields.storeId === undefined ? TEST_STORE_ID : fields.storeId,
    [STORE_NAME_KEY]: fields.storeName === undefined ? TEST_STORE_NAME : fields.storeName,
    [DEVICE_ORDER_TOKEN_KEY]: fields.token === undefined ? TEST_DEVICE_TOKEN : fields.token,
    [DEVICE_ORDER_TOKEN_EXPIRES_KEY]:
      fields.expiresAt === undefined ? new Date(Date.now() + 30 * DAY_MS).toISOString() : fields.expiresAt,
  };
  for (const [key, value] of Object.entries(values)) if (value !== null) localStorage.setItem(key, value);
}
