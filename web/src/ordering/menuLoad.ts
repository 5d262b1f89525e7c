// One load of the store's menu from the hosted database: the reads in their
// order, the filters, and the menu records. Throws when a required read fails.
import type { SupabaseClient } from '@supabase/supabase-js';
import {
  buildOptionChoiceOverrideKey,
  fetchAllOptionGroups,
  fetchMenuCategories,
  fetchMenusWithStoreStatus,
  fetchStoreExposedChoicesMap,
  fetchStoreMenuCategoryOrderMap,
  fetchStoreMenuPriceMap,
  fetchStoreOptionChoiceStatuses,
  fetchStoreOptionPriceMap,
  resolveOptionChoiceStatusGroupId,
  type OptionGroup,
  type StoreMenu,
} from '../db/dataAccess';
import { errorText } from '../db/errors';
import type { MenuSnapshot } from './menuCache';
import { buildMenuRecord, menuSalePrice, type DroppedChoices, type MenuCategory, type MenuRecord } from './menuRecords';

export const NO_STORE_TEXT = '매장 연결이 완료되기 전에는 상품을 불러올 수 없습니다.';

export type SizeProfile = 'direct_oz' | 'franchise_ml';

type Row = Record<string, unknown>;

function failed(what: string, error: unknown): never {
  throw new Error(`${what}: ${errorText(error)}`);
}

export function toCategory(row: Row): MenuCategory | null {
  if (typeof row.id !== 'string' || row.id === '') return null;
  const category: MenuCategory = {
    id: row.id,
    name: typeof row.name === 'string' ? row.name : '',
    isDrink: row.is_drink === null || row.is_drink === undefined ? true : row.is_drink === true,
  };
  if (typeof row.color === 'string' && row.color !== '') category.color = row.color;
  return category;
}

/** The menus the POS sells: neither hidden nor discontinued, and exposed to the POS. */
export function isListedForPos(menu: StoreMenu): boolean {
  if (menu.effective_sales_status === 'hidden' || menu.effective_sales_status === 'discontinued') return false;
  const exposure = menu.effective_channel_exposure;
  return !Array.isArray(exposure) || exposure.length === 0 || exposure.includes('pos');
}

async function readSizeProfile(client: SupabaseClient, storeId: string): Promise<SizeProfile> {
  const { data, error } = await client.from('stores').select('size_profile').eq('id', storeId).single();
  if (error) failed('stores', error);
  return (data as Row | null)?.size_profile === 'direct_oz' ? 'direct_oz' : 'franchise_ml';
}

async function readSoldOutKeys(client: SupabaseClient, storeId: string, groups: OptionGroup[]): Promise<Set<string>> {
  const { data, error } = await fetchStoreOptionChoiceStatuses(client, storeId);
  if (error) failed('store_option_choice_status', error);
  const keys = new Set<string>();
  for (const row of (data ?? []) as Row[]) {
    if (row.is_sold_out !== true && row.stock_quantity !== 0) continue;
    if (typeof row.choice_id !== 'string') continue;
    const groupId = resolveOptionChoiceStatusGroupId(
      { option_group_id: row.option_group_id as string | null, group_key: row.group_key as string | null, choice_id: row.choice_id },
      groups,
    );
    if (groupId) keys.add(buildOptionChoiceOverrideKey(groupId, row.choice_id));
  }
  return keys;
}

export interface LoadHooks {
  /** False once a later run started: the load then publishes nothing more. */
  isCurrent(): boolean;
  onCategories(categories: MenuCategory[]): void;
}

export async function loadStoreMenu(client: SupabaseClient, storeId: string | null, hooks: LoadHooks): Promise<MenuSnapshot | null> {
  if (!storeId) throw new Error(NO_STORE_TEXT);
  const masterGroups = await fetchAllOptionGroups(client);
  const masterById = new Map(masterGroups.map((group) => [group.id, group]));
  const categoryAnswer = await fetchMenuCategories(client);
  if (categoryAnswer.error) failed('menu_categories', categoryAnswer.error);
  await readSizeProfile(client, storeId);
  const [menuPrices, optionPrices, exposedChoices, menuCategoryOrder] = await Promise.all([
    fetchStoreMenuPriceMap(client, storeId),
    fetchStoreOptionPriceMap(client, storeId),
    fetchStoreExposedChoicesMap(client, storeId),
    fetchStoreMenuCategoryOrderMap(client, storeId, 'pos').catch(() => ({}) as Record<string, string[]>),
  ]);
  const soldOutKeys = await readSoldOutKeys(client, storeId, masterGroups);
  const menuAnswer = await fetchMenusWithStoreStatus(client, storeId);
  if (menuAnswer.error) failed('menus', menuAnswer.error);

  const categories = ((categoryAnswer.data ?? []) as Row[]).map(toCategory).filter((c): c is MenuCategory => c !== null);
  if (!hooks.isCurrent()) return null;
  hooks.onCategories(categories);

  const context = { optionPrices, soldOutKeys, masterGroups: masterById };
  const dropped: DroppedChoices = [];
  const menus: MenuRecord[] = [];
  for (const menu of menuAnswer.data ?? []) {
    if (!isListedForPos(menu)) continue;
    const price = menuSalePrice(menuPrices[menu.id], menu.price);
    if (price === undefined) {
      // Selling at an unknown price would charge a made-up amount.
      console.warn('[useMenuData] 가격이 없는 메뉴를 주문에서 제외했습니다.', menu.id);
      continue;
    }
    const exposed = exposedChoices[menu.id] ?? null;
    try {
      menus.push(buildMenuRecord(menu, price, exposed, context, dropped));
    } catch (error) {
      if (!exposed) throw error;
      console.warn('[useMenuData] 옵션 노출 설정 적용 실패 — 스냅샷 옵션으로 표시합니다.', menu.id, error);
      menus.push(buildMenuRecord(menu, price, null, context, dropped));
    }
  }
  if (dropped.length > 0) {
    console.warn(
      `[useMenuData] 가격 SSOT가 없는 옵션 선택지 ${dropped.length}개를 주문에서 제외했습니다.`,
      dropped.slice(0, 10).map(([group, choice]) => `${group}/${choice}`),
    );
  }
  return { categories, menus, menuCategoryOrder };
}
