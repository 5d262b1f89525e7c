// The last menu and takeout prices of each store in the web view's local
// storage, good for 7 days, so that the counter keeps selling offline.
import { readLocal, writeLocal } from '../browser/storage';
import type { MenuCategory, MenuRecord } from './menuRecords';

export const CACHE_LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;

const scope = (storeId: string | null | undefined) => (storeId ? storeId : 'default');
export const menuCacheKey = (storeId: string | null | undefined) => `pos_menu_cache_store_v3_${scope(storeId)}`;
export const takeoutCacheKey = (storeId: string | null | undefined) => `pos_takeout_pricing_v3_${scope(storeId)}`;

export interface MenuSnapshot {
  categories: MenuCategory[];
  menus: MenuRecord[];
  menuCategoryOrder: Record<string, string[]>;
}

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);

function readEntry(key: string, now: number): Row | null {
  try {
    const text = readLocal(key);
    if (text === null) return null;
    const entry: unknown = JSON.parse(text);
    if (!isRow(entry) || typeof entry.cachedAt !== 'number') return null;
    if (now - entry.cachedAt > CACHE_LIFETIME_MS) return null;
    return entry;
  } catch {
    return null;
  }
}

function writeEntry(key: string, value: Row): void {
  try {
    writeLocal(key, JSON.stringify(value));
  } catch {
    // A full or missing storage only costs the offline fallback.
  }
}

export function readMenuCache(storeId: string | null | undefined, now = Date.now()): MenuSnapshot | null {
  const entry = readEntry(menuCacheKey(storeId), now);
  if (!entry || !Array.isArray(entry.categories) || !Array.isArray(entry.menus)) return null;
  return {
    categories: entry.categories as MenuCategory[],
    menus: entry.menus as MenuRecord[],
    menuCategoryOrder: isRow(entry.menuCategoryOrder) ? (entry.menuCategoryOrder as Record<string, string[]>) : {},
  };
}

export function writeMenuCache(storeId: string | null | undefined, snapshot: MenuSnapshot, now = Date.now()): void {
  writeEntry(menuCacheKey(storeId), { cachedAt: now, ...snapshot });
}

export function readTakeoutCache(storeId: string | null | undefined, now = Date.now()): Record<string, number> | null {
  const entry = readEntry(takeoutCacheKey(storeId), now);
  return entry && isRow(entry.entries) ? (entry.entries as Record<string, number>) : null;
}

export function writeTakeoutCache(storeId: string | null | undefined, entries: Record<string, number>, now = Date.now()): void {
  writeEntry(takeoutCacheKey(storeId), { cachedAt: now, entries });
}
