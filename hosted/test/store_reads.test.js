// A store's private rows and their changes reach only sessions paired with
// that store: table reads, realtime delivery and subscriptions, and the
// procedure with which the interface pairs its session.
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { createClient } from '@supabase/supabase-js'
import { otherStore, pairedClient, publishableKey, seed, signedInClient, sql, url, waitFor } from './support.js'

let own
let other
let unpaired
let orderId
const b = otherStore()

beforeAll(async () => {
  own = await pairedClient()
  other = await pairedClient({ code: b.code, storeId: b.id })
  unpaired = await signedInClient()
  ;[[orderId]] = sql(`insert into orders (store_id, order_number, customer_name, customer_phone, total)
                      values ('${seed.storeId}', 'P-1', '홍길동', '010-1234-5678', 5500) returning id`)
  sql(`insert into staff_calls (store_id, table_number) values ('${seed.storeId}', '3');
       insert into store_menu_takeout_prices (store_id, menu_id, takeout_price) values ('${b.id}', 'americano', 2000)
         on conflict do nothing`)
})

// Every table holding a store's rows, with a read that finds the seed store's.
const storeTables = [
  ['stores', (c) => c.from('stores').select('id, wifi_password').eq('id', seed.storeId)],
  ['the store\'s simple-pay settings', (c) =>
    c.from('stores').select('naverpay_connect_enabled, naverpay_connect_merchant_id, naverpay_connect_terminal_id, wechat_pay_enabled').eq('id', seed.storeId)],
  ['orders', (c) => c.from('orders').select('customer_name, customer_phone').eq('store_id', seed.storeId)],
  ['staff_calls', (c) => c.from('staff_calls').select('table_number').eq('store_id', seed.storeId)],
  ['store_menu_status', (c) => c.from('store_menu_status').select('menu_id').eq('store_id', seed.storeId)],
  ['store_menu_prices', (c) => c.from('store_menu_prices').select('menu_id').eq('store_id', seed.storeId)],
  ['store_option_choice_prices', (c) => c.from('store_option_choice_prices').select('choice_id').eq('store_id', seed.storeId)],
  ['store_menu_takeout_prices', (c) => c.from('store_menu_takeout_prices').select('menu_id').eq('store_id', seed.storeId)],
  ['the menu with its store statuses', (c) => c.from('menus').select('id, store_menu_status!inner(store_id)').eq('id', 'chamomile')],
]

describe('table reads', () => {
  it.each(storeTables)('shows %s to sessions paired with the store only', async (_, read) => {
    const mine = await read(own.client)
    expect(mine.error).toBeNull()
    expect(mine.data.length).toBeGreaterThan(0)
    for (const stranger of [other.client, unpaired.client]) {
      const { data, error } = await read(stranger)
      expect(error).toBeNull()
      expect(data).toEqual([])
    }
  })

  it('keeps the Wi-Fi password and the customers to their store, with or without filters', async () => {
    const { data: stores } = await other.client.from('stores').select('id, wifi_password')
    expect(stores).toEqual([{ id: b.id, wifi_password: 'other-secret' }])
    const { data: orders } = await other.client.from('orders').select('store_id, customer_phone')
    expect(orders.filter((o) => o.store_id !== b.id || o.customer_phone === '010-1234-5678')).toEqual([])
    const { data: mine } = await own.client.from('orders').select('customer_phone').eq('id', orderId)
    expect(mine).toEqual([{ customer_phone: '010-1234-5678' }])
  })

  it('shows the head office menu to every signed-in session', async () => {
    const { data } = await unpaired.client.from('menus').select('id').order('id')
    expect(data.map((m) => m.id)).toContain('americano')
  })

  it('stops showing the store once the device is revoked', async () => {
    const paired = await pairedClient()
    const read = () => paired.client.from('stores').select('name').eq('id', seed.storeId)
    expect((await read()).data).toHaveLength(1)
    sql(`update store_devices set revoked_at = now()
         where order_token_hash = pos_private.digest_hex('${paired.device.token}')`)
    expect((await read()).data).toEqual([])
  })
})

describe('pairing the session', () => {
  it.each([
    ['a made-up token', () => ({ p_store_id: seed.storeId, p_device_order_token: 'c'.repeat(64) }), 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['another store than the token', () => ({ p_store_id: b.id, p_device_order_token: own.device.token }), 'STORE_CONTEXT_MISMATCH'],
    ['the token of another device id', () => ({
      p_store_id: seed.storeId, p_device_order_token: own.device.token, p_device_id: crypto.randomUUID(),
    }), 'VALID_PAIRED_DEVICE_REQUIRED'],
  ])('refuses %s with 42501 and pairs nothing', async (_, args, word) => {
    const { client } = await signedInClient({ storeId: null })
    const { error } = await client.rpc('pos_bind_session_store', args())
    expect(error.code).toBe('42501')
    expect(`${error.message} ${error.details}`).toContain(word)
    expect((await client.from('stores').select('id')).data).toEqual([])
  })

  it('moves a session to the store it proves last', async () => {
    const { client } = await signedInClient({ storeId: null })
    const device = { ...other.device }
    await client.rpc('pos_bind_session_store', {
      p_store_id: b.id, p_device_order_token: device.token, p_device_id: device.deviceId,
    })
    expect((await client.from('stores').select('id')).data).toEqual([{ id: b.id }])
    await client.rpc('pos_bind_session_store', {
      p_store_id: seed.storeId, p_device_order_token: own.device.token, p_device_id: own.device.deviceId,
    })
    expect((await client.from('stores').select('id')).data).toEqual([{ id: seed.storeId }])
  })
})

describe('realtime', () => {
  const opened = []
  afterEach(async () => {
    await Promise.all(opened.splice(0).map((client) => client.removeAllChannels()))
  })

  async function watchOrders(client, filter) {
    opened.push(client)
    const changes = []
    const channel = client.channel(`watch-${crypto.randomUUID()}`)
    channel.on('postgres_changes', { event: '*', schema: 'public', table: 'orders', ...(filter ? { filter } : {}) },
      (c) => changes.push(c))
    const status = await new Promise((resolve) => {
      channel.subscribe((s, err) => {
        if (s !== 'SUBSCRIBED' || !err) resolve(err ? `${s}: ${err.message}` : s)
      })
    })
    return { changes, status }
  }

  it('ends a session\'s reads and changes with its global sign-out, though its access token has not expired', async () => {
    const paired = await pairedClient()
    // A client that goes on presenting the access token it held before signing out.
    const token = paired.session.access_token
    const leftover = createClient(url, publishableKey, { accessToken: async () => token, global: { headers: { 'X-Store-Id': seed.storeId } } })
    const read = () => leftover.from('orders').select('id').eq('id', orderId)
    expect((await read()).data).toEqual([{ id: orderId }])
    const watching = await watchOrders(leftover)
    expect(watching.status).toBe('SUBSCRIBED')

    expect((await paired.client.auth.signOut({ scope: 'global' })).error).toBeNull()
    expect((await read())).toMatchObject({ data: [], error: null })
    sql(`insert into orders (store_id, order_number) values ('${seed.storeId}', 'P-OUT')`)
    const stillHere = await watchOrders(own.client)
    sql(`insert into orders (store_id, order_number) values ('${seed.storeId}', 'P-OUT2')`)
    await waitFor(() => stillHere.changes.length === 1, { what: 'the live session\'s change' })
    expect(watching.changes).toEqual([])
  })

  it('sends a store\'s changes only to sessions paired with it, whatever their filter', async () => {
    const mine = await watchOrders(own.client)
    const theirs = await watchOrders(other.client)
    const nosy = await watchOrders(other.client, `store_id=eq.${seed.storeId}`)
    expect([mine.status, theirs.status, nosy.status]).toEqual(['SUBSCRIBED', 'SUBSCRIBED', 'SUBSCRIBED'])
    sql(`insert into orders (store_id, order_number, customer_name, customer_phone) values ('${seed.storeId}', 'P-2', '김', '010-0000-0000')`)
    sql(`insert into orders (store_id, order_number) values ('${b.id}', 'B-2')`)
    await waitFor(() => mine.changes.length === 1 && theirs.changes.length === 1, { what: 'each store its own order' })
    await new Promise((r) => setTimeout(r, 300))
    expect(mine.changes.map((c) => c.new.order_number)).toEqual(['P-2'])
    expect(theirs.changes.map((c) => c.new.order_number)).toEqual(['B-2'])
    expect(nosy.changes).toEqual([])
  })

  it('refuses a subscription to a store\'s table without a paired session', async () => {
    const { client } = await signedInClient()
    const { status } = await watchOrders(client)
    expect(status).toMatch(/^CHANNEL_ERROR: .*paired/)
  })
})
