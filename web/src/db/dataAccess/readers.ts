// Readers of categories, option groups and the store's price and exposure maps.
import type { SupabaseClient } from '@supabase/supabase-js';
import type { DbError } from '../errors';
import { buildOptionPriceKey } from './options';
import { readFailure, type ReaderOptions } from './errorRule';

type Row = Record<string, unknown>;

const isText = (value: unknown): value is string => typeof value === 'string';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const textOrNull = (value: unknown): string | null => (isText(value) ? value : null);

export function fetchMenuCategories(client: SupabaseClient) {
  return client
    .from('menu_categories')
    .select('id, name, name_en, name_zh, name_ja, icon, color, sort_order, is_drink, channel')
    .eq('is_active', true)
    .or('is_hidden.is.null,is_hidden.eq.false')
    .order('sort_order', { ascending: true })
    .order('id', { ascending: true });
}

export interface OptionChoice {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  price: number;
  image: string | null;
  profiles: string[] | null;
}

export interface OptionGroup {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  type: 'single' | 'multiple';
  required: boolean;
  sort_order: number;
  choices: OptionChoice[];
}

function toChoice(value: unknown): OptionChoice | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const choice = value as Row;
  if (!isText(choice.id) || !isText(choice.name)) return null;
  return {
    id: choice.id,
    name: choice.name,
    name_en: textOrNull(choice.name_en),
    name_zh: textOrNull(choice.name_zh),
    name_ja: textOrNull(choice.name_ja),
    price: isNumber(choice.price) ? choice.price : 0,
    image: textOrNull(choice.image),
    profiles: Array.isArray(choice.profiles) ? choice.profiles.filter(isText) : null,
  };
}

export async function fetchAllOptionGroups(client: SupabaseClient, options?: ReaderOptions): Promise<OptionGroup[]> {
  const { data, error } = await client
    .from('option_groups')
    .select('id, name, name_en, name_zh, name_ja, type, required, sort_order, choices')
    .order('sort_order', { ascending: true });
  if (error) return readFailure('[fetchAllOptionGroups]', error, options, []);
  return ((data ?? []) as Row[])
    .filter((row) => isText(row.id) && isText(row.name))
    .map((row) => ({
      id: row.id as string,
      name: row.name as string,
      name_en: textOrNull(row.name_en),
      name_zh: textOrNull(row.name_zh),
      name_ja: textOrNull(row.name_ja),
      type: row.type === 'multiple' ? 'multiple' : 'single',
      required: Boolean(row.required),
      sort_order: isNumber(row.sort_order) ? row.sort_order : 0,
      choices: Array.isArray(row.choices) ? row.choices.map(toChoice).filter((choice) => choice !== null) : [],
    }));
}

/** Reads the store's rows of a table and keys a map by the rows that `entry` accepts. */
async function readStoreMap<V>(
  tag: string,
  client: SupabaseClient,
  table: string,
  columns: string,
  storeId: string,
  options: ReaderOptions | undefined,
  entry: (row: Row) => [string, V] | null,
): Promise<Record<string, V>> {
  const { data, error } = await client.from(table).select(columns).eq('store_id', storeId);
  if (error) return readFailure(tag, error, options, {});
  const map: Record<string, V> = {};
  for (const row of (data ?? []) as unknown as Row[]) {
    const pair = entry(row);
    if (pair) map[pair[0]] = pair[1];
  }
  return map;
}

export const fetchStoreMenuPriceMap = (client: SupabaseClient, storeId: string, options?: ReaderOptions) =>
  readStoreMap('[fetchStoreMenuPriceMap]', client, 'store_menu_prices', 'menu_id, sale_price', storeId, options, (row) =>
    isText(row.menu_id) && isNumber(row.sale_price) ? [row.menu_id, row.sale_price] : null,
  );

export const fetchStoreOptionPriceMap = (client: SupabaseClient, storeId: string, options?: ReaderOptions) =>
  readStoreMap(
    '[fetchStoreOptionPriceMap]',
    client,
    'store_option_choice_prices',
    'option_group_id, choice_id, price',
    storeId,
    options,
    (row) =>
      isText(row.option_group_id) && isText(row.choice_id) && isNumber(row.price)
        ? [buildOptionPriceKey(row.option_group_id, row.choice_id), row.price]
        : null,
  );

export const fetchStoreExposedChoicesMap = (client: SupabaseClient, storeId: string, options?: ReaderOptions) =>
  readStoreMap(
    '[fetchStoreExposedChoicesMap]',
    client,
    'store_menu_prices',
    'menu_id, exposed_choices',
    storeId,
    options,
    (row): [string, Record<string, string[]>] | null => {
      const exposed = row.exposed_choices;
      if (!isText(row.menu_id) || !exposed || typeof exposed !== 'object' || Array.isArray(exposed)) return null;
      const kept = Object.entries(exposed as Row).filter(
        (pair): pair is [string, string[]] => Array.isArray(pair[1]) && pair[1].every(isText),
      );
      return [row.menu_id, Object.fromEntries(kept)];
    },
  );

export function fetchStoreOptionChoiceStatuses(client: SupabaseClient, storeId: string) {
  return client
    .from('store_option_choice_status')
    .select('*')
    .eq('store_id', storeId)
    .order('group_key', { ascending: true })
    .order('choice_id', { ascending: true });
}

export interface StoreMenuCategoryOrderRow {
  store_id: string;
  channel: string;
  category_id: string;
  menu_id: string;
  sort_order: number;
  updated_at: string | null;
  updated_by: string | null;
}

export async function fetchStoreMenuCategoryOrders(
  client: SupabaseClient,
  storeId: string,
  channel: string,
): Promise<{ data: StoreMenuCategoryOrderRow[] | null; error: DbError | null }> {
  const { data, error } = await client
    .from('store_menu_category_orders')
    .select('store_id, channel, category_id, menu_id, sort_order, updated_at, updated_by')
    .eq('store_id', storeId)
    .eq('channel', channel)
    .order('category_id', { ascending: true })
    .order('sort_order', { ascending: true })
    .order('menu_id', { ascending: true });
  return { data: (data as StoreMenuCategoryOrderRow[] | null) ?? null, error };
}

/** Category id to its menu ids in row order; an empty map (with a warning) when the read fails. */
export async function fetchStoreMenuCategoryOrderMap(
  client: SupabaseClient,
  storeId: string,
  channel: string,
): Promise<Record<string, string[]>> {
  const { data, error } = await fetchStoreMenuCategoryOrders(client, storeId, channel);
  if (error) {
    console.warn('[fetchStoreMenuCategoryOrderMap] failed:', error);
    return {};
  }
  const map: Record<string, string[]> = {};
  for (const row of data ?? []) (map[row.category_id] ??= []).push(row.menu_id);
  return map;
}

export const fetchStoreTakeoutPriceMap = (client: SupabaseClient, storeId: string, options?: ReaderOptions) =>
  readStoreMap(
    '[fetchStoreTakeoutPriceMap]',
    client,
    'store_menu_takeout_prices',
    'menu_id, takeout_price',
    storeId,
    options,
    (row) => (isText(row.menu_id) && isNumber(row.takeout_price) ? [row.menu_id, row.takeout_price] : null),
  );

/** The same read as `fetchStoreTakeoutPriceMap`, under the name some callers use. */
export const fetchEffectiveStoreTakeoutPriceMap = fetchStoreTakeoutPriceMap;
