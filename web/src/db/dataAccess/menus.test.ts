import { effectiveMenuStatus, fetchMenusWithStoreStatus } from './menus';
import { createFakeDb } from '../../testkit/fakeDb';

const STORE = 'store-1';
const ALL = ['app', 'kiosk', 'pos', 'table'];

describe('effective menu status', () => {
  it('without a status row: on sale everywhere, flags from the menu', () => {
    expect(effectiveMenuStatus({ is_popular: 1, is_new: null }, undefined)).toEqual({
      effective_sold_out: false,
      effective_sales_status: 'on_sale',
      effective_channel_exposure: ALL,
      effective_is_slow: false,
      effective_prep_minutes: null,
      effective_allow_dine_in: true,
      effective_allow_takeout: true,
      effective_is_popular: true,
      effective_is_new: false,
    });
  });

  it.each([
    ['stock 0, not marked sold out', { stock_quantity: 0, is_sold_out: false }, { effective_sold_out: true }],
    ['stock null', { stock_quantity: null }, { effective_sold_out: false }],
    ['slow without minutes', { prep_minutes: null, is_slow: true }, { effective_prep_minutes: 10, effective_is_slow: true }],
    ['zero minutes', { prep_minutes: 0 }, { effective_prep_minutes: 0, effective_is_slow: true }],
    ['empty exposure', { channel_exposure: [] }, { effective_channel_exposure: ALL }],
    ['own exposure', { channel_exposure: ['pos'] }, { effective_channel_exposure: ['pos'] }],
    ['dine-in null, takeout false', { allow_dine_in: null, allow_takeout: false }, { effective_allow_dine_in: true, effective_allow_takeout: false }],
    ['overrides', { is_popular_override: false, is_new_override: null, sales_status: 'paused' }, { effective_is_popular: false, effective_is_new: true, effective_sales_status: 'paused' }],
  ])('with a status row: %s', (_, row, expected) => {
    expect(effectiveMenuStatus({ is_popular: true, is_new: true }, { store_id: STORE, ...row })).toMatchObject(expected);
  });
});

describe('fetchMenusWithStoreStatus', () => {
  const row = {
    id: 'm1', category_id: 'c1', name: '아메리카노', price: 3000, price_b: 1, options: 'not a list', is_popular: false, is_new: false,
    store_menu_status: [{ store_id: 'other', is_sold_out: true }, { store_id: STORE, is_sold_out: true }],
    menu_category_mappings: [{ category_id: 'c2' }, { category_id: 'c1' }, { category_id: '' }],
  };

  it('reads the store and shared menus with the store status joined, and maps each row', async () => {
    const db = createFakeDb().onTable('menus', { data: [row], error: null });
    const { data, error } = await fetchMenusWithStoreStatus(db.client, STORE);
    expect(error).toBeNull();
    expect(data![0]).toMatchObject({ id: 'm1', category_ids: ['c1', 'c2'], options: [], effective_sold_out: true });
    expect(data![0]).not.toHaveProperty('price_b');
    const query = db.queriesOf('menus')[0]!;
    expect(query.columns).toContain('store_menu_status(store_id, is_sold_out, stock_quantity, sales_status, channel_exposure, is_slow, prep_minutes, allow_dine_in, allow_takeout, is_popular_override, is_new_override)');
    expect(query.filters).toEqual([
      { op: 'or', column: '', value: 'store_id.eq."store-1",store_id.is.null' },
      { op: 'eq', column: 'store_menu_status.store_id', value: STORE },
    ]);
    expect(query.orders.map((order) => order.column)).toEqual(['sort_order', 'created_at', 'id']);
  });

  it('reads again without the newer status columns on a database that lacks them', async () => {
    const db = createFakeDb().onTable('menus', (query) =>
      query.columns!.includes('prep_minutes')
        ? { data: null, error: { code: '42703', message: 'column store_menu_status_1.prep_minutes does not exist' } }
        : { data: [{ ...row, store_menu_status: [{ store_id: STORE, is_slow: true }] }], error: null },
    );
    const { data } = await fetchMenusWithStoreStatus(db.client, STORE);
    expect(db.queriesOf('menus')).toHaveLength(2);
    expect(data![0]).toMatchObject({ effective_prep_minutes: 10, effective_allow_dine_in: true, effective_allow_takeout: true });
  });

  it('answers other errors without falling back', async () => {
    const error = { code: '42703', message: 'column menus.nutrition_info does not exist' };
    const db = createFakeDb().onTable('menus', { data: null, error });
    await expect(fetchMenusWithStoreStatus(db.client, STORE)).resolves.toEqual({ data: null, error });
    expect(db.queriesOf('menus')).toHaveLength(1);
  });
});
