// What the store sells of the head-office menu, as the menu status dialog
// edits it: menus with their status, registered menus, option choice status,
// the exposed choices of each menu, and the list of new products.
import { isPlainObject, textOf } from '../rules/values';

export interface ManagedMenu {
  id: string;
  name: string;
  /** The category's name, empty when none. */
  category: string;
  optionGroupIds: string[];
  createdAt: string;
}

export interface MenuStatus {
  isSoldOut: boolean;
  stockQuantity: number | null;
  salesStatus: string;
}

export interface ChoiceStatus {
  isSoldOut: boolean;
  stockQuantity: number | null;
}

export interface MasterGroup {
  id: string;
  name: string;
  choices: Array<{ id: string; name: string }>;
}

/** Option group id → the choice ids the menu offers. */
export type ExposedChoices = Record<string, string[]>;

export const NEW_PRODUCT_DAYS = 7;
const DAY_MS = 24 * 60 * 60 * 1000;
const KST_OFFSET_MS = 9 * 60 * 60 * 1000;

/** A row of `menus` with its category relation. */
export function managedMenuOf(row: unknown): ManagedMenu {
  const value = isPlainObject(row) ? row : {};
  const relation = Array.isArray(value.menu_categories) ? value.menu_categories[0] : value.menu_categories;
  const options = Array.isArray(value.options) ? value.options : [];
  return {
    id: String(value.id ?? ''),
    name: textOf(value.name),
    category: isPlainObject(relation) ? textOf(relation.name) : '',
    optionGroupIds: options.filter((entry) => isPlainObject(entry) && typeof entry.id === 'string').map((entry) => (entry as { id: string }).id),
    createdAt: textOf(value.created_at),
  };
}

export function menuStatusOf(row: unknown): MenuStatus {
  const value = isPlainObject(row) ? row : {};
  return {
    isSoldOut: value.is_sold_out === true,
    stockQuantity: typeof value.stock_quantity === 'number' ? value.stock_quantity : null,
    salesStatus: textOf(value.sales_status) || 'on_sale',
  };
}

/** Exposed choices as stored: entries that are lists of texts; none when nothing valid is left. */
export function parseExposedChoices(value: unknown): ExposedChoices | null {
  if (!isPlainObject(value)) return null;
  const entries = Object.entries(value).filter(
    (entry): entry is [string, string[]] => Array.isArray(entry[1]) && entry[1].every((id) => typeof id === 'string'),
  );
  return entries.length > 0 ? Object.fromEntries(entries) : null;
}

export function isMenuSoldOut(status: MenuStatus | undefined): boolean {
  return status !== undefined && (status.isSoldOut || status.stockQuantity === 0);
}

/** "미전시" when hidden or discontinued. */
export function isOnDisplay(status: MenuStatus | undefined): boolean {
  return status?.salesStatus !== 'hidden' && status?.salesStatus !== 'discontinued';
}

export function menuBadge(status: MenuStatus | undefined): '미전시' | '품절' | '판매중' {
  if (!isOnDisplay(status)) return '미전시';
  return isMenuSoldOut(status) ? '품절' : '판매중';
}

/** The menu tab's list: registered menus, then unregistered ones on display. */
export function menuTabMenus(menus: readonly ManagedMenu[], registered: ReadonlySet<string>, statuses: Record<string, MenuStatus>): ManagedMenu[] {
  return [
    ...menus.filter((menu) => registered.has(menu.id)),
    ...menus.filter((menu) => !registered.has(menu.id) && isOnDisplay(statuses[menu.id])),
  ];
}

export interface MenuFilter {
  /** A category name, or null for all. */
  category: string | null;
  search: string;
  hideUndisplayed: boolean;
}

export function filterMenus(menus: readonly ManagedMenu[], filter: MenuFilter, statuses: Record<string, MenuStatus>): ManagedMenu[] {
  const search = filter.search.trim().toLowerCase();
  return menus.filter(
    (menu) =>
      (filter.category === null || menu.category === filter.category) &&
      (!search || menu.name.toLowerCase().includes(search)) &&
      (!filter.hideUndisplayed || isOnDisplay(statuses[menu.id])),
  );
}

/** A typed stock: null when the text is refused, else the value to write (null = unlimited). */
export function parseStockInput(text: string): { value: number | null } | null {
  if (text === '') return { value: null };
  return /^\d{1,6}$/.test(text) ? { value: Number(text) } : null;
}

export function choiceStatusKey(groupName: string, choiceId: string): string {
  return `${groupName}::${choiceId}`;
}

export function isChoiceSoldOut(status: ChoiceStatus | undefined): boolean {
  return status !== undefined && (status.isSoldOut || status.stockQuantity === 0);
}

/** Whether the menu offers the choice: its group's entry lists it, or, without an entry, the group is attached. */
export function isChoiceExposed(exposed: ExposedChoices | null, groupId: string, attached: boolean, choiceId: string): boolean {
  const entry = exposed?.[groupId];
  return entry ? entry.includes(choiceId) : attached;
}

/**
 * The menu's exposed choices after a tap on a choice. Exposing a choice hides
 * the group's other choices of the same name; an attached group keeps even an
 * empty list (which switches it off for the menu), an unattached group loses
 * an empty entry. Nothing left is null.
 */
export function toggledExposure(
  exposed: ExposedChoices | null,
  group: MasterGroup,
  attached: boolean,
  choiceId: string,
): ExposedChoices | null {
  const current = exposed?.[group.id] ?? (attached ? group.choices.map((choice) => choice.id) : []);
  const tapped = group.choices.find((choice) => choice.id === choiceId);
  let next: string[];
  if (isChoiceExposed(exposed, group.id, attached, choiceId)) {
    next = current.filter((id) => id !== choiceId);
  } else {
    const namesakes = new Set(group.choices.filter((choice) => choice.id !== choiceId && choice.name === tapped?.name).map((choice) => choice.id));
    next = [...current.filter((id) => !namesakes.has(id) && id !== choiceId), choiceId];
  }
  const result: ExposedChoices = { ...(exposed ?? {}) };
  if (attached || next.length > 0) result[group.id] = next;
  else delete result[group.id];
  return Object.keys(result).length > 0 ? result : null;
}

/** Whole days since the creation. */
export function ageInDays(createdAt: string, now: number): number {
  return Math.floor((now - Date.parse(createdAt)) / DAY_MS);
}

/** Registered menus created in the last seven days, newest first. */
export function newProducts(menus: readonly ManagedMenu[], registered: ReadonlySet<string>, now: number): ManagedMenu[] {
  const since = now - NEW_PRODUCT_DAYS * DAY_MS;
  return menus
    .filter((menu) => registered.has(menu.id) && Date.parse(menu.createdAt) >= since)
    .sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));
}

/** "오늘 등록" or "3일 전 등록". */
export function ageText(days: number): string {
  return days <= 0 ? '오늘 등록' : `${days}일 전 등록`;
}

/** "(2025.03.07)": the creation date in Korea. */
export function creationDateText(createdAt: string): string {
  const shifted = new Date(Date.parse(createdAt) + KST_OFFSET_MS);
  const two = (n: number) => String(n).padStart(2, '0');
  return `(${shifted.getUTCFullYear()}.${two(shifted.getUTCMonth() + 1)}.${two(shifted.getUTCDate())})`;
}
