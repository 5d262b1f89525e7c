// The drawer of each business day: a counter sale counts in the drawer of the
// day it was rung under (a sale that began before the close and committed
// after it, or was rung while no day was open, in exactly one: this one or
// the next), and cash handed back counts in the drawer that paid it out,
// while the sales reports keep the refund on its order's date.
import { beforeAll, describe, expect, it } from 'vitest'
import { pausedSale, waitForLockWaiter } from './day_fixture.js'
import { pairedDevice, signedInClient, sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000000d1'
const CODE = 'MIR-DRAWR1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000000d2'

let db
let device
let proofs

beforeAll(async () => {
  sql(`insert into stores (id, name) values ('${STORE}', '서랍 매장') on conflict do nothing;
    insert into staff (id, store_id, name, role, pin_hash)
    values ('${OWNER}', '${STORE}', '서랍 점주', 'owner', extensions.crypt('1357', extensions.gen_salt('bf'))) on conflict do nothing;
    insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
    values (pos_private.digest_hex('${CODE}'), '${STORE}', null, null) on conflict do nothing`)
  ;({ client: db } = await signedInClient({ storeId: STORE }))
  device = await pairedDevice(db, CODE)
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: STORE, p_staff_id: OWNER, p_pin: '1357', p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  proofs = { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId }
})

const saleArgs = (amount) => ({
  p_store_id: STORE, p_staff_id: OWNER,
  p_items: [{ menu_id: null, menu_name: '아메리카노', quantity: 1, unit_price: amount, total_price: amount, selected_options: [] }],
  p_subtotal: amount, p_discount: 0, p_total: amount, p_payment_method: 'cash', p_client_order_id: crypto.randomUUID(),
  p_device_order_token: device.token, p_device_id: device.deviceId,
})
async function sell(amount) {
  const { data, error } = await db.rpc('pos_create_order', saleArgs(amount))
  expect(error).toBeNull()
  expect(data.success).toBe(true)
  return data
}
async function open(cash) {
  const { data } = await db.rpc('pos_daily_open', { p_store_id: STORE, p_staff_id: OWNER, p_opening_cash: cash, ...proofs })
  expect(data).toMatchObject({ success: true })
}
async function close(counted) {
  const { data } = await db.rpc('pos_daily_close', { p_store_id: STORE, p_staff_id: OWNER, p_closing_data: { close_cash: counted }, ...proofs })
  expect(data).toMatchObject({ success: true, already_closed: false })
  return data.summary
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function refund(orderId) {
  const operationId = crypto.randomUUID()
  const call = (phase) => db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'refund', reason: '단순변심', staffId: OWNER, refundReason: 'change_of_mind', phase, operationId,
      requestFingerprint: `fp-${operationId}`, deviceOrderToken: device.token, operatorToken: proofs.p_operator_token,
      deviceId: device.deviceId, deviceType: 'pos', originPlan: [], originEffects: [],
    },
  })
  expect((await call('prepare')).data).toMatchObject({ success: true })
  expect((await call('finalize')).data).toMatchObject({ success: true })
}

describe('the drawer of a business day', () => {
  it.each([
    // The sale records its day first and commits after the close began: the close waits and counts it.
    ['recorded before the close, committed after it: this day', 'after', 25000, 0],
    // The sale's transaction began before the close but records its day after it: the next day.
    ['begun before the close, recorded after it: the next day', 'before', 5000, 20000],
  ])('counts a 20,000 cash sale %s, in exactly one drawer', async (_, stop, first, second) => {
    await open(0)
    await sell(5000)
    const sale = await pausedSale({ store: STORE, owner: OWNER, device, amount: 20000, stop })
    await sale.waiting()
    const closing = close(first)
    if (stop === 'after') await waitForLockWaiter(sql(`select pos_private.drawer_lock('${STORE}')`)[0][0], 'the close to wait for the drawer')
    else await closing
    await sale.go()
    const day1 = await closing
    await sale.done
    await open(0)
    const day2 = await close(second)
    expect([day1.expected_cash, day1.cash_diff, day2.expected_cash, day2.cash_diff]).toEqual([first, 0, second, 0])
  })

  it('counts each of 60 concurrent cash sales once across a close among them', async () => {
    await open(10000)
    const sales = Array.from({ length: 60 }, (_, i) => sleep(i * 5).then(() => sell(1000)))
    await sleep(150)
    const day1 = await close(0)
    await Promise.all(sales)
    await open(0)
    const day2 = await close(0)
    expect(day1.expected_cash - 10000 + day2.expected_cash).toBe(60000)
    expect(day1.drawer).toMatchObject({ open_cash: 10000, cash_out: 0, expected_cash: day1.expected_cash })
  })

  it('pays a refund of yesterday\'s cash sale out of today\'s drawer; both closes balance, the reports keep it on the sale\'s date', async () => {
    await open(100000)
    const sale = await sell(10000)
    const day1 = await close(110000)
    expect([day1.expected_cash, day1.cash_diff]).toEqual([110000, 0])
    // Day 1 was yesterday.
    sql(`update business_days set business_date = business_date - 1, opened_at = opened_at - interval '1 day',
           closed_at = closed_at - interval '1 day' where id = (select id from business_days where store_id = '${STORE}' order by opened_at desc limit 1);
         update orders set created_at = created_at - interval '1 day' where id = '${sale.order_id}';
         update order_payments set paid_at = paid_at - interval '1 day' where order_id = '${sale.order_id}'`)
    await open(100000)
    await refund(sale.order_id)
    const day2 = await close(90000)
    expect([day2.expected_cash, day2.cash_diff]).toEqual([90000, 0])
    expect(day2.drawer).toMatchObject({ open_cash: 100000, cash_in: 0, cash_out: 10000, expected_cash: 90000 })
    // Yesterday's closed record stays as it was counted; its sales figures now carry the refund.
    const [[date, expected, diff]] = sql(`select to_char(business_date, 'YYYY-MM-DD'), expected_cash, cash_diff from business_days
                                          where store_id = '${STORE}' order by business_date, opened_at limit 1`)
    expect([expected, diff]).toEqual(['110000', '0'])
    const { data: [row] } = await db.rpc('pos_get_daily_tender_channel_breakdown', {
      p_store_id: STORE, p_from: date, p_to: date, ...proofs, p_staff_id: OWNER })
    expect(row.settlement).toMatchObject({ cash_refund: 10000, cash_sales: 0 })
  })
})
