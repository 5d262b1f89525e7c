// The close answers what it counted: its figures are counted after every
// sale holding the drawer has committed, from the rows as they stand after
// its lock, and kept; a close asked again of a day already closed answers
// the kept close without waiting for the drawer and without counting again.
// The close's figures are the date's settlement through the close's time.
import { beforeAll, describe, expect, it } from 'vitest'
import { counter as counterOf, dayStore, heldTransaction } from './day_fixture.js'
import { sqlAsync } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000006a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000006a2'
const CODE = 'MIR-CLOSE1'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: CODE, name: '마감 매장' })
})

const figures = (s) => ({ total_orders: s.total_orders, total_sales: s.total_sales, cash_sales: s.cash_sales })
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The settlement of the close's business date up to its time, read now.
async function settledThroughClose(close) {
  const date = close.business_date
  const { data: [row] } = await counter.rpc('pos_get_daily_tender_channel_breakdown', { p_from: date, p_to: date, p_staff_id: OWNER })
  const { data: [s] } = await counter.rpc('get_store_settlement', { p_start: row.window_start, p_end: close.summary.closed_at, p_staff_id: OWNER })
  return { total_orders: s.total_orders, total_sales: s.net_sales, cash_sales: s.cash_sales }
}

// A cash sale in a transaction of its own, begun now: it sleeps `before`
// seconds, creates the order, sleeps `after` seconds and commits.
function slowSale(amount, before, after) {
  const items = JSON.stringify([{ menu_id: null, menu_name: '아메리카노', quantity: 1, unit_price: amount, total_price: amount, selected_options: [] }])
  return sqlAsync(`begin; select pg_sleep(${before});
    select public.pos_create_order(p_store_id => '${STORE}', p_staff_id => '${OWNER}', p_items => '${items}',
      p_subtotal => ${amount}, p_discount => 0, p_total => ${amount}, p_payment_method => 'cash',
      p_client_order_id => '${crypto.randomUUID()}', p_device_order_token => '${counter.device.token}', p_device_id => '${counter.device.deviceId}');
    select pg_sleep(${after}); commit;`)
}

describe('the close', () => {
  it.each([
    ['recorded its drawer before the close and committed after it: counted', 0, 1.2],
    ['begun before the close and recorded its drawer after it: left to the next day', 0.8, 0],
  ])('answers the date\'s settlement through its time when a sale %s', async (_, before, after) => {
    await counter.open(0)
    await counter.sell(5000)
    const slow = slowSale(20000, before, after)
    await sleep(300)
    const close = await counter.close(0)
    await slow
    expect(figures(close.summary)).toEqual(await settledThroughClose(close))
  })

  it('asked again answers the close it kept, while a sale holds the drawer and after the day\'s figures moved', async () => {
    await counter.open(10000)
    const sale = await counter.sell(3000)
    await counter.sell(4000)
    const first = await counter.close(17000)
    expect(first.already_closed).toBe(false)
    // The day's sale refunded after the close moves the date's figures, not the close.
    await counter.reverse(sale.order_id)
    const held = await heldTransaction()
    await held.run(`select pg_advisory_xact_lock_shared(pos_private.drawer_lock('${STORE}'))`)
    try {
      // Another counter asks for the close while the drawer is held.
      const other = await counterOf({ store: STORE, owner: OWNER, code: CODE })
      const again = await other.close(0)
      expect(again).toEqual({ ...first, already_closed: true })
    } finally {
      await held.end()
    }
  })

  it('counts every one of the sales rung around it, round after round, as the date\'s settlement does', async () => {
    // Sales from one counter, the close from another, at the same moment.
    const closer = await counterOf({ store: STORE, owner: OWNER, code: CODE })
    for (let round = 0; round < 30; round += 1) {
      await counter.open(0)
      const sales = Array.from({ length: 3 }, () => counter.sell(1000))
      const close = await closer.close(0)
      await Promise.all(sales)
      const again = await closer.close(0)
      expect(again).toEqual({ ...close, already_closed: true })
      expect({ round, ...figures(close.summary) }).toEqual({ round, ...(await settledThroughClose(close)) })
    }
  }, 120_000)
})
