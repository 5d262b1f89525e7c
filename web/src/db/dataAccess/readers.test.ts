import {
  fetchAllOptionGroups,
  fetchStoreExposedChoicesMap,
  fetchStoreMenuCategoryOrderMap,
  fetchStoreMenuPriceMap,
  fetchStoreOptionPriceMap,
  fetchStoreTakeoutPriceMap,
} from './readers';
import {
  isOptionGroupExplicitlyDisabled,
  resolveBoardOptionPrice,
  resolveOptionChoiceStatusGroupId,
} from './options';
import { createFakeDb } from '../../testkit/fakeDb';

const readError = { code: '57014', message: 'canceling statement due to statement timeout' };

describe('reader error rule', () => {
  it.each([
    ['fetchStoreMenuPriceMap', (client: never, options?: object) => fetchStoreMenuPriceMap(client, 's', options), 'store_menu_prices', {}],
    ['fetchStoreTakeoutPriceMap', (client: never, options?: object) => fetchStoreTakeoutPriceMap(client, 's', options), 'store_menu_takeout_prices', {}],
    ['fetchAllOptionGroups', (client: never, options?: object) => fetchAllOptionGroups(client, options), 'option_groups', []],
  ])('%s fails by default and warns with an empty result when told not to', async (name, read, table, empty) => {
    const db = createFakeDb().onTable(table, { data: null, error: readError });
    await expect(read(db.client as never)).rejects.toThrow(`[${name}] failed: canceling statement due to statement timeout`);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(read(db.client as never, { throwOnError: false })).resolves.toEqual(empty);
    expect(warn).toHaveBeenCalledWith(`[${name}] failed:`, readError);
  });

  it('passes an Error object on as it is', async () => {
    const error = new Error('network down');
    const db = createFakeDb().onTable('store_menu_prices', () => ({ data: null, error: error as never }));
    await expect(fetchStoreMenuPriceMap(db.client, 's')).rejects.toBe(error);
  });
});

describe('readers', () => {
  it('maps option groups, skipping rows and choices without text id and name', async () => {
    const db = createFakeDb().setRows('option_groups', [
      { id: 'g1', name: '사이즈', type: 'multiple', required: 1, sort_order: 'x', choices: [{ id: 'c1', name: 'L', price: '500', profiles: ['a', 1] }, { id: 2, name: 'bad' }] },
      { id: null, name: 'no id' },
    ]);
    expect(await fetchAllOptionGroups(db.client)).toEqual([
      {
        id: 'g1', name: '사이즈', name_en: null, name_zh: null, name_ja: null, type: 'multiple', required: true, sort_order: 0,
        choices: [{ id: 'c1', name: 'L', name_en: null, name_zh: null, name_ja: null, price: 0, image: null, profiles: ['a'] }],
      },
    ]);
  });

  it('keys price maps by text ids with number prices, rows of the store only', async () => {
    const db = createFakeDb()
      .setRows('store_menu_prices', [
        { store_id: 's', menu_id: 'm1', sale_price: 3500 },
        { store_id: 's', menu_id: 'm2', sale_price: '4000' },
        { store_id: 'other', menu_id: 'm3', sale_price: 1 },
      ])
      .setRows('store_option_choice_prices', [{ store_id: 's', option_group_id: 'g', choice_id: 'c', price: 500 }]);
    expect(await fetchStoreMenuPriceMap(db.client, 's')).toEqual({ m1: 3500 });
    expect(await fetchStoreOptionPriceMap(db.client, 's')).toEqual({ 'g:c': 500 });
  });

  it('keeps exposed choices that are lists of texts, for rows whose value is a plain object', async () => {
    const db = createFakeDb().setRows('store_menu_prices', [
      { store_id: 's', menu_id: 'm1', exposed_choices: { g1: ['c1'], g2: [], g3: [1], g4: 'c' } },
      { store_id: 's', menu_id: 'm2', exposed_choices: [['c1']] },
    ]);
    expect(await fetchStoreExposedChoicesMap(db.client, 's')).toEqual({ m1: { g1: ['c1'], g2: [] } });
  });

  it('groups the category order rows, or warns and answers an empty map', async () => {
    const db = createFakeDb().setRows('store_menu_category_orders', [
      { store_id: 's', channel: 'pos', category_id: 'c1', menu_id: 'm2', sort_order: 1 },
      { store_id: 's', channel: 'pos', category_id: 'c1', menu_id: 'm1', sort_order: 0 },
      { store_id: 's', channel: 'kiosk', category_id: 'c1', menu_id: 'm9', sort_order: 0 },
    ]);
    expect(await fetchStoreMenuCategoryOrderMap(db.client, 's', 'pos')).toEqual({ c1: ['m1', 'm2'] });
    db.onTable('store_menu_category_orders', { data: null, error: readError });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await fetchStoreMenuCategoryOrderMap(db.client, 's', 'pos')).toEqual({});
    expect(warn).toHaveBeenCalledWith('[fetchStoreMenuCategoryOrderMap] failed:', readError);
  });
});

describe('option operations', () => {
  it('prefers the menu own option price over the store-wide one', () => {
    const lookup = { global: { 'g:c': 500, 'g:d': 700 }, perMenu: { m1: { 'g:c': 300 } } };
    expect(resolveBoardOptionPrice(lookup, 'm1', 'g', 'c')).toBe(300);
    expect(resolveBoardOptionPrice(lookup, 'm1', 'g', 'd')).toBe(700);
    expect(resolveBoardOptionPrice(lookup, 'm2', 'g', 'x')).toBeUndefined();
  });

  it('disables a group only by an empty list', () => {
    expect(isOptionGroupExplicitlyDisabled({ g: [] }, 'g')).toBe(true);
    expect(isOptionGroupExplicitlyDisabled({ g: ['c'] }, 'g')).toBe(false);
    expect(isOptionGroupExplicitlyDisabled(null, 'g')).toBe(false);
  });

  it.each([
    [{ option_group_id: 'g9', group_key: '사이즈', choice_id: 'c1' }, 'g9'],
    [{ option_group_id: null, group_key: '사이즈', choice_id: 'c1' }, 'g1'],
    [{ group_key: '샷', choice_id: 'c1' }, null],
    [{ group_key: '온도', choice_id: 'hot' }, null],
  ])('resolves the group of status row %j', (row, expected) => {
    const groups = [
      { id: 'g1', name: '사이즈', choices: [{ id: 'c1' }] },
      { id: 'g2', name: '온도', choices: [{ id: 'hot' }] },
      { id: 'g3', name: '온도', choices: [{ id: 'hot' }] },
    ];
    expect(resolveOptionChoiceStatusGroupId(row, groups)).toBe(expected);
  });
});
