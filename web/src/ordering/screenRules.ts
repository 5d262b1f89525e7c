// Which categories and menus the order screen lists, in which order, and
// the pages of the menu grid.
import type { MenuCategory, MenuRecord } from './menuRecords';

export const ALL_CATEGORY = 'all';
export const MENU_PAGE_SIZE = 25;

/** Listed ids first in list order, the rest after them in their own order. */
export function orderedBy<T>(items: readonly T[], order: readonly string[], idOf: (item: T) => string): T[] {
  const rank = new Map(order.map((id, index) => [id, index]));
  return items
    .map((item, index) => ({ item, index, rank: rank.get(idOf(item)) ?? Number.POSITIVE_INFINITY }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map(({ item }) => item);
}

/** Categories holding at least one menu, in the store's POS order. */
export function shownCategories(categories: readonly MenuCategory[], menus: readonly MenuRecord[], posOrder: readonly string[]): MenuCategory[] {
  const used = new Set(menus.flatMap((menu) => menu.categoryIds));
  return orderedBy(
    categories.filter((category) => used.has(category.id)),
    posOrder,
    (category) => category.id,
  );
}

export function listedMenus(
  menus: readonly MenuRecord[],
  categoryId: string,
  menuCategoryOrder: Readonly<Record<string, string[]>>,
  takeout: boolean,
  search: string,
): MenuRecord[] {
  const allowed = menus.filter((menu) => (takeout ? menu.allowTakeout : menu.allowDineIn));
  const inCategory =
    categoryId === ALL_CATEGORY
      ? allowed
      : orderedBy(
          allowed.filter((menu) => menu.categoryIds.includes(categoryId)),
          menuCategoryOrder[categoryId] ?? [],
          (menu) => menu.id,
        );
  const needle = search.trim().toLowerCase();
  return needle === '' ? inCategory : inCategory.filter((menu) => menu.name.toLowerCase().includes(needle));
}

export function pageCount(count: number): number {
  return Math.max(1, Math.ceil(count / MENU_PAGE_SIZE));
}

export function pageOf<T>(items: readonly T[], page: number): T[] {
  return items.slice(page * MENU_PAGE_SIZE, (page + 1) * MENU_PAGE_SIZE);
}

/** The price a card shows and the option dialog starts from for the default order type. */
export function menuPriceFor(menu: MenuRecord, takeout: boolean, takeoutPrices: Readonly<Record<string, number>>): number {
  const price = takeout ? takeoutPrices[menu.id] : undefined;
  return typeof price === 'number' ? price : menu.price;
}

/** Moves the entry at `index` by one place up (-1) or down (+1). */
export function swapped<T>(items: readonly T[], index: number, step: -1 | 1): T[] {
  const target = index + step;
  if (target < 0 || target >= items.length) return [...items];
  const next = [...items];
  [next[index], next[target]] = [next[target]!, next[index]!];
  return next;
}
