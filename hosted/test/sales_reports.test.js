// The sales figures of the reports, computed from the store's rows on Korea
// days and hours; manual sales recorded, replayed and voided by owners and
// managers only; the refund events of an order; order number conflicts.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
const tokens = {}

// A day of its own, far from the seed's orders: 2026-03-10 in Korea.
const DAY_START = '2026-03-09T15:00:00Z'
const DAY_END = '2026-03-10T15:00:00Z'

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  for (const role of ['owner', 'manager', 'cashier']) {
    const { data } = await db.rpc('create_device_operator_session', {
      p_store_id: seed.storeId, p_staff_id: seed[role].id, p_pin: seed[role].pin, p_client_channel: 'pos',
      p_device_id: device.deviceId, p_device_order_token: device.token,
    })
    tokens[role] = data.operator_token
  }
  // Three orders of that Korea day (00:30, 00:40 and 23:50) and one just outside it; one refunded.
  sql(`
    insert into orders (id, store_id, order_number, status, channel, total, subtotal, discount, created_at) values
      ('5b1c0de0-0000-4000-8000-00000000c101', '${seed.storeId}', 'S101', 'completed', 'pos', 4500, 5000, 500, '2026-03-09T15:30:00Z'),
      ('5b1c0de0-0000-4000-8000-00000000c102', '${seed.storeId}', 'S102', 'completed', 'kiosk', 6000, 6000, 0, '2026-03-09T15:40:00Z'),
      ('5b1c0de0-0000-4000-8000-00000000c103', '${seed.storeId}', 'S103', 'refunded', 'pos', 3000, 3000, 0, '2026-03-10T14:50:00Z'),
      ('5b1c0de0-0000-4000-8000-00000000c104', '${seed.storeId}', 'S104', 'completed', 'pos', 9900, 9900, 0, '2026-03-10T15:00:00Z');
    insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price) values
      ('5b1c0de0-0000-4000-8000-00000000c101', '${seed.storeId}', 1, '아메리카노', 2, 2500, 5000),
      ('5b1c0de0-0000-4000-8000-00000000c102', '${seed.storeId}', 1, '카페라떼', 2, 3000, 6000),
      ('5b1c0de0-0000-4000-8000-00000000c103', '${seed.storeId}', 1, '아메리카노', 1, 3000, 3000),
      ('5b1c0de0-0000-4000-8000-00000000c104', '${seed.storeId}', 1, '아메리카노', 3, 3300, 9900);
    insert into order_payments (order_id, store_id, method, amount, kicc_raw_response) values
      ('5b1c0de0-0000-4000-8000-00000000c101', '${seed.storeId}', 'cash', 4500, null),
      ('5b1c0de0-0000-4000-8000-00000000c102', '${seed.storeId}', 'card', 6000, null),
      ('5b1c0de0-0000-4000-8000-00000000c103', '${seed.storeId}', 'cash', 3000,
       '{"cancel_history": [{"cancelled_at": "2026-03-10T14:55:00Z", "requested_amount": 1000, "remain_amount": 2000, "refund_reason": "damage"},
                            {"cancelled_at": "2026-03-10T14:58:00Z", "requested_amount": 2000, "remain_amount": 0, "refund_reason": "change_mind",
                             "refund_items": [{"order_item_id": null, "menu_name": "아메리카노", "quantity": 1, "amount": 2000}]}]}'),
      ('5b1c0de0-0000-4000-8000-00000000c104', '${seed.storeId}', 'cash', 9900, null);`)
})

const proofs = (role = 'manager') => ({
  p_device_order_token: device.token, p_operator_token: tokens[role], p_device_id: device.deviceId, p_staff_id: seed[role].id,
})
const call = (name, args, role) => db.rpc(name, { p_store_id: seed.storeId, ...args, ...proofs(role) })
const window = { p_start: DAY_START, p_end: DAY_END }

describe('sales figures', () => {
  it('sums per Korea hour, per product, per date and per period from the rows of the window', async () => {
    const hourly = await call('get_hourly_sales_summary', window)
    expect(hourly.error).toBeNull()
    expect(hourly.data).toEqual([{ sale_hour: 0, net_sales_amount: 10500, total_quantity: 4, order_count: 2 }])

    const top = await call('get_top_products', { ...window, p_limit: 10 })
    expect(top.data).toEqual([
      { menu_name: '카페라떼', total_quantity: 2, total_amount: 6000 },
      { menu_name: '아메리카노', total_quantity: 2, total_amount: 5000 },
    ])
    expect((await call('get_top_products', { ...window, p_limit: 1 })).data).toHaveLength(1)

    const series = await call('get_daily_sales_series', { p_start: DAY_START, p_end: '2026-03-11T15:00:00Z' })
    expect(series.data).toEqual([
      { sale_date: '2026-03-10', net_sales_amount: 10500, order_count: 2 },
      { sale_date: '2026-03-11', net_sales_amount: 9900, order_count: 1 },
    ])

    const period = await call('get_period_sales_aggregate', window)
    expect(period.data).toEqual([{ total_sales: 10500, total_orders: 2, cash_sales: 4500, card_sales: 6000, easy_sales: 0,
      refund_amount: 3000, refund_count: 1, cancel_amount: 0, cancel_count: 0 }])
  })

  it('refuses a window that is missing, reversed or longer than 400 days', async () => {
    for (const bad of [{ p_start: DAY_END, p_end: DAY_START }, { p_start: null, p_end: DAY_END }, { p_start: '2024-01-01T00:00:00Z', p_end: DAY_END }]) {
      const { error } = await call('get_period_sales_aggregate', bad)
      expect(error?.message).toContain('INVALID_REPORT_WINDOW')
    }
  })
})

describe('who reads the reports', () => {
  const today = () => sql(`select to_char(pos_private.korea_today(), 'YYYY-MM-DD')`)[0][0]
  const reports = [
    ['get_hourly_sales_summary', window],
    ['get_top_products', { ...window, p_limit: 10 }],
    ['get_period_sales_aggregate', window],
    ['get_daily_sales_series', window],
    ['get_store_settlement', window],
    ['pos_get_daily_tender_channel_breakdown', { p_from: '2026-03-10', p_to: '2026-03-10' }],
    ['pos_get_daily_tender_channel_breakdown', { p_from: '2026-03-10', p_to: '2026-03-11' }],
  ]

  it.each(reports)('%s: owners and managers read it, a cashier is refused', async (name, args) => {
    for (const role of ['owner', 'manager']) {
      const { error } = await call(name, args, role)
      expect(error).toBeNull()
    }
    const { data, error } = await call(name, args, 'cashier')
    expect(data).toBeNull()
    expect(error).toMatchObject({ code: '42501', message: 'OWNER_OR_MANAGER_REQUIRED' })
  })

  it('gives a cashier the settlement of the current business date only, as the counter and the close need it', async () => {
    const { data, error } = await call('pos_get_daily_tender_channel_breakdown', { p_from: today(), p_to: today() }, 'cashier')
    expect(error).toBeNull()
    expect(data.map((row) => row.sale_date)).toEqual([today()])
    const yesterday = sql(`select to_char(pos_private.korea_today() - 1, 'YYYY-MM-DD')`)[0][0]
    for (const range of [{ p_from: yesterday, p_to: today() }, { p_from: yesterday, p_to: yesterday }]) {
      expect((await call('pos_get_daily_tender_channel_breakdown', range, 'cashier')).error?.message).toBe('OWNER_OR_MANAGER_REQUIRED')
    }
  })
})

describe('manual sales', () => {
  const today = () => sql(`select to_char((now() at time zone 'Asia/Seoul')::date, 'YYYY-MM-DD')`)[0][0]
  const todayWindow = () => ({ p_start: `${today()}T00:00:00+09:00`, p_end: new Date(Date.parse(`${today()}T00:00:00+09:00`) + 86_400_000).toISOString() })
  const settlement = async () => (await call('pos_get_daily_tender_channel_breakdown', { p_from: today(), p_to: today() })).data[0].settlement

  it('records once per client key, counts in the settlement until voided, and lists voided rows', async () => {
    const before = await settlement()
    const key = crypto.randomUUID()
    const added = await call('pos_add_manual_sale', { p_amount: 12000, p_method: 'transfer', p_memo: '  업체 계좌이체 ', p_client_sale_id: key })
    expect(added.data).toMatchObject({ success: true, replayed: false })
    const replay = await call('pos_add_manual_sale', { p_amount: 12000, p_method: 'transfer', p_memo: '업체 계좌이체', p_client_sale_id: key })
    expect(replay.data).toEqual({ success: true, id: added.data.id, replayed: true })
    await call('pos_add_manual_sale', { p_amount: 3000, p_method: 'other', p_memo: null })

    const after = await settlement()
    const change = (field) => after[field] - before[field]
    expect([change('manual_transfer_sales'), change('manual_other_sales'), change('manual_sales_total'), change('gross_sales'), change('net_sales'), change('total_orders')])
      .toEqual([12000, 3000, 15000, 15000, 15000, 0])

    const voided = await call('pos_void_manual_sale', { p_id: added.data.id, p_reason: 'POS에서 취소' })
    expect(voided.data).toEqual({ success: true })
    expect((await call('pos_void_manual_sale', { p_id: added.data.id, p_reason: 'POS에서 취소' })).data.success).toBe(false)
    expect((await settlement()).manual_transfer_sales).toBe(before.manual_transfer_sales)

    const list = await call('pos_list_manual_sales', todayWindow())
    const row = list.data.find((sale) => sale.id === added.data.id)
    expect(row).toMatchObject({ amount: 12000, method: 'transfer', memo: '업체 계좌이체', staff_name: expect.any(String) })
    expect(row.voided_at).not.toBeNull()
  })

  it('refuses cashiers, bad amounts and methods, and another store\'s sale', async () => {
    const calls = [['pos_add_manual_sale', { p_amount: 1000, p_method: 'transfer' }], ['pos_list_manual_sales', todayWindow()],
      ['pos_void_manual_sale', { p_id: crypto.randomUUID() }]]
    for (const [name, args] of calls) {
      const { error } = await call(name, args, 'cashier')
      expect(error?.message).toContain('MANUAL_SALES_MANAGER_REQUIRED')
    }
    for (const [amount, method] of [[0, 'transfer'], [-5, 'other'], [1000, 'cash'], [100000001, 'other']]) {
      expect((await call('pos_add_manual_sale', { p_amount: amount, p_method: method })).data.success).toBe(false)
    }
    expect((await call('pos_add_manual_sale', { p_amount: 1000, p_method: 'other', p_memo: 'x'.repeat(101) })).data.success).toBe(false)
    const foreign = sql(`insert into stores (id, name) values (gen_random_uuid(), '다른 매장') returning id`)[0][0]
    const sale = sql(`insert into manual_sales (store_id, amount, method, staff_id) values ('${foreign}', 500, 'other', '${seed.manager.id}') returning id`)[0][0]
    expect((await call('pos_void_manual_sale', { p_id: sale })).data).toMatchObject({ success: false })
    expect(sql(`select voided_at is null from manual_sales where id = '${sale}'`)[0][0]).toBe('t')
  })
})

describe('past orders', () => {
  it('lists an order\'s refunds newest first as receipt events', async () => {
    const { data, error } = await call('pos_list_order_refund_receipts', { p_order_id: '5b1c0de0-0000-4000-8000-00000000c103' })
    expect(error).toBeNull()
    expect(data.map((event) => [event.amount, event.reason, event.is_full, event.items.length])).toEqual([[2000, 'change_mind', true, 1], [1000, 'damage', false, 0]])
    expect(new Set(data.map((event) => event.event_id)).size).toBe(2)
    const cashier = await call('pos_list_order_refund_receipts', { p_order_id: '5b1c0de0-0000-4000-8000-00000000c103' }, 'cashier')
    expect(cashier.error?.message).toContain('REFUND_PERMISSION_REQUIRED')
  })

  it('tells whether another open order carries the number', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000c105'
    sql(`insert into orders (id, store_id, order_number, status, channel, total) values ('${id}', '${seed.storeId}', 'S101', 'ready', 'pos', 100)`)
    const conflict = (exclude) => call('pos_has_active_order_number_conflict', { p_order_number: 'S101', p_exclude_order_id: exclude })
    expect((await conflict('5b1c0de0-0000-4000-8000-00000000c101')).data).toBe(true)
    expect((await conflict(id)).data).toBe(false)
    sql(`delete from orders where id = '${id}'`)
  })

  it('finds an open order by the display number the screens show', async () => {
    const id = '5b1c0de0-0000-4000-8000-00000000c106'
    sql(`insert into orders (id, store_id, order_number, display_number, status, channel, total) values ('${id}', '${seed.storeId}', '7103', '103', 'ready', 'pos', 100)`)
    const conflict = (number) => call('pos_has_active_order_number_conflict', { p_order_number: number, p_exclude_order_id: '5b1c0de0-0000-4000-8000-00000000c101' })
    for (const number of ['103', '7103']) expect((await conflict(number)).data).toBe(true)
    // A number no order of the store holds: the suites before this one leave orders of their own.
    const [[free]] = sql(`select min(n)::text from generate_series(9000, 9999) n
      where not exists (select 1 from orders o where o.store_id = '${seed.storeId}' and n::text in (o.order_number, o.display_number))`)
    expect((await conflict(free)).data).toBe(false)
    sql(`delete from orders where id = '${id}'`)
  })
})
