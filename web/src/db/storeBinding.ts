// The database shows a store's private rows (its profile, orders, staff
// calls, menu statuses) and their realtime changes only to sessions paired
// with that store. A session pairs itself by proving the store with the
// device order token; the page does so for every session it hands out, once
// per session user, store and token.
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { isUuid } from '../rules/ids';
import { isDeviceOrderToken } from '../store/pairingRules';

export const BIND_TIMEOUT_MS = 5_000;

export interface StoreProof {
  storeId: string | null;
  deviceOrderToken: string | null;
  deviceId: string;
}

export function createStoreSessionBinder(client: SupabaseClient, proof: () => StoreProof) {
  let bound = '';
  return async (session: Session): Promise<void> => {
    const { storeId, deviceOrderToken, deviceId } = proof();
    if (!isUuid(storeId) || !isDeviceOrderToken(deviceOrderToken)) return;
    const key = `${session.user?.id ?? ''}|${storeId}|${deviceOrderToken}`;
    if (key === bound) return;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), BIND_TIMEOUT_MS);
    try {
      const { data, error } = await client
        .rpc('pos_bind_session_store', {
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_device_id: deviceId,
          p_device_type: 'pos',
        })
        .abortSignal(controller.signal);
      if (!error && (data as { success?: unknown } | null)?.success === true) bound = key;
    } finally {
      clearTimeout(timer);
    }
  };
}
