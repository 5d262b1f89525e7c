// Refunds in the day's figures and the sales reports: an order refunded in
// part stays sold for what is left, and what was refunded counts as refunds
// under the tenders it went back through, in every figure and report.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
let operator

// A Korea day of its own: 2026-04-14, every order at 10:00.
const DAY = '2026-04-14'
const WINDOW = { p_start: '2026-04-13T15:00:00Z', p_end: '2026-04-14T15:00:00Z' }
const AT = '2026-04-14T01:00:00Z'

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: seed.manager.id, p_pin: seed.manager.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  operator = data.operator_token
})

const proofs = () => ({ p_device_order_token: device.token, p_operator_token: operator, p_device_id: device.deviceId, p_staff_id: seed.manager.id })
const call = async (name, args) => {
  const { data, error } = await db.rpc(name, { p_store_id: seed.storeId, ...args, ...proofs() })
  expect(error).toBeNull()
  return data
}

// An order of the day with its lines and one payment.
function order({ channel, subtotal, discount, lines, method, cardInfo = null }) {
  const total = subtotal - discount
  const id = sql(`insert into orders (store_id, order_number, status, channel, subtotal, discount, total, created_at)
    values ('${seed.storeId}', 'P-${Math.floor(Math.random() * 1e8)}', 'completed', '${channel}', ${subtotal}, ${discount}, ${total}, '${AT}')
    returning id`)[0][0]
  sql(`insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
       select '${id}', '${seed.storeId}', n, l ->> 0, (l ->> 1)::integer, 0, (l ->> 2)::integer
       from jsonb_array_elements('${JSON.stringify(lines)}'::jsonb) with ordinality x(l, n);
       insert into order_payments (order_id, store_id, method, amount, card_info, paid_at)
       values ('${id}', '${seed.storeId}', '${method}', ${total}, ${cardInfo ? `'${JSON.stringify(cardInfo)}'` : 'null'}, '${AT}')`)
  return id
}

// A refund through the refund service, prepared and finalized.
async function refund(orderId, amount, refundItems = []) {
  const body = {
    orderId, mode: 'refund', reason: '품질불만', staffId: seed.manager.id, processedBy: '', refundReason: 'quality',
    operationId: crypto.randomUUID(), requestFingerprint: `fp-${orderId}-${amount}`, deviceOrderToken: device.token,
    operatorToken: operator, deviceId: device.deviceId, deviceType: 'pos', amount, refundItems, originPlan: [], originEffects: [],
  }
  for (const phase of ['prepare', 'finalize']) {
    const { data, error } = await db.functions.invoke('kicc-cancel', { body: { ...body, phase } })
    expect(error).toBeNull()
    expect(data.success).toBe(true)
  }
}

describe('refunds in the figures', () => {
  it('counts partial and full refunds by what was refunded in the settlement, the day rows and every report', async () => {
    const cash = order({ channel: 'pos', subtotal: 5000, discount: 0, method: 'cash',
      lines: [['아메리카노', 2, 4000], ['쿠키', 2, 1000]] })
    // A split sale counts under each of its tenders; it is refunded only whole.
    const split = order({ channel: 'kiosk', subtotal: 5500, discount: 500, method: 'mixed', lines: [['라떼', 1, 5500]],
      cardInfo: { split_payments: [{ method: 'card', amount: 4000 }, { method: 'store_prepaid', amount: 1000 }] } })
    const whole = order({ channel: 'pos', subtotal: 3000, discount: 0, method: 'cash', lines: [['아메리카노', 1, 3000]] })
    const [americano] = sql(`select id from order_items where order_id = '${cash}' order by line_no`)[0]
    await refund(cash, 2000, [{ orderItemId: americano, menuName: '아메리카노', quantity: 1, amount: 2000 }])
    await refund(whole, 3000)
    expect(sql(`select status, refund_status from orders where id in ('${cash}', '${whole}') order by total desc`))
      .toEqual([['completed', 'partial'], ['refunded', 'full']])

    const expected = {
      total_orders: 2, total_quantity: 4, gross_sales: 7500, real_discount: 500, net_sales: 7000,
      cash_sales: 3000, card_sales: 4000, prepaid_sales: 1000, prepaid_use_excluded: 1000,
      refund_total: 5000, refund_count: 2, cash_refund: 5000, card_refund: 0, prepaid_refund: 0,
      card_vendor_expected: 4000, expected_cash: 3000,
    }
    const [settlement] = await call('get_store_settlement', WINDOW)
    expect(settlement).toMatchObject(expected)
    const [day] = await call('pos_get_daily_tender_channel_breakdown', { p_from: DAY, p_to: DAY })
    expect(day.settlement).toMatchObject(expected)
    expect(day.channels).toEqual([
      { channel: 'kiosk', order_count: 1, total_sales: 5000 }, { channel: 'pos', order_count: 1, total_sales: 3000 }])

    // The identities the closing report checks still hold.
    const s = day.settlement
    expect(s.gross_sales - s.real_discount).toBe(s.net_sales)
    expect(s.cash_sales + s.card_sales + s.easy_sales + s.prepaid_sales - s.prepaid_use_excluded + s.point_amount
      + s.group_b2b_amount + s.gifticon_amount + s.manual_sales_total + s.prepaid_charge_sales_card + s.prepaid_charge_sales_cash)
      .toBe(s.net_sales)

    expect(await call('get_hourly_sales_summary', WINDOW))
      .toEqual([{ sale_hour: 10, net_sales_amount: 7000, total_quantity: 4, order_count: 2 }])
    expect(await call('get_daily_sales_series', WINDOW)).toEqual([{ sale_date: DAY, net_sales_amount: 7000, order_count: 2 }])
    expect(await call('get_period_sales_aggregate', WINDOW)).toEqual([{ total_sales: 7000, total_orders: 2, cash_sales: 3000,
      card_sales: 4000, easy_sales: 0, refund_amount: 5000, refund_count: 2, cancel_amount: 0, cancel_count: 0 }])
    expect(await call('get_top_products', { ...WINDOW, p_limit: 10 })).toEqual([
      { menu_name: '라떼', total_quantity: 1, total_amount: 5500 },
      { menu_name: '아메리카노', total_quantity: 1, total_amount: 2000 },
      { menu_name: '쿠키', total_quantity: 2, total_amount: 1000 },
    ])
  })
})

describe('windows of a report', () => {
  it('gives each window its own rows, also where a window still open runs past the start of the next', () => {
    const store = sql(`insert into stores (id, name) values (gen_random_uuid(), '창 시험 매장') returning id`)[0][0]
    sql(`insert into orders (store_id, order_number, status, total, subtotal, created_at)
         select '${store}', 'W' || n, 'completed', 1000 * n, 1000 * n, at::timestamptz
         from (values (1, '2026-05-20T10:00:00+09:00'), (2, '2026-05-21T01:00:00+09:00'), (4, '2026-05-22T12:00:00+09:00')) v(n, at)`)
    // An open day from the 20th (no end), the 21st, an empty window, the 22nd.
    const rows = sql(`select window_no, settlement ->> 'total_orders', settlement ->> 'net_sales'
      from pos_private.window_settlements('${store}',
        array['2026-05-20T00:00:00+09:00', '2026-05-21T00:00:00+09:00', '2026-05-22T00:00:00+09:00', '2026-05-22T00:00:00+09:00']::timestamptz[],
        array['infinity', '2026-05-22T00:00:00+09:00', '2026-05-22T00:00:00+09:00', '2026-05-23T00:00:00+09:00']::timestamptz[])`)
    expect(rows).toEqual([['1', '3', '7000'], ['2', '1', '2000'], ['3', '0', '0'], ['4', '1', '4000']])
  })
})
