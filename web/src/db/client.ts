// The page's one client of the hosted database, created when the interface loads.
import { createBrowserClient } from './dataAccess/browserClient';
import { getPosDeviceId } from './deviceId';
import { hostedSettings } from './settings';
import { createPosAuthSession } from './session';
import { createStoreSessionBinder } from './storeBinding';
import { readStoredDeviceOrderToken, readStoredStoreId } from '../store/pairingStorage';

/** True when the build carries a publishable key (always, in this system). */
export function isSupabaseConfigured(): boolean {
  return hostedSettings().anonKey !== '';
}

// The store header is read once: a pairing change reloads the page so that the
// client starts again with the new store.
const storeId = readStoredStoreId()?.trim() ?? '';
const { url, anonKey } = hostedSettings();

export const supabase = createBrowserClient({
  url,
  anonKey,
  ...(storeId ? { globalHeaders: { 'X-Store-Id': storeId } } : {}),
});

// Every session is paired with the stored store before callers get it: only
// then does the database show it the store's rows and changes.
const bindStoreSession = createStoreSessionBinder(supabase, () => ({
  storeId: readStoredStoreId()?.trim() ?? null,
  deviceOrderToken: readStoredDeviceOrderToken(),
  deviceId: getPosDeviceId(),
}));

export const { ensurePosAuthSession, recoverPosAuthSession } = createPosAuthSession(supabase.auth, bindStoreSession);

ensurePosAuthSession().catch(() => {
  console.warn('[POS] anonymous auth unavailable', { code: 'POS_AUTH_SESSION_UNAVAILABLE' });
});
