// The order screen's unit of sale: one menu record built from a menu row, its
// option snapshot, the head office's option groups and the store's option
// prices, sold-out choices and exposed choices; and the rules that decide
// whether a menu can be sold at a temperature.
import {
  buildOptionChoiceOverrideKey,
  buildOptionPriceKey,
  isOptionGroupExplicitlyDisabled,
  type OptionGroup as MasterOptionGroup,
  type StoreMenu,
} from '../db/dataAccess';

export interface MenuCategory {
  id: string;
  name: string;
  color?: string;
  isDrink: boolean;
}

export interface OptionChoiceRecord {
  id: string;
  name: string;
  price: number;
  stockQuantity: null;
  isSoldOut: boolean;
  profiles: string[] | null;
  image?: string;
}

export interface OptionGroupRecord {
  key: string;
  name: string;
  required: boolean;
  selectionType: 'single' | 'multiple';
  choices: OptionChoiceRecord[];
}

export type TemperatureSetting = 'both' | 'hot_only' | 'iced_only';
export type SizeCategory = 'coffee' | 'non_coffee';
export type Temperature = 'hot' | 'iced';

export interface MenuRecord {
  id: string;
  categoryId: string;
  categoryIds: string[];
  name: string;
  price: number;
  image: string;
  hasOptions: boolean;
  soldout?: true;
  /** Some option group of the menu's snapshot lists no choices to read: the menu is not sold rather than sold without its options. */
  optionsUnreadable?: true;
  prepMinutes: number | null;
  allowDineIn: boolean;
  allowTakeout: boolean;
  optionGroups: OptionGroupRecord[];
  temperatureSetting: TemperatureSetting;
  sizeCategory: SizeCategory;
}

// ------------------------------------------------------------ group names

export const TEMPERATURE_GROUP_NAME = '온도';
export const HOT_SIZE_GROUP_NAME = '사이즈-Hot';
export const ICED_SIZE_GROUP_NAME = '사이즈-Ice';
export const GENERIC_SIZE_GROUP_NAMES: readonly string[] = ['사이즈', '사이즈-비커피', '사이즈-NonCoffee', '사이즈-논커피'];

const HOT_SIZE_PATTERN = /^사이즈-Hot(\s*\(.*\))?$/;
const ICED_SIZE_PATTERN = /^사이즈-Ice(\s*\(.*\))?$/;

export const isTemperatureGroupName = (name: string) => name === TEMPERATURE_GROUP_NAME;
/** "사이즈-Hot", alone or with a suffix in parentheses. */
export const isHotSizeGroupName = (name: string) => HOT_SIZE_PATTERN.test(name);
export const isIcedSizeGroupName = (name: string) => ICED_SIZE_PATTERN.test(name);
export const isGenericSizeGroupName = (name: string) => GENERIC_SIZE_GROUP_NAMES.includes(name);

export function choiceTemperature(choiceName: string): Temperature {
  return choiceName.trim().toLowerCase().includes('ice') ? 'iced' : 'hot';
}

/** 0 temperature, 1 size, 2 everything else. */
export function optionGroupPriority(name: string | null | undefined): 0 | 1 | 2 {
  if (!name) return 2;
  const lower = name.toLowerCase();
  if (name === TEMPERATURE_GROUP_NAME || lower.includes('temperature') || lower.includes('temp')) return 0;
  if (isGenericSizeGroupName(name) || name.startsWith('사이즈')) return 1;
  return 2;
}

/** Stable sort by the priority of the name each item gives. */
export function sortByGroupPriority<T>(items: readonly T[], nameOf: (item: T) => string | null | undefined): T[] {
  return items
    .map((item, index) => ({ item, index, rank: optionGroupPriority(nameOf(item)) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map(({ item }) => item);
}

// ------------------------------------------------------------ values

const INT32_MIN = -2_147_483_648;
const INT32_MAX = 2_147_483_647;
const PRICE_TEXT = /^([+-]?)(\d+)(?:\.(\d*))?$/;

/** A snapshot price as whole won, or undefined when it is not one. */
export function readSnapshotPrice(value: unknown): number | undefined {
  let whole: number;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return undefined;
    whole = Math.sign(value) * Math.round(Math.abs(value));
  } else if (typeof value === 'string') {
    const match = PRICE_TEXT.exec(value.trim());
    if (!match) return undefined;
    const magnitude = Number(match[2]) + ((match[3]?.charCodeAt(0) ?? 48) >= 53 ? 1 : 0);
    whole = match[1] === '-' ? -magnitude : magnitude;
  } else {
    return undefined;
  }
  if (whole < INT32_MIN || whole > INT32_MAX) return undefined;
  return whole === 0 ? 0 : whole;
}

const UUID_BODY = /^[0-9a-f]{32}$/i;

/** A 32-hex-digit id (hyphens and braces allowed) in its lower-case 8-4-4-4-12 form; others unchanged. */
export function normalizeOptionGroupId(id: string): string {
  const unbraced = id.startsWith('{') && id.endsWith('}') ? id.slice(1, -1) : id;
  const hex = unbraced.replace(/-/g, '');
  if (!UUID_BODY.test(hex)) return id;
  const lower = hex.toLowerCase();
  return `${lower.slice(0, 8)}-${lower.slice(8, 12)}-${lower.slice(12, 16)}-${lower.slice(16, 20)}-${lower.slice(20)}`;
}

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';

// ------------------------------------------------------------ building

export interface MenuBuildContext {
  /** Store option prices by `buildOptionPriceKey`. */
  optionPrices: Record<string, number>;
  /** Sold-out choices by `buildOptionChoiceOverrideKey`. */
  soldOutKeys: ReadonlySet<string>;
  /** The head office's option groups by id. */
  masterGroups: ReadonlyMap<string, MasterOptionGroup>;
}

/** Choices left out for lack of a price, as [group id, choice id]. */
export type DroppedChoices = Array<[string, string]>;

interface RawChoice {
  id: string;
  name: string;
  price: unknown;
  image: unknown;
  profiles: unknown;
}

function rawChoice(value: unknown): RawChoice | null {
  if (!isRow(value) || !isText(value.id) || value.id === '') return null;
  return {
    id: value.id,
    name: isText(value.name) ? value.name : '',
    price: value.price,
    image: value.image,
    profiles: value.profiles,
  };
}

function rawChoices(list: unknown): RawChoice[] {
  if (!Array.isArray(list)) return [];
  return list.map(rawChoice).filter((choice): choice is RawChoice => choice !== null);
}

function masterGroupOf(context: MenuBuildContext, id: string): MasterOptionGroup | undefined {
  return context.masterGroups.get(id) ?? context.masterGroups.get(normalizeOptionGroupId(id));
}

/** Master choices in master order (the snapshot's version where it has one), then the snapshot's own, once each, exposed only. */
function mergeExposedChoices(master: RawChoice[], snapshot: RawChoice[], exposed: readonly string[]): RawChoice[] {
  if (!Array.isArray(exposed)) throw new TypeError('exposed choices are not a list');
  const allowed = new Set(exposed);
  const bySnapshot = new Map(snapshot.map((choice) => [choice.id, choice]));
  const seen = new Set<string>();
  const merged: RawChoice[] = [];
  for (const choice of [...master.map((m) => bySnapshot.get(m.id) ?? m), ...snapshot]) {
    if (seen.has(choice.id) || !allowed.has(choice.id)) continue;
    seen.add(choice.id);
    merged.push(choice);
  }
  return merged;
}

function priceChoices(
  groupId: string,
  isCurrent: boolean,
  choices: RawChoice[],
  context: MenuBuildContext,
  dropped: DroppedChoices,
): OptionChoiceRecord[] {
  const out: OptionChoiceRecord[] = [];
  for (const choice of choices) {
    const storePrice = isCurrent ? context.optionPrices[buildOptionPriceKey(groupId, choice.id)] : undefined;
    const price =
      typeof storePrice === 'number' && Number.isFinite(storePrice) ? readSnapshotPrice(storePrice) : readSnapshotPrice(choice.price);
    if (price === undefined) {
      dropped.push([groupId, choice.id]);
      continue;
    }
    const record: OptionChoiceRecord = {
      id: choice.id,
      name: choice.name,
      price,
      stockQuantity: null,
      isSoldOut: context.soldOutKeys.has(buildOptionChoiceOverrideKey(groupId, choice.id)),
      profiles: Array.isArray(choice.profiles) ? choice.profiles.filter(isText) : null,
    };
    if (isText(choice.image) && choice.image !== '') record.image = choice.image;
    out.push(record);
  }
  return out;
}

function temperatureSettingOf(groups: OptionGroupRecord[], rowSetting: unknown): TemperatureSetting {
  const temperature = groups.find((group) => isTemperatureGroupName(group.name));
  if (!temperature) return rowSetting === 'hot_only' || rowSetting === 'iced_only' ? rowSetting : 'both';
  const names = new Set(temperature.choices.map((choice) => choice.name.toUpperCase()));
  const hot = names.has('HOT');
  const iced = names.has('ICED') || names.has('ICE');
  if (hot && iced) return 'both';
  return hot ? 'hot_only' : 'iced_only';
}

/** Whether every required group passes at T, counting only choices that are not sold out. */
export function isOrderableAt(groups: readonly OptionGroupRecord[], sizeCategory: SizeCategory, temperature: Temperature): boolean {
  return groups.every((group) => {
    if (!group.required) return true;
    const available = group.choices.filter((choice) => !choice.isSoldOut);
    if (isTemperatureGroupName(group.name)) return available.some((choice) => choiceTemperature(choice.name) === temperature);
    if (sizeCategory === 'coffee' && isHotSizeGroupName(group.name)) return temperature === 'iced' || available.length > 0;
    if (sizeCategory === 'coffee' && isIcedSizeGroupName(group.name)) return temperature === 'hot' || available.length > 0;
    return available.length > 0;
  });
}

export function isOrderable(groups: readonly OptionGroupRecord[], sizeCategory: SizeCategory, setting: TemperatureSetting): boolean {
  if (setting === 'hot_only') return isOrderableAt(groups, sizeCategory, 'hot');
  if (setting === 'iced_only') return isOrderableAt(groups, sizeCategory, 'iced');
  return isOrderableAt(groups, sizeCategory, 'hot') || isOrderableAt(groups, sizeCategory, 'iced');
}

function attachForcedGroup(
  groupId: string,
  exposed: unknown,
  context: MenuBuildContext,
  dropped: DroppedChoices,
): OptionGroupRecord | null {
  const normalized = normalizeOptionGroupId(groupId);
  const master = context.masterGroups.get(normalized) ?? context.masterGroups.get(groupId);
  if (!master || !Array.isArray(master.choices) || !Array.isArray(exposed) || exposed.length === 0) return null;
  const allowed = new Set(exposed);
  const picked = rawChoices(master.choices).filter((choice) => allowed.has(choice.id));
  const choices = priceChoices(normalized, true, picked, context, dropped);
  if (choices.length === 0) return null;
  return {
    key: groupId,
    name: master.name,
    required: master.required === true,
    selectionType: master.type === 'multiple' ? 'multiple' : 'single',
    choices,
  };
}

/**
 * One menu record; throws when the menu's exposed-choice settings cannot be
 * applied (the caller then builds it again without them).
 */
export function buildMenuRecord(
  menu: StoreMenu,
  price: number,
  exposed: Record<string, string[]> | null,
  context: MenuBuildContext,
  dropped: DroppedChoices,
): MenuRecord {
  const snapshot = Array.isArray(menu.options) ? menu.options : [];
  const built: OptionGroupRecord[] = [];
  let blocked = false;
  let unreadable = false;
  for (const entry of snapshot) {
    const group = isRow(entry) ? entry : {};
    const key = isText(group.id) ? group.id : '';
    const exposedEntry = exposed !== null && Object.prototype.hasOwnProperty.call(exposed, key);
    // A group that names no choices of its own (and takes none from the
    // store's exposed choices) cannot be offered: selling the menu without
    // it would charge and make the drink without what the group asks.
    if (!Array.isArray(group.choices) && !exposedEntry) unreadable = true;
    const groupId = key === '' ? key : normalizeOptionGroupId(key);
    const isCurrent = key === '' || masterGroupOf(context, key) !== undefined;
    const snapshotChoices = rawChoices(group.choices);
    let source = snapshotChoices;
    if (exposedEntry) {
      const master = masterGroupOf(context, key);
      try {
        source = mergeExposedChoices(rawChoices(master?.choices), snapshotChoices, exposed[key]!);
      } catch {
        console.warn('[useMenuData] 옵션 노출 병합 실패 — 메뉴 스냅샷으로 표시합니다.', menu.id, key);
        const allowed = Array.isArray(exposed[key]) ? new Set(exposed[key]) : null;
        source = allowed ? snapshotChoices.filter((choice) => allowed.has(choice.id)) : snapshotChoices;
      }
    }
    const choices = priceChoices(groupId, isCurrent, source, context, dropped);
    const required = group.required === true;
    if (required && choices.length === 0 && !isOptionGroupExplicitlyDisabled(exposed, key)) blocked = true;
    built.push({
      key,
      name: isText(group.name) ? group.name : '',
      required,
      selectionType: group.type === 'multiple' ? 'multiple' : 'single',
      choices,
    });
  }
  const kept = built.filter((group) => group.choices.length > 0);
  const keptKeys = new Set(kept.map((group) => group.key));
  const attached: OptionGroupRecord[] = [];
  for (const [groupId, list] of Object.entries(exposed ?? {})) {
    if (keptKeys.has(groupId)) continue;
    try {
      const group = attachForcedGroup(groupId, list, context, dropped);
      if (group) attached.push(group);
    } catch {
      console.warn('[useMenuData] 매장 강제 부착 옵션 그룹을 건너뜁니다.', menu.id, groupId);
    }
  }
  const optionGroups = sortByGroupPriority([...kept, ...attached], (group) => group.name);
  const sizeCategory: SizeCategory = menu.size_category === 'non_coffee' ? 'non_coffee' : 'coffee';
  const temperatureSetting = temperatureSettingOf(optionGroups, menu.temperature_setting);
  const soldout =
    menu.effective_sold_out || blocked || unreadable || !isOrderable(optionGroups, sizeCategory, temperatureSetting);
  const categoryIds = Array.isArray(menu.category_ids) ? menu.category_ids : [];
  const record: MenuRecord = {
    id: menu.id,
    categoryId: isText(menu.category_id) ? menu.category_id : (categoryIds[0] ?? ''),
    categoryIds,
    name: isText(menu.name) ? menu.name : '',
    price,
    image: isText(menu.image) ? menu.image : '',
    hasOptions: optionGroups.length > 0,
    prepMinutes: wholeMinutes(menu.effective_prep_minutes),
    allowDineIn: menu.effective_allow_dine_in,
    allowTakeout: menu.effective_allow_takeout,
    optionGroups,
    temperatureSetting,
    sizeCategory,
  };
  if (soldout) record.soldout = true;
  if (unreadable) record.optionsUnreadable = true;
  return record;
}

function wholeMinutes(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.round(value) : null;
}

/** The menu's sale price in whole won: the store's when it has one, else the menu's own; none when neither is usable. */
export function menuSalePrice(storePrice: unknown, menuPrice: unknown): number | undefined {
  const store = typeof storePrice === 'number' ? readSnapshotPrice(storePrice) : undefined;
  const price = store ?? readSnapshotPrice(menuPrice);
  return price !== undefined && price >= 0 ? price : undefined;
}
