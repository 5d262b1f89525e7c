// The store's takeout prices (menu id to won), cached like the menu and
// refetched when they change, the broker reconnects or the menu version moves.
import { useEffect, useRef, useState } from 'react';
import { fetchEffectiveStoreTakeoutPriceMap } from '../db/dataAccess';
import { readTakeoutCache, writeTakeoutCache } from './menuCache';
import { readSnapshotPrice } from './menuRecords';
import { debounced, MENU_VERSION_CHANGED_EVENT, REFRESH_DEBOUNCE_MS, type MenuDataDeps } from './useMenuData';

export type TakeoutPricingStatus = 'loading' | 'ready' | 'cached' | 'error';

export interface TakeoutPricing {
  priceMap: Record<string, number>;
  status: TakeoutPricingStatus;
}

/** Only whole, non-negative won survive; anything else is no takeout price. */
function wholeWonEntries(map: Record<string, unknown>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [menuId, value] of Object.entries(map)) {
    const price = readSnapshotPrice(value);
    if (price !== undefined && price >= 0) out[menuId] = price;
  }
  return out;
}

export function useTakeoutPricing(storeId: string | null, { client, broker }: MenuDataDeps): TakeoutPricing {
  const [state, setState] = useState<TakeoutPricing>({ priceMap: {}, status: 'loading' });
  const runRef = useRef(0);

  useEffect(() => {
    let disposed = false;
    const cached = readTakeoutCache(storeId);
    setState(
      cached
        ? { priceMap: wholeWonEntries(cached), status: 'cached' }
        : { priceMap: {}, status: client && !storeId ? 'error' : 'loading' },
    );

    const fetchPrices = async () => {
      const run = ++runRef.current;
      const isCurrent = () => !disposed && run === runRef.current;
      if (!client || !storeId) {
        if (isCurrent()) setState({ priceMap: {}, status: 'error' });
        return;
      }
      try {
        const map = wholeWonEntries(await fetchEffectiveStoreTakeoutPriceMap(client, storeId));
        if (!isCurrent()) return;
        setState({ priceMap: map, status: 'ready' });
        writeTakeoutCache(storeId, map);
      } catch (error) {
        if (!isCurrent()) return;
        console.warn('[useTakeoutPricing] fetch failed, falling back to cache:', error);
        const fallback = readTakeoutCache(storeId);
        setState(fallback ? { priceMap: wholeWonEntries(fallback), status: 'cached' } : { priceMap: {}, status: 'error' });
      }
    };
    void fetchPrices();

    const refetch = debounced(() => void fetchPrices(), REFRESH_DEBOUNCE_MS);
    const unsubscribers: Array<() => void> = [broker.onReconnect(refetch.trigger)];
    if (storeId) {
      unsubscribers.push(
        broker.onPostgresChange({ table: 'store_menu_takeout_prices', event: '*', filter: `store_id=eq.${storeId}` }, refetch.trigger),
      );
    }
    window.addEventListener(MENU_VERSION_CHANGED_EVENT, refetch.trigger);
    return () => {
      disposed = true;
      runRef.current += 1;
      refetch.cancel();
      for (const unsubscribe of unsubscribers) unsubscribe();
      window.removeEventListener(MENU_VERSION_CHANGED_EVENT, refetch.trigger);
    };
  }, [storeId, client, broker]);

  return state;
}
