import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { RealtimeBroker } from '../realtime/RealtimeBroker';
import { useFakeClock } from '../testkit/fakeClock';
import { FakeDb } from '../testkit/fakeDb';
import { renderHook } from '../testkit/render';
import { CACHE_LIFETIME_MS, menuCacheKey } from './menuCache';
import { MENU_LOAD_ERROR_TEXT, MENU_VERSION_CHANGED_EVENT, MENU_VERSION_POLL_MS, useMenuData } from './useMenuData';

const STORE = 'store-1';
const ok = (data: unknown) => ({ data, error: null });

function seedDb(version: () => string) {
  const fake = new FakeDb();
  fake
    .onTable('option_groups', ok([]))
    .onTable('menu_categories', ok([{ id: 'coffee', name: '커피', color: '#8B4513', is_drink: null }]))
    .onTable('stores', ok({ size_profile: 'direct_oz' }))
    .onTable('store_menu_prices', ok([{ menu_id: 'americano', sale_price: 2800, exposed_choices: null }]))
    .onTable('store_option_choice_prices', ok([]))
    .onTable('store_menu_category_orders', ok([]))
    .onTable('store_option_choice_status', ok([]))
    .onTable('menus', ok([{ id: 'americano', category_id: 'coffee', name: '아메리카노', price: 3000, options: [], store_menu_status: [] }]))
    .onRpc('get_store_menu_version', () => ok(version()));
  return fake;
}

const menuReads = (fake: FakeDb) => fake.queries.filter((query) => query.table === 'menus').length;

describe('useMenuData', () => {
  let broker: RealtimeBroker;
  beforeEach(() => {
    localStorage.clear();
    broker = new RealtimeBroker({ supabase: null });
  });
  afterEach(() => broker.dispose());

  it('reloads once per changed version answer, not for equal answers', async () => {
    const clock = useFakeClock();
    let version = 'v1';
    const fake = seedDb(() => version);
    let events = 0;
    const count = () => (events += 1);
    window.addEventListener(MENU_VERSION_CHANGED_EVENT, count);
    const hook = await renderHook((id: string) => useMenuData(id, { client: fake.client, broker }), STORE);
    await clock.advance(10);
    expect(hook.result.current).toMatchObject({ isLoading: false, error: null, menus: [{ id: 'americano', price: 2800 }] });
    expect(hook.result.current?.categories).toEqual([{ id: 'coffee', name: '커피', color: '#8B4513', isDrink: true }]);
    const loads = menuReads(fake);

    await clock.advance(MENU_VERSION_POLL_MS);
    expect([menuReads(fake), events]).toEqual([loads, 0]);
    version = 'v2';
    await clock.advance(MENU_VERSION_POLL_MS);
    expect([menuReads(fake), events]).toEqual([loads + 1, 1]);
    await clock.advance(MENU_VERSION_POLL_MS);
    expect([menuReads(fake), events]).toEqual([loads + 1, 1]);
    window.removeEventListener(MENU_VERSION_CHANGED_EVENT, count);
    await hook.unmount();
  });

  it('falls back to the cache within 7 days, else to the empty menu with the error text', async () => {
    const clock = useFakeClock();
    const failing = seedDb(() => 'v1').onTable('menus', { data: null, error: { code: '08006', message: 'connection closed' } });
    const cached = { categories: [{ id: 'tea', name: '티', isDrink: true }], menus: [], menuCategoryOrder: {} };

    localStorage.setItem(menuCacheKey(STORE), JSON.stringify({ cachedAt: clock.now() - CACHE_LIFETIME_MS + 60_000, ...cached }));
    const fresh = await renderHook((id: string) => useMenuData(id, { client: failing.client, broker }), STORE);
    await clock.advance(10);
    expect(fresh.result.current).toMatchObject({ error: null, categories: cached.categories });
    await fresh.unmount();

    localStorage.setItem(menuCacheKey(STORE), JSON.stringify({ cachedAt: clock.now() - CACHE_LIFETIME_MS - 60_000, ...cached }));
    const stale = await renderHook((id: string) => useMenuData(id, { client: failing.client, broker }), STORE);
    await clock.advance(10);
    expect(stale.result.current).toMatchObject({ error: MENU_LOAD_ERROR_TEXT, menus: [], isLoading: false });
    expect(stale.result.current?.categories.map((category) => category.id)).toEqual(['cat-01', 'cat-02', 'cat-03', 'cat-04', 'cat-05', 'cat-06']);
    await stale.unmount();
  });
});
