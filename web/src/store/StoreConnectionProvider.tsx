// The pairing of this POS with its store, for every screen: checked at start,
// the store name kept fresh, the device order token watched for expiry, and
// the three ways of changing the pairing (each ending in a page reload).
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { reloadPage } from '../browser/reload';
import { ensurePosAuthSession, isSupabaseConfigured, recoverPosAuthSession, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { awaitPosSession } from '../db/posSession';
import { isUuid } from '../rules/ids';
import { waitUntil } from './expiryWatch';
import { recoverPairingWithPin, verifyPairingCode } from './pairingCalls';
import { isDeviceCredentialRejected, orderPrefixOf } from './pairingRules';
import {
  forgetPairing,
  readStartingPairing,
  readStoredStoreId,
  removeDeviceToken,
  removeUnusable,
  savePairing,
  writeOrderPrefix,
  writeStoredStoreName,
  type StoredPairing,
} from './pairingStorage';

export const TOKEN_CHECK_TIMEOUT_MS = 5_000;
export const STORE_NAME_REFRESH_MS = 300_000;

export interface StoreConnection {
  storeId: string;
  storeName: string;
}

export type ConnectionResult = { success: true; storeId: string; storeName: string } | { success: false; error: string };

export interface StoreConnectionValue {
  connection: StoreConnection | null;
  resolvedStoreId: string | null;
  deviceOrderToken: string | null;
  deviceOrderTokenExpiresAt: string | null;
  requiresReconnect: boolean;
  requiresCredentialUpgrade: boolean;
  isVerifying: boolean;
  connectWithToken(code: string): Promise<ConnectionResult>;
  upgradeLegacyCredential(staffId: string, pin: string): Promise<ConnectionResult>;
  disconnect(): void;
}

interface PairingState {
  connection: StoreConnection | null;
  deviceOrderToken: string | null;
  deviceOrderTokenExpiresAt: string | null;
  requiresReconnect: boolean;
  requiresCredentialUpgrade: boolean;
}

const StoreConnectionContext = createContext<StoreConnectionValue | null>(null);

const browserOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

const pairedState = (pairing: StoredPairing): PairingState => ({
  connection: { storeId: pairing.storeId, storeName: pairing.storeName },
  deviceOrderToken: pairing.deviceOrderToken,
  deviceOrderTokenExpiresAt: pairing.deviceOrderTokenExpiresAt,
  requiresReconnect: false,
  requiresCredentialUpgrade: false,
});

export function StoreConnectionProvider({ children }: { children: ReactNode }) {
  // The stored pairing is checked once, when the holder is created.
  const [starting] = useState(() => readStartingPairing(Date.now()));
  const [state, setState] = useState<PairingState>(() => ({
    connection: starting.connection,
    deviceOrderToken: starting.deviceOrderToken,
    deviceOrderTokenExpiresAt: starting.deviceOrderTokenExpiresAt,
    requiresReconnect: starting.requiresReconnect,
    requiresCredentialUpgrade: starting.requiresCredentialUpgrade,
  }));
  const [validating, setValidating] = useState(() => starting.verifyToken && !browserOffline());
  const [isVerifying, setIsVerifying] = useState(false);

  // The stored token is asked about once; only a refusal of the credential removes it.
  useEffect(() => {
    removeUnusable(starting);
    if (!starting.verifyToken || !starting.connection || browserOffline()) return;
    const { storeId } = starting.connection;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), TOKEN_CHECK_TIMEOUT_MS);
    let active = true;
    setValidating(true);
    (async () => {
      try {
        // The 5 s limit covers the session too: a hanging sign-in must not keep the screens away.
        await awaitPosSession(controller.signal);
        const { error } = await supabase
          .rpc('get_store_staff_list', {
            p_store_id: storeId,
            p_device_order_token: starting.deviceOrderToken,
            p_device_id: getPosDeviceId(),
            p_device_type: 'pos',
          })
          .abortSignal(controller.signal);
        if (active && isDeviceCredentialRejected(error)) {
          removeDeviceToken();
          setState((current) => ({
            ...current,
            deviceOrderToken: null,
            deviceOrderTokenExpiresAt: null,
            requiresCredentialUpgrade: true,
            requiresReconnect: false,
          }));
        }
      } catch {
        // A failed or slow check keeps the credential: the POS works with what it has.
      } finally {
        clearTimeout(timer);
        if (active) setValidating(false);
      }
    })();
    return () => {
      active = false;
      clearTimeout(timer);
      controller.abort();
    };
  }, [starting]);

  const storeId = state.connection?.storeId ?? null;

  // The store's name, kept fresh from the database.
  useEffect(() => {
    if (!storeId) return;
    let active = true;
    let running = false;
    const refresh = async () => {
      if (!active || running || browserOffline()) return;
      running = true;
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), TOKEN_CHECK_TIMEOUT_MS);
      try {
        await awaitPosSession(controller.signal);
        const { data, error } = await supabase
          .from('stores')
          .select('name')
          .eq('id', storeId)
          .abortSignal(controller.signal)
          .single();
        const name = typeof data?.name === 'string' ? data.name.trim() : '';
        if (!active || error || !name) return;
        setState((current) =>
          current.connection?.storeId === storeId && current.connection.storeName !== name
            ? { ...current, connection: { storeId, storeName: name } }
            : current,
        );
        if (readStoredStoreId() === storeId) writeStoredStoreName(name);
      } catch {
        // A failed refresh keeps the name shown.
      } finally {
        clearTimeout(timer);
        running = false;
      }
    };
    // The store's changes reach only a session paired with the store: the channel waits for the session.
    let channel: ReturnType<typeof supabase.channel> | null = null;
    void awaitPosSession().then(() => {
      if (!active) return;
      channel = supabase
        .channel(`pos-store-name:${storeId}`)
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'stores', filter: `id=eq.${storeId}` }, () => {
          void refresh();
        })
        .subscribe();
    });
    void refresh();
    const interval = setInterval(() => void refresh(), STORE_NAME_REFRESH_MS);
    const onWake = () => void refresh();
    window.addEventListener('online', onWake);
    window.addEventListener('focus', onWake);
    return () => {
      active = false;
      if (channel) void supabase.removeChannel(channel);
      clearInterval(interval);
      window.removeEventListener('online', onWake);
      window.removeEventListener('focus', onWake);
    };
  }, [storeId]);

  // The device order token stops being offered once it expires.
  const expiresAt = state.deviceOrderTokenExpiresAt;
  useEffect(() => {
    if (!expiresAt) return;
    const expire = () => {
      removeDeviceToken();
      setState((current) => ({
        ...current,
        deviceOrderToken: null,
        deviceOrderTokenExpiresAt: null,
        requiresReconnect: false,
        requiresCredentialUpgrade: current.connection !== null,
      }));
    };
    const at = Date.parse(expiresAt);
    return waitUntil(Number.isFinite(at) ? at : 0, expire);
  }, [expiresAt]);

  const connectWithToken = useCallback(async (code: string): Promise<ConnectionResult> => {
    if (!isSupabaseConfigured()) return { success: false, error: 'Supabase가 설정되지 않았습니다' };
    setIsVerifying(true);
    try {
      const outcome = await verifyPairingCode(
        { client: supabase, ensureSession: ensurePosAuthSession, recoverSession: recoverPosAuthSession },
        code,
        Date.now,
      );
      if (!outcome.success) return outcome;
      savePairing(outcome.pairing);
      writeOrderPrefix(orderPrefixOf(code));
      setState(pairedState(outcome.pairing));
      // The database client takes the store header up only when the page loads.
      reloadPage();
      return { success: true, storeId: outcome.pairing.storeId, storeName: outcome.pairing.storeName };
    } finally {
      setIsVerifying(false);
    }
  }, []);

  const upgradeLegacyCredential = useCallback(
    async (staffId: string, pin: string): Promise<ConnectionResult> => {
      if (!isSupabaseConfigured()) return { success: false, error: '서버 연결 설정을 확인해 주세요.' };
      if (!isUuid(staffId) || !/^\d{4}$/.test(pin)) return { success: false, error: '관리자와 4자리 PIN을 확인해 주세요.' };
      setIsVerifying(true);
      try {
        await awaitPosSession();
        const outcome = await recoverPairingWithPin(
          supabase,
          { deviceId: getPosDeviceId(), staffId, pin, expectedStoreId: storeId },
          Date.now,
        );
        if (!outcome.success) return outcome;
        savePairing(outcome.pairing);
        // The session proves the store anew with the renewed token.
        await awaitPosSession();
        setState(pairedState(outcome.pairing));
        return { success: true, storeId: outcome.pairing.storeId, storeName: outcome.pairing.storeName };
      } finally {
        setIsVerifying(false);
      }
    },
    [storeId],
  );

  const disconnect = useCallback(() => {
    forgetPairing();
    setState({
      connection: null,
      deviceOrderToken: null,
      deviceOrderTokenExpiresAt: null,
      requiresReconnect: false,
      requiresCredentialUpgrade: false,
    });
    reloadPage();
  }, []);

  const value = useMemo<StoreConnectionValue>(
    () => ({ ...state, resolvedStoreId: storeId, isVerifying, connectWithToken, upgradeLegacyCredential, disconnect }),
    [state, storeId, isVerifying, connectWithToken, upgradeLegacyCredential, disconnect],
  );
  if (validating) return null;
  return <StoreConnectionContext.Provider value={value}>{children}</StoreConnectionContext.Provider>;
}

export function useStoreConnection(): StoreConnectionValue {
  const value = useContext(StoreConnectionContext);
  if (!value) throw new Error('useStoreConnection must be used within StoreConnectionProvider');
  return value;
}
