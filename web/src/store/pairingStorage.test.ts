import { readStartingPairing, removeUnusable } from './pairingStorage';
import { storePairing, TEST_DEVICE_TOKEN, TEST_STORE_ID } from '../testkit/pairing';

const NOW = Date.parse('2025-03-14T03:00:00.000Z');
const KEYS = ['pos_store_id', 'pos_store_name', 'pos_device_order_token', 'pos_device_order_token_expires_at'];
const stored = () => KEYS.filter((key) => localStorage.getItem(key) !== null);

describe('the stored pairing at start', () => {
  it.each([
    ['valid, token in upper case', { token: TEST_DEVICE_TOKEN.toUpperCase() }, 'paired', KEYS],
    ['a token of 63 digits', { token: TEST_DEVICE_TOKEN.slice(1) }, 'upgrade', KEYS.slice(0, 2)],
    ['an expiry equal to now', { expiresAt: new Date(NOW).toISOString() }, 'upgrade', KEYS.slice(0, 2)],
    ['an unparseable expiry', { expiresAt: 'soon' }, 'upgrade', KEYS.slice(0, 2)],
    ['no token', { token: null, expiresAt: null }, 'upgrade', KEYS.slice(0, 2)],
    ['a store id that is no UUID', { storeId: 'store-1' }, 'reconnect', []],
    ['a blank store name', { storeName: '   ' }, 'reconnect', []],
    ['only a token', { storeId: null, storeName: null }, 'reconnect', []],
  ])('%s: %s', (_, fields, outcome, kept) => {
    storePairing({ expiresAt: new Date(NOW + 60_000).toISOString(), ...fields });
    const starting = readStartingPairing(NOW);
    expect({
      paired: starting.verifyToken,
      upgrade: starting.requiresCredentialUpgrade,
      reconnect: starting.requiresReconnect,
    }).toEqual({ paired: outcome === 'paired', upgrade: outcome === 'upgrade', reconnect: outcome === 'reconnect' });
    expect(starting.connection?.storeId ?? null).toBe(outcome === 'reconnect' ? null : TEST_STORE_ID);
    removeUnusable(starting);
    expect(stored()).toEqual(kept);
  });

  it('finds a new device with nothing stored', () => {
    const starting = readStartingPairing(NOW);
    expect(starting).toMatchObject({ connection: null, requiresReconnect: false, requiresCredentialUpgrade: false, unusable: null });
  });
});
