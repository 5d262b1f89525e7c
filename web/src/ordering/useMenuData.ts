// The menu of the order screen: loaded from the hosted database (the store's
// cache first), kept fresh by realtime changes, broker reconnects and a menu
// version poll, and falling back to the cache or an empty menu offline.
import { useEffect, useRef, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { isSupabaseConfigured, supabase } from '../db/client';
import { useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import type { RealtimeBroker } from '../realtime/RealtimeBroker';
import { readMenuCache, writeMenuCache, type MenuSnapshot } from './menuCache';
import { loadStoreMenu } from './menuLoad';
import type { MenuCategory, MenuRecord } from './menuRecords';

export const MENU_LOAD_ERROR_TEXT = '매장 가격표를 불러오지 못했습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.';
export const MENU_VERSION_CHANGED_EVENT = 'pos:menu-version-changed';
export const MENU_VERSION_POLL_MS = 20_000;
export const REFRESH_DEBOUNCE_MS = 300;

export const FALLBACK_CATEGORIES: MenuCategory[] = [
  { id: 'cat-01', name: '커피', color: '#8B4513', isDrink: true },
  { id: 'cat-02', name: '논커피', color: '#FFA500', isDrink: true },
  { id: 'cat-03', name: '티', color: '#228B22', isDrink: true },
  { id: 'cat-04', name: '스무디/에이드', color: '#FF69B4', isDrink: true },
  { id: 'cat-05', name: '디저트', color: '#DDA0DD', isDrink: true },
  { id: 'cat-06', name: '베이커리', color: '#DAA520', isDrink: true },
];

/** Store tables whose changes reload the menu (filtered to the store). */
const STORE_MENU_TABLES = [
  'store_menu_status',
  'store_option_choice_status',
  'store_menu_prices',
  'store_option_choice_prices',
  'store_menu_category_orders',
];

export interface MenuData {
  categories: MenuCategory[];
  menus: MenuRecord[];
  menuCategoryOrder: Record<string, string[]>;
  isLoading: boolean;
  error: string | null;
}

export interface MenuDataDeps {
  client: SupabaseClient | null;
  broker: RealtimeBroker;
}

/** Calls `action` once, `waitMs` after the last of a burst of triggers. */
export function debounced(action: () => void, waitMs: number): { trigger(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    trigger() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        action();
      }, waitMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** The menu version as a text, or null for any other answer or a failure. */
export async function readMenuVersion(client: SupabaseClient, storeId: string): Promise<string | null> {
  try {
    const { data, error } = await client.rpc('get_store_menu_version', { p_store_id: storeId });
    return !error && typeof data === 'string' ? data : null;
  } catch {
    return null;
  }
}

const EMPTY: MenuData = { categories: [], menus: [], menuCategoryOrder: {}, isLoading: true, error: null };

/** The page's database client (when configured) and realtime broker. */
export function usePageMenuDeps(): MenuDataDeps {
  const broker = useRealtimeBroker();
  return { client: isSupabaseConfigured() ? supabase : null, broker };
}

export function useMenuData(storeId: string | null, { client, broker }: MenuDataDeps): MenuData {
  const [state, setState] = useState<MenuData>(EMPTY);
  const runRef = useRef(0);

  useEffect(() => {
    let disposed = false;
    setState(EMPTY);

    const load = async (allowCache: boolean) => {
      const run = ++runRef.current;
      const isCurrent = () => !disposed && run === runRef.current;
      const publish = (patch: Partial<MenuData>) => {
        if (isCurrent()) setState((previous) => ({ ...previous, ...patch }));
      };
      const cached = readMenuCache(storeId);
      if (allowCache && cached) publish({ ...cached, error: null, isLoading: false });
      try {
        if (!client) throw new Error('hosted database not configured');
        const snapshot = await loadStoreMenu(client, storeId, {
          isCurrent,
          onCategories: (categories) => publish({ categories }),
        });
        if (!snapshot || !isCurrent()) return;
        publish({ ...snapshot, error: null });
        writeMenuCache(storeId, snapshot);
      } catch (error) {
        if (!isCurrent()) return;
        console.warn('[useMenuData] Supabase fetch failed:', error);
        const fallback: MenuSnapshot | null = readMenuCache(storeId);
        if (fallback) {
          console.warn('[useMenuData] 매장별 캐시 사용 (Supabase 폴백)');
          publish({ ...fallback, error: null });
        } else {
          console.warn('[useMenuData] 매장 가격 캐시 없음 → 주문 메뉴 비활성');
          publish({ categories: FALLBACK_CATEGORIES, menus: [], menuCategoryOrder: {}, error: MENU_LOAD_ERROR_TEXT });
        }
      } finally {
        publish({ isLoading: false });
      }
    };

    void load(true);

    const reload = debounced(() => void load(false), REFRESH_DEBOUNCE_MS);
    const unsubscribers: Array<() => void> = [];
    if (storeId) {
      for (const table of STORE_MENU_TABLES) {
        unsubscribers.push(broker.onPostgresChange({ table, event: '*', filter: `store_id=eq.${storeId}` }, reload.trigger));
      }
      unsubscribers.push(broker.onPostgresChange({ table: 'menus', event: '*' }, reload.trigger));
    }
    unsubscribers.push(broker.onReconnect(reload.trigger));

    // The version poll catches changes that realtime missed.
    let knownVersion: string | null = null;
    let pollTimer: ReturnType<typeof setInterval> | null = null;
    const poll = async (first: boolean) => {
      if (!client || !storeId) return;
      const version = await readMenuVersion(client, storeId);
      if (disposed || version === null) return;
      if (!first && knownVersion !== null && version !== knownVersion) {
        void load(false);
        window.dispatchEvent(new Event(MENU_VERSION_CHANGED_EVENT));
      }
      knownVersion = version;
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') void poll(false);
    };
    if (client && storeId) {
      void poll(true);
      pollTimer = setInterval(() => void poll(false), MENU_VERSION_POLL_MS);
      document.addEventListener('visibilitychange', onVisible);
    }

    return () => {
      disposed = true;
      runRef.current += 1;
      reload.cancel();
      for (const unsubscribe of unsubscribers) unsubscribe();
      if (pollTimer !== null) clearInterval(pollTimer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [storeId, client, broker]);

  return state;
}
