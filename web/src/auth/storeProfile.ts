// The store's details that receipts print, read from its row.
import type { SupabaseClient } from '@supabase/supabase-js';
import { isPlainObject, textOf } from '../rules/values';

export interface StoreProfile {
  storeId: string;
  storeName: string;
  storeAddress: string;
  storePhone: string;
  storeBizNumber: string;
  storeOwnerName: string;
  storeWifiSsid: string;
  storeWifiPassword: string;
}

export const EMPTY_STORE_PROFILE: StoreProfile = {
  storeId: '',
  storeName: '',
  storeAddress: '',
  storePhone: '',
  storeBizNumber: '',
  storeOwnerName: '',
  storeWifiSsid: '',
  storeWifiPassword: '',
};

const PROFILE_COLUMNS =
  'name, address, road_address, detail_address, phone, biz_number, owner_name, wifi_ssid, wifi_password';

/** Road and detail address joined; the road address alone; else the plain address. */
export function storeAddressOf(row: Record<string, unknown>): string {
  const road = textOf(row.road_address).trim();
  const detail = textOf(row.detail_address).trim();
  if (road && detail) return `${road} ${detail}`;
  return road || textOf(row.address);
}

/** The profile fields of the store's row (the name only when the row has one); null when the read fails. */
export async function readStoreProfile(
  client: SupabaseClient,
  storeId: string,
): Promise<Partial<StoreProfile> | null> {
  try {
    const { data, error } = await client.from('stores').select(PROFILE_COLUMNS).eq('id', storeId).single();
    if (error || !isPlainObject(data)) return null;
    return {
      ...(typeof data.name === 'string' ? { storeName: data.name } : {}),
      storeAddress: storeAddressOf(data),
      storePhone: textOf(data.phone),
      storeBizNumber: textOf(data.biz_number),
      storeOwnerName: textOf(data.owner_name),
      storeWifiSsid: textOf(data.wifi_ssid),
      storeWifiPassword: textOf(data.wifi_password),
    };
  } catch {
    return null;
  }
}
