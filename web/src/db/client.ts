// The page's one client of the hosted database, created when the interface loads.
import { createBrowserClient } from './dataAccess/browserClient';
import { hostedSettings } from './settings';
import { createPosAuthSession } from './session';
import { readStoredStoreId } from '../store/pairingStorage';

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

export const { ensurePosAuthSession, recoverPosAuthSession } = createPosAuthSession(supabase.auth);

ensurePosAuthSession().catch(() => {
  console.warn('[POS] anonymous auth unavailable', { code: 'POS_AUTH_SESSION_UNAVAILABLE' });
});
