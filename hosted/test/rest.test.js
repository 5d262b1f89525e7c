// Table reads through the client library: the probe, keys and roles, the
// select, embedding, filter, order and single-row forms the interface sends.
import { beforeAll, describe, expect, it } from 'vitest'
import { newClient, pairedClient, publishableKey, seed, sql, url } from './support.js'

let db

beforeAll(async () => {
  ;({ client: db } = await pairedClient())
})

describe('service root and keys', () => {
  it('answers the connectivity probe below 500 with the publishable key as bearer', async () => {
    const res = await fetch(`${url}/rest/v1/`, {
      headers: { apikey: publishableKey, Authorization: `Bearer ${publishableKey}` },
    })
    expect(res.status).toBeLessThan(500)
  })

  it.each([
    ['no key', {}],
    ['an unknown key', { apikey: 'sb_publishable_not-ours' }],
  ])('refuses a request with %s', async (_, headers) => {
    const res = await fetch(`${url}/rest/v1/menus`, { headers })
    expect(res.status).toBe(401)
  })

  it('refuses table reads without a session: the key alone is the anon role', async () => {
    const { error } = await newClient().from('menus').select('id')
    expect(error.code).toBe('42501')
  })

  it('answers CORS preflights for the interface headers', async () => {
    const res = await fetch(`${url}/rest/v1/menus`, {
      method: 'OPTIONS',
      headers: { Origin: 'app://localhost', 'Access-Control-Request-Headers': 'apikey, authorization, x-store-id' },
    })
    expect(res.headers.get('access-control-allow-origin')).toBe('*')
    expect(res.headers.get('access-control-allow-headers')).toContain('x-store-id')
  })
})

describe('menu readers', () => {
  it('reads menus of the store and shared menus with the store status embedded and ordered', async () => {
    const { data, error } = await db
      .from('menus')
      .select('id, name, price, options, store_menu_status(store_id, is_sold_out, stock_quantity, is_slow, prep_minutes), menu_category_mappings(category_id)')
      .or(`store_id.eq.${seed.storeId},store_id.is.null`)
      .eq('store_menu_status.store_id', seed.storeId)
      .order('sort_order', { ascending: true })
      .order('created_at', { ascending: true })
      .order('id', { ascending: true })
    expect(error).toBeNull()
    expect(data.map((m) => m.id)).toEqual(['americano', 'butter-cookie', 'chamomile', 'cafe-latte', 'croissant', 'yuzu-ade',
      'tiramisu', 'vanilla-latte', 'hazelnut-latte', 'kiosk-bundle', 'winter-special'])
    const latte = data.find((m) => m.id === 'cafe-latte')
    expect(latte.store_menu_status).toEqual([
      { store_id: seed.storeId, is_sold_out: false, stock_quantity: 0, is_slow: false, prep_minutes: null },
    ])
    expect(data.find((m) => m.id === 'americano').store_menu_status).toEqual([])
    expect(data.find((m) => m.id === 'vanilla-latte').menu_category_mappings).toEqual([{ category_id: 'dessert' }])
    expect(latte.options.map((group) => [group.id, group.choices.length])).toEqual([['temperature', 2], ['size-hot', 2], ['size-ice', 2], ['shot', 1]])
  })

  it('restricts embedded rows to the filtered store only', async () => {
    sql(`insert into stores (id, name) values ('5b1c0de0-0000-4000-8000-0000000000f2', '다른 매장') on conflict do nothing;
         insert into store_menu_status (store_id, menu_id, is_sold_out) values ('5b1c0de0-0000-4000-8000-0000000000f2', 'americano', true) on conflict do nothing`)
    const { data } = await db
      .from('menus')
      .select('id, store_menu_status(store_id, is_sold_out)')
      .eq('id', 'americano')
      .eq('store_menu_status.store_id', seed.storeId)
    expect(data).toEqual([{ id: 'americano', store_menu_status: [] }])
  })

  it('embeds a parent row through a named foreign key as one object', async () => {
    const { data, error } = await db
      .from('menus')
      .select('id, name, category_id, options, created_at, menu_categories!menus_category_id_fkey(name)')
      .eq('id', 'chamomile')
    expect(error).toBeNull()
    expect(data[0].menu_categories).toEqual({ name: '티' })
  })

  it('answers a missing column with 42703 naming it, as the status fallback expects', async () => {
    const { error } = await db.from('menus').select('id, store_menu_status(store_id, no_such_minutes)')
    expect(error.code).toBe('42703')
    expect(error.message).toContain('no_such_minutes')
  })

  it.each([
    ['eq', (q) => q.eq('price', 3000), ['americano']],
    ['neq', (q) => q.neq('category_id', 'coffee'), ['butter-cookie', 'chamomile', 'croissant', 'kiosk-bundle', 'tiramisu', 'yuzu-ade']],
    ['gt', (q) => q.gt('price', 3800), ['hazelnut-latte', 'kiosk-bundle', 'tiramisu', 'vanilla-latte', 'winter-special', 'yuzu-ade']],
    ['gte', (q) => q.gte('price', 3800), ['chamomile', 'hazelnut-latte', 'kiosk-bundle', 'tiramisu', 'vanilla-latte', 'winter-special', 'yuzu-ade']],
    ['lt', (q) => q.lt('price', 3000), ['butter-cookie']],
    ['lte', (q) => q.lte('price', 3000), ['americano', 'butter-cookie']],
    ['is null', (q) => q.is('temperature_setting', null), ['butter-cookie', 'croissant', 'kiosk-bundle', 'tiramisu', 'winter-special']],
    ['is true', (q) => q.is('is_popular', true), ['americano']],
    ['in', (q) => q.in('id', ['chamomile', 'americano', 'no such']), ['americano', 'chamomile']],
    ['in with a comma in a value', (q) => q.in('name', ['버터쿠키', 'a,b']), ['butter-cookie']],
    ['not', (q) => q.not('category_id', 'in', '(coffee,tea)'), ['butter-cookie', 'croissant', 'kiosk-bundle', 'tiramisu']],
    ['or', (q) => q.or('price.lt.3000,and(category_id.eq.tea,is_popular.is.false)'), ['butter-cookie', 'chamomile', 'yuzu-ade']],
    ['a negated group', (q) => q.or('not.or(category_id.eq.coffee,category_id.eq.tea)'), ['butter-cookie', 'croissant', 'kiosk-bundle', 'tiramisu']],
    ['value that looks like SQL', (q) => q.eq('name', "x'; drop table menus; --"), []],
  ])('filters with %s', async (_, filter, ids) => {
    const { data, error } = await filter(db.from('menus').select('id')).order('id')
    expect(error).toBeNull()
    expect(data.map((m) => m.id)).toEqual(ids)
    expect(sql("select count(*) from menus")[0][0]).toBe('11')
  })

  it('orders descending with nulls placed as asked, limits and skips', async () => {
    const { data } = await db
      .from('menus')
      .select('id')
      .order('temperature_setting', { ascending: false, nullsFirst: true })
      .order('id')
      .range(4, 5)
    expect(data.map((m) => m.id)).toEqual(['winter-special', 'yuzu-ade'])
  })

  it('reads the display banners of a channel', async () => {
    const { data } = await db.from('display_banners').select('*').eq('channel', 'pos_media').eq('status', 'active').order('position')
    expect(data.map((b) => [b.id, b.media_type])).toEqual([['login-welcome', 'image']])
  })
})

describe('single rows and refusals', () => {
  it('answers one object for single() and 406 PGRST116 when there is none', async () => {
    const one = await db.from('stores').select('name, road_address, detail_address, wifi_ssid').eq('id', seed.storeId).single()
    expect(one.data).toEqual({ name: seed.storeName, road_address: '서울특별시 마포구 와우산로 12', detail_address: '1층', wifi_ssid: 'Mirelund-Guest' })
    const none = await db.from('stores').select('name').eq('id', '5b1c0de0-0000-4000-8000-00000000dead').single()
    expect([none.status, none.error.code]).toEqual([406, 'PGRST116'])
    const maybe = await db.from('stores').select('name').eq('id', '5b1c0de0-0000-4000-8000-00000000dead').maybeSingle()
    expect(maybe).toMatchObject({ data: null, error: null })
  })

  it.each([
    ['an unknown table', (c) => c.from('no_such_table').select('*'), 'PGRST205'],
    ['a select that is not a name list', (c) => c.from('menus').select('id,(name'), 'PGRST100'],
    ['a name with SQL in it', (c) => c.from('menus').select('id;drop table menus'), '42703'],
    ['an unknown operator', (c) => c.from('menus').select('id').filter('id', 'like', 'a%'), 'PGRST100'],
    ['a value of the wrong type', (c) => c.from('menus').select('id').eq('price', 'lots'), '22P02'],
    ['a filter on a resource not embedded', (c) => c.from('menus').select('id').eq('store_menu_status.store_id', seed.storeId), 'PGRST108'],
    ['a table write', (c) => c.from('stores').update({ name: 'x' }).eq('id', seed.storeId), '42501'],
    ['a table insert', (c) => c.from('staff_calls').insert({ store_id: seed.storeId }), '42501'],
  ])('refuses %s', async (_, request, code) => {
    const { error } = await request(db)
    expect(error.code).toBe(code)
    expect(sql(`select name from stores where id = '${seed.storeId}'`)[0][0]).toBe(seed.storeName)
  })
})
