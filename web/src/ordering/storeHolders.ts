// The store's category orders (with their saving), its active wallet group
// and its active B2B discount groups, as the order screen reads them.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { errorText } from '../db/errors';
import { kstDateKey } from '../rules/kstDates';
import type { RealtimeBroker } from '../realtime/RealtimeBroker';

export type CategoryChannel = 'pos' | 'kiosk';

export interface CategoryOrderProofs {
  deviceOrderToken: string | null;
  operatorToken: string | null;
  deviceId: string;
  staffId: string | null;
}

export interface CategoryOrder {
  posOrder: string[];
  kioskOrder: string[];
  isLoading: boolean;
  save(channel: CategoryChannel, ids: string[]): Promise<{ success: true } | { success: false; error: string }>;
}

const textList = (value: unknown): string[] | null =>
  Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : null;

export function usePosCategoryOrder(
  client: SupabaseClient | null,
  broker: RealtimeBroker,
  storeId: string | null,
  proofs: CategoryOrderProofs,
): CategoryOrder {
  const [posOrder, setPosOrder] = useState<string[]>([]);
  const [kioskOrder, setKioskOrder] = useState<string[]>([]);
  const [isLoading, setLoading] = useState(true);
  const latest = useRef({ posOrder, kioskOrder, proofs });
  latest.current = { posOrder, kioskOrder, proofs };

  useEffect(() => {
    let live = true;
    if (!client || !storeId) {
      setLoading(false);
      return;
    }
    setLoading(true);
    void (async () => {
      const { data, error } = await client
        .from('stores')
        .select('pos_category_order, kiosk_category_order')
        .eq('id', storeId)
        .maybeSingle();
      if (!live) return;
      if (error) console.warn('[usePosCategoryOrder] load error:', errorText(error));
      const row = (error ? null : data) as Record<string, unknown> | null;
      setPosOrder(textList(row?.pos_category_order) ?? []);
      setKioskOrder(textList(row?.kiosk_category_order) ?? []);
      setLoading(false);
    })();
    const unsubscribe = broker.onPostgresChange({ table: 'stores', event: 'UPDATE', filter: `id=eq.${storeId}` }, (change) => {
      const pos = textList(change.new?.pos_category_order);
      const kiosk = textList(change.new?.kiosk_category_order);
      if (pos) setPosOrder(pos);
      if (kiosk) setKioskOrder(kiosk);
    });
    return () => {
      live = false;
      unsubscribe();
    };
  }, [client, broker, storeId]);

  const save = useCallback<CategoryOrder['save']>(
    async (channel, ids) => {
      const previous = channel === 'pos' ? latest.current.posOrder : latest.current.kioskOrder;
      const set = channel === 'pos' ? setPosOrder : setKioskOrder;
      set(ids);
      if (!client || !storeId) return { success: true };
      const restore = (error: string) => {
        set(previous);
        return { success: false as const, error };
      };
      const { deviceOrderToken, operatorToken, deviceId, staffId } = latest.current.proofs;
      // The order is saved only with the proofs of this device and its operator.
      if (!deviceOrderToken || !operatorToken) return restore('순서 저장 실패');
      try {
        const { data, error } = await client.rpc(channel === 'pos' ? 'pos_set_category_order' : 'pos_set_kiosk_category_order', {
          p_store_id: storeId,
          p_order: ids,
          p_device_order_token: deviceOrderToken,
          p_operator_token: operatorToken,
          p_device_id: deviceId,
          p_staff_id: staffId,
        });
        if (error) return restore(errorText(error) || '순서 저장 실패');
        const result = data as { success?: unknown; error?: unknown } | null;
        if (result?.success !== true) return restore(typeof result?.error === 'string' && result.error ? result.error : '순서 저장 실패');
        return { success: true };
      } catch (error) {
        return restore(error instanceof Error ? error.message : String(error));
      }
    },
    [client, storeId],
  );

  return { posOrder, kioskOrder, isLoading, save };
}

export interface WalletGroup {
  id: string;
  name: string;
  icon_emoji: string | null;
  icon_image_url: string | null;
  description: string | null;
  discount_value: number;
}

/** The first active "daily_wallet" group whose dates (Korea time) include today. */
export function useActiveWalletGroup(client: SupabaseClient | null, storeId: string | null): WalletGroup | null {
  const [group, setGroup] = useState<WalletGroup | null>(null);
  useEffect(() => {
    let live = true;
    setGroup(null);
    if (!client || !storeId) return;
    void (async () => {
      try {
        const { data, error } = await client
          .from('discount_groups')
          .select('id, name, icon_emoji, icon_image_url, description, discount_value, start_date, end_date, store_scope')
          .eq('discount_type', 'daily_wallet')
          .eq('is_active', true)
          .order('display_order', { ascending: true })
          .limit(10);
        if (!live) return;
        if (error) {
          console.warn('[useActiveWalletGroup] fetch failed:', error);
          return;
        }
        const today = kstDateKey();
        const rows = (data ?? []) as Array<Record<string, unknown>>;
        const active = rows.find(
          (row) =>
            (typeof row.start_date !== 'string' || row.start_date <= today) &&
            (typeof row.end_date !== 'string' || row.end_date >= today),
        );
        setGroup((active as unknown as WalletGroup) ?? null);
      } catch (error) {
        console.warn('[useActiveWalletGroup] fetch failed:', error);
      }
    })();
    return () => {
      live = false;
    };
  }, [client, storeId]);
  return group;
}

export interface DiscountGroupRow {
  id: string;
  discount_type: 'percent' | 'amount';
  [field: string]: unknown;
}

export function useActiveDiscountGroups(
  client: SupabaseClient | null,
  storeId: string | null,
  deviceOrderToken: string | null,
  deviceId: string,
): DiscountGroupRow[] {
  const [groups, setGroups] = useState<DiscountGroupRow[]>([]);
  useEffect(() => {
    let live = true;
    setGroups([]);
    if (!client || !storeId || !deviceOrderToken) return;
    void (async () => {
      try {
        const { data, error } = await client.rpc('terminal_list_active_discount_groups', {
          p_store_id: storeId,
          p_device_order_token: deviceOrderToken,
          p_device_id: deviceId,
          p_device_type: 'pos',
        });
        if (!live) return;
        if (error) {
          console.warn('[useActiveDiscountGroups] list failed:', error);
          return;
        }
        const rows = Array.isArray(data) ? (data as Array<Record<string, unknown>>) : [];
        setGroups(rows.filter((row): row is DiscountGroupRow => row.discount_type === 'percent' || row.discount_type === 'amount'));
      } catch (error) {
        console.warn('[useActiveDiscountGroups] list failed:', error);
      }
    })();
    return () => {
      live = false;
    };
  }, [client, storeId, deviceOrderToken, deviceId]);
  return groups;
}
