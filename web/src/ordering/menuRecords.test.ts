import { describe, expect, it } from 'vitest';
import { effectiveMenuStatus, type OptionGroup, type StoreMenu } from '../db/dataAccess';
import { isListedForPos } from './menuLoad';
import {
  buildMenuRecord,
  menuSalePrice,
  normalizeOptionGroupId,
  readSnapshotPrice,
  type DroppedChoices,
  type MenuBuildContext,
} from './menuRecords';

const choice = (id: string, name: string, price: unknown = 0) => ({ id, name, price });

function storeMenu(options: unknown[], status: Parameters<typeof effectiveMenuStatus>[1] = null, extra: Record<string, unknown> = {}): StoreMenu {
  const row = { id: 'm1', category_id: 'coffee', name: '라떼', price: 3500, ...extra };
  return { ...(row as unknown as StoreMenu), category_ids: ['coffee'], options, ...effectiveMenuStatus(row, status) };
}

function master(id: string, name: string, choices: Array<{ id: string; name: string; price: unknown }>, extra: Partial<OptionGroup> = {}): OptionGroup {
  return { id, name, name_en: null, name_zh: null, name_ja: null, type: 'single', required: false, sort_order: 0,
    choices: choices.map((c) => ({ ...c, price: Number(c.price), name_en: null, name_zh: null, name_ja: null, image: null, profiles: null })), ...extra };
}

function context(extra: Partial<MenuBuildContext> = {}, groups: OptionGroup[] = []): MenuBuildContext {
  return { optionPrices: {}, soldOutKeys: new Set(), masterGroups: new Map(groups.map((g) => [g.id, g])), ...extra };
}

const build = (menu: StoreMenu, ctx = context(), exposed: Record<string, string[]> | null = null, dropped: DroppedChoices = []) =>
  buildMenuRecord(menu, 3500, exposed, ctx, dropped);

const temperature = (choices = [choice('hot', 'HOT'), choice('ice', 'ICE')]) => ({ id: 'temp', name: '온도', required: true, choices });

describe('menu status', () => {
  it.each([
    ['stock 0 with sold-out false is sold out', { is_sold_out: false, stock_quantity: 0 }, true, true],
    ['exposed only to kiosk and app is not listed', { channel_exposure: ['kiosk', 'app'] }, false, false],
    ['an empty exposure list is listed', { channel_exposure: [] }, true, false],
    ['hidden is not listed', { sales_status: 'hidden' }, false, false],
    ['discontinued is not listed', { sales_status: 'discontinued' }, false, false],
    ['sold out is listed, marked', { is_sold_out: true }, true, true],
    ['negative stock is not sold out', { stock_quantity: -3 }, true, false],
  ])('%s', (_name, status, listed, soldout) => {
    const menu = storeMenu([], status);
    expect(isListedForPos(menu)).toBe(listed);
    expect(build(menu).soldout === true).toBe(soldout);
  });
});

describe('option prices', () => {
  it('sells at the store price while the group is current, else at the snapshot price', () => {
    const snapshot = [{ id: 'size', name: '사이즈', choices: [choice('large', 'L', 300)] }];
    const ctx = (groups: OptionGroup[]) => context({ optionPrices: { 'size:large': 500 } }, groups);
    const price = (groups: OptionGroup[]) => build(storeMenu(snapshot), ctx(groups)).optionGroups[0]!.choices[0]!.price;
    expect(price([master('size', '사이즈', [choice('large', 'L', 0)])])).toBe(500);
    expect(price([])).toBe(300);
  });

  it.each([
    [1500.5, 1501], [-1500.5, -1501], ['1500.5', 1501], ['1500.4', 1500], [' -200 ', -200], ['+70', 70], [-0, 0],
    ['15OO', undefined], [null, undefined], [Number.NaN, undefined], [3e9, undefined], ['1e3', undefined],
  ])('reads the snapshot price %j as %j', (value, expected) => {
    expect(readSnapshotPrice(value)).toBe(expected);
  });

  it('drops choices without a usable price and keeps the group with the rest', () => {
    const dropped: DroppedChoices = [];
    const record = build(
      storeMenu([{ id: 'syrup', name: '시럽', choices: [choice('a', '바닐라', 'abc'), choice('b', '헤이즐넛', 300), { name: '아이디 없음' }] }]),
      context(),
      null,
      dropped,
    );
    expect(record.optionGroups[0]!.choices.map((c) => c.id)).toEqual(['b']);
    expect(dropped).toEqual([['syrup', 'a']]);
  });

  it('never gives a menu without a usable price', () => {
    expect(menuSalePrice(undefined, null)).toBeUndefined();
    expect(menuSalePrice(undefined, -100)).toBeUndefined();
    expect(menuSalePrice(2800.4, 3000)).toBe(2800);
    expect(menuSalePrice(undefined, 3000)).toBe(3000);
  });

  it('normalises 32-digit ids for lookups', () => {
    expect(normalizeOptionGroupId('{0A1B2C3D4E5F60718293A4B5C6D7E8F9}')).toBe('0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9');
    expect(normalizeOptionGroupId('size')).toBe('size');
  });
});

describe('temperature rules', () => {
  it.each([
    ['HOT and ICE give both', [choice('h', 'HOT'), choice('i', 'ICE')], 'both'],
    ['only Hot gives hot_only', [choice('h', 'Hot')], 'hot_only'],
    ['neither hot nor ice gives iced_only', [choice('x', '기본')], 'iced_only'],
  ])('%s', (_name, choices, setting) => {
    expect(build(storeMenu([temperature(choices)])).temperatureSetting).toBe(setting);
  });

  it('keeps the row setting without a temperature group', () => {
    expect(build(storeMenu([], null, { temperature_setting: 'hot_only' })).temperatureSetting).toBe('hot_only');
    expect(build(storeMenu([], null, { temperature_setting: 'hot' })).temperatureSetting).toBe('both');
  });

  it('keeps a coffee menu orderable hot while its iced sizes are sold out, sold out when both are', () => {
    const snapshot = [
      temperature(),
      { id: 'size-hot', name: '사이즈-Hot', required: true, choices: [choice('r', 'R')] },
      { id: 'size-ice', name: '사이즈-Ice', required: true, choices: [choice('r', 'R')] },
    ];
    const iceOut = context({ soldOutKeys: new Set(['size-ice::r']) });
    expect(build(storeMenu(snapshot), iceOut).soldout).toBeUndefined();
    const bothOut = context({ soldOutKeys: new Set(['size-ice::r', 'size-hot::r']) });
    expect(build(storeMenu(snapshot), bothOut).soldout).toBe(true);
  });

  it('orders groups temperature first, then size, stable', () => {
    const snapshot = [
      { id: 'shot', name: '샷', choices: [choice('x', '샷')] },
      { id: 'size', name: '사이즈', choices: [choice('r', 'R')] },
      { id: 'syrup', name: '시럽', choices: [choice('v', '바닐라')] },
      temperature(),
    ];
    expect(build(storeMenu(snapshot)).optionGroups.map((g) => g.key)).toEqual(['temp', 'size', 'shot', 'syrup']);
  });
});

describe('exposed choices', () => {
  const groups = [
    master('size', '사이즈', [choice('r', 'R', 0), choice('l', 'L', 700), choice('xl', 'XL', 1200)], { required: true }),
    master('syrup', '시럽', [choice('v', '바닐라', 300)], { type: 'multiple' }),
  ];
  const snapshot = [{ id: 'size', name: '사이즈', required: true, choices: [choice('l', 'L(스냅샷)', 800), choice('own', '자체', 100)] }];

  it('merges master then snapshot choices restricted to the exposed ids, and attaches forced groups', () => {
    const record = build(storeMenu(snapshot), context({}, groups), { size: ['own', 'l', 'r'], syrup: ['v'] });
    expect(record.optionGroups.map((g) => [g.key, g.selectionType, g.choices.map((c) => `${c.id}:${c.name}:${c.price}`)])).toEqual([
      ['size', 'single', ['r:R:0', 'l:L(스냅샷):800', 'own:자체:100']],
      ['syrup', 'multiple', ['v:바닐라:300']],
    ]);
  });

  it('does not block a menu whose required group is switched off with an empty list', () => {
    const record = build(storeMenu(snapshot), context({}, groups), { size: [] });
    expect(record.soldout).toBeUndefined();
    expect(record.optionGroups).toEqual([]);
  });

  it('blocks a menu whose required group lost every choice otherwise', () => {
    const record = build(storeMenu([{ id: 'size', name: '사이즈', required: true, choices: [choice('a', 'A', 'x')] }]));
    expect(record.soldout).toBe(true);
  });
});

describe('option groups that cannot be read', () => {
  it.each([
    ['a group that names only its id', [{ id: 'temperature' }], null, true],
    ['a group whose choices are not a list', [{ id: 'size', name: '사이즈', choices: 'R,L' }], null, true],
    ['an entry that is not a group at all', ['size'], null, true],
    ['a group the store exposes choices of', [{ id: 'size' }], { size: ['r'] }, false],
    ['a group with an empty choice list', [{ id: 'shot', name: '샷 추가', choices: [] }], null, false],
  ])('%s', (_name, snapshot, exposed, unreadable) => {
    const groups = [master('size', '사이즈', [choice('r', 'R', 0)])];
    const record = build(storeMenu(snapshot), context({}, groups), exposed);
    expect(record.optionsUnreadable === true).toBe(unreadable);
    if (unreadable) expect(record.soldout).toBe(true);
  });
});
