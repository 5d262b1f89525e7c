// Menus of a store with their per-store status.
import type { SupabaseClient } from '@supabase/supabase-js';
import { errorCode, errorText, type DbError } from '../errors';
import { filterValue } from './errorRule';

export const SALES_CHANNELS = ['app', 'kiosk', 'pos', 'table'] as const;
export type SalesChannel = (typeof SALES_CHANNELS)[number];

const MENU_COLUMNS = [
  'id', 'category_id', 'name', 'name_en', 'name_zh', 'name_ja',
  'description', 'description_en', 'description_zh', 'description_ja',
  'price', 'price_b', 'price_b35', 'price_c', 'image', 'image_hot', 'image_iced', 'options',
  'nutrition_info', 'is_popular', 'is_new', 'sort_order', 'temperature_setting', 'size_category',
  'use_bean_option', 'use_milk_option',
];
const STATUS_COLUMNS = [
  'store_id', 'is_sold_out', 'stock_quantity', 'sales_status', 'channel_exposure', 'is_slow',
  'prep_minutes', 'allow_dine_in', 'allow_takeout', 'is_popular_override', 'is_new_override',
];
/** Status columns that older databases lack. */
const NEWER_STATUS_COLUMNS = ['prep_minutes', 'allow_dine_in', 'allow_takeout'];

export interface MenuStatusRow {
  store_id?: string | null;
  is_sold_out?: boolean | null;
  stock_quantity?: number | null;
  sales_status?: string | null;
  channel_exposure?: string[] | null;
  is_slow?: boolean | null;
  prep_minutes?: number | null;
  allow_dine_in?: boolean | null;
  allow_takeout?: boolean | null;
  is_popular_override?: boolean | null;
  is_new_override?: boolean | null;
}

export interface EffectiveMenuStatus {
  effective_sold_out: boolean;
  effective_sales_status: string;
  effective_channel_exposure: string[];
  effective_is_slow: boolean;
  effective_prep_minutes: number | null;
  effective_allow_dine_in: boolean;
  effective_allow_takeout: boolean;
  effective_is_popular: boolean;
  effective_is_new: boolean;
}

type MenuRow = Record<string, unknown> & {
  store_menu_status?: MenuStatusRow[] | null;
  menu_category_mappings?: Array<{ category_id?: unknown }> | null;
};

export interface StoreMenu extends EffectiveMenuStatus {
  id: string;
  category_id: string | null;
  category_ids: string[];
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  description: string | null;
  description_en: string | null;
  description_zh: string | null;
  description_ja: string | null;
  price: number;
  image: string | null;
  image_hot: string | null;
  image_iced: string | null;
  nutrition_info: unknown;
  is_popular: boolean | null;
  is_new: boolean | null;
  sort_order: number | null;
  temperature_setting: string | null;
  size_category: string | null;
  use_bean_option: boolean | null;
  use_milk_option: boolean | null;
  options: unknown[];
}

export function effectiveMenuStatus(
  menu: Record<string, unknown>,
  status: MenuStatusRow | null | undefined,
): EffectiveMenuStatus {
  if (!status) {
    return {
      effective_sold_out: false,
      effective_sales_status: 'on_sale',
      effective_channel_exposure: [...SALES_CHANNELS],
      effective_is_slow: false,
      effective_prep_minutes: null,
      effective_allow_dine_in: true,
      effective_allow_takeout: true,
      effective_is_popular: Boolean(menu.is_popular),
      effective_is_new: Boolean(menu.is_new),
    };
  }
  const prepMinutes = status.prep_minutes ?? (status.is_slow === true ? 10 : null);
  const exposure = status.channel_exposure;
  return {
    effective_sold_out: status.is_sold_out === true || status.stock_quantity === 0,
    effective_sales_status: status.sales_status || 'on_sale',
    effective_channel_exposure: Array.isArray(exposure) && exposure.length > 0 ? exposure : [...SALES_CHANNELS],
    effective_is_slow: prepMinutes !== null,
    effective_prep_minutes: prepMinutes,
    effective_allow_dine_in: status.allow_dine_in !== false,
    effective_allow_takeout: status.allow_takeout !== false,
    effective_is_popular: Boolean(status.is_popular_override ?? menu.is_popular),
    effective_is_new: Boolean(status.is_new_override ?? menu.is_new),
  };
}

function categoryIds(row: MenuRow): string[] {
  const ids = [row.category_id, ...(row.menu_category_mappings ?? []).map((mapping) => mapping.category_id)];
  return [...new Set(ids.filter((id): id is string => typeof id === 'string' && id !== ''))];
}

/** Fields of a menu row that the answer keeps as they are. */
const KEPT_FIELDS = [
  'id', 'category_id', 'name', 'name_en', 'name_zh', 'name_ja',
  'description', 'description_en', 'description_zh', 'description_ja',
  'price', 'image', 'image_hot', 'image_iced', 'nutrition_info', 'is_popular', 'is_new', 'sort_order',
  'temperature_setting', 'size_category', 'use_bean_option', 'use_milk_option',
];

function toStoreMenu(row: MenuRow, storeId: string): StoreMenu {
  const status = (row.store_menu_status ?? []).find((candidate) => candidate.store_id === storeId);
  const kept = Object.fromEntries(KEPT_FIELDS.map((name) => [name, row[name]]));
  return {
    ...(kept as unknown as StoreMenu),
    category_ids: categoryIds(row),
    options: Array.isArray(row.options) ? row.options : [],
    ...effectiveMenuStatus(row, status),
  };
}

function isMissingNewerColumn(error: DbError | null): boolean {
  const code = errorCode(error);
  if (code !== '42703' && code !== 'PGRST204') return false;
  const text = errorText(error).toLowerCase();
  return NEWER_STATUS_COLUMNS.some((column) => text.includes(column));
}

function readMenus(client: SupabaseClient, storeId: string, statusColumns: string[]) {
  const select = `${MENU_COLUMNS.join(', ')}, store_menu_status(${statusColumns.join(', ')}), menu_category_mappings(category_id)`;
  return client
    .from('menus')
    .select(select)
    .or(`store_id.eq.${filterValue(storeId)},store_id.is.null`)
    .eq('store_menu_status.store_id', storeId)
    .order('sort_order', { ascending: true })
    .order('created_at', { ascending: true })
    .order('id', { ascending: true });
}

/** The menus of the store (and the shared ones) with their effective status; never fails. */
export async function fetchMenusWithStoreStatus(
  client: SupabaseClient,
  storeId: string,
): Promise<{ data: StoreMenu[] | null; error: DbError | null }> {
  let answer = await readMenus(client, storeId, STATUS_COLUMNS);
  if (answer.error && isMissingNewerColumn(answer.error)) {
    answer = await readMenus(client, storeId, STATUS_COLUMNS.filter((column) => !NEWER_STATUS_COLUMNS.includes(column)));
  }
  if (answer.error) return { data: null, error: answer.error };
  const rows = (answer.data ?? []) as unknown as MenuRow[];
  return { data: rows.map((row) => toStoreMenu(row, storeId)), error: null };
}
