// The close answers what it counted: its figures are counted after every
// sale holding the drawer has committed, from the rows as they stand after
// its lock, and kept; a close asked again of a day already closed answers
// the kept close without waiting for the drawer and without counting again.
// The close's figures are the date's settlement through the close's time.
import { beforeAll, describe, expect, it } from 'vitest'
import { counter as counterOf, dayStore, heldTransaction, pausedSale, waitForLockWaiter } from './day_fixture.js'
import { sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000006a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000006a2'
const CODE = 'MIR-CLOSE1'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: CODE, name: '마감 매장' })
})

const figures = (s) => ({ total_orders: s.total_orders, total_sales: s.total_sales, cash_sales: s.cash_sales })
// The settlement of the close's business date up to its time, read now.
async function settledThroughClose(close) {
  const date = close.business_date
  const { data: [row] } = await counter.rpc('pos_get_daily_tender_channel_breakdown', { p_from: date, p_to: date, p_staff_id: OWNER })
  const { data: [s] } = await counter.rpc('get_store_settlement', { p_start: row.window_start, p_end: close.summary.closed_at, p_staff_id: OWNER })
  return { total_orders: s.total_orders, total_sales: s.net_sales, cash_sales: s.cash_sales }
}

describe('the close', () => {
  it.each([
    ['recorded its drawer before the close and committed after it: counted', 'after', 25000],
    ['begun before the close and recorded its drawer after it: left to the next day', 'before', 5000],
  ])('answers the date\'s settlement through its time when a sale %s', async (_, stop, counted) => {
    await counter.open(0)
    await counter.sell(5000)
    const sale = await pausedSale({ store: STORE, owner: OWNER, device: counter.device, amount: 20000, stop })
    await sale.waiting()
    const closing = counter.close(counted)
    // The close has begun (it waits for the drawer while the sale holds it) before the sale goes on.
    if (stop === 'after') await waitForLockWaiter(sql(`select pos_private.drawer_lock('${STORE}')`)[0][0], 'the close to wait for the drawer')
    else await closing
    await sale.go()
    const close = await closing
    await sale.done
    expect(close.summary.drawer.expected_cash).toBe(counted)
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
