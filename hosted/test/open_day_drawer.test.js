// The open day's drawer, read before the close: exactly what the close will
// count (the float, the cash of the day's sales, the cash handed back today
// for an earlier day's order, the cash prepaid charges), to the operators of
// the store only.
import { beforeAll, describe, expect, it } from 'vitest'
import { dayStore } from './day_fixture.js'
import { otherStore, pairedDevice, signedInClient, sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000008a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000008a2'
const CUSTOMER = '5b1c0de0-0000-4000-8000-0000000008a3'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: 'MIR-DRAWR2', name: '시재 매장' })
})

const readDrawer = async () => {
  const { data, error } = await counter.rpc('pos_get_open_day_drawer', { p_staff_id: OWNER })
  expect(error).toBeNull()
  return data
}

describe('the open day\'s drawer', () => {
  it('is what the close counts: the float, cash sales, yesterday\'s sale refunded today and a cash top-up', async () => {
    expect(await readDrawer()).toEqual({ success: true, found: false })
    // Yesterday: a 2,500 cash sale.
    await counter.open(0)
    const yesterday = await counter.sell(2500)
    await counter.close(2500)
    sql(`update business_days set business_date = business_date - 1, opened_at = opened_at - interval '1 day',
           closed_at = closed_at - interval '1 day' where store_id = '${STORE}';
         update orders set created_at = created_at - interval '1 day' where id = '${yesterday.order_id}'`)
    // Today.
    await counter.open(100000)
    await counter.sell(10000)
    await counter.sell(20900)
    await counter.reverse(yesterday.order_id)
    sql(`insert into store_prepaid_accounts (store_id, user_id, balance) values ('${STORE}', '${CUSTOMER}', 10000);
         insert into store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, payment_method, counts_as_sales)
         values ('${STORE}', '${CUSTOMER}', 'charge', 10000, 10000, 'cash', true)`)

    const read = await readDrawer()
    expect(read).toMatchObject({ success: true, found: true, drawer: {
      open_cash: 100000, cash_in: 30900, cash_out: 2500, prepaid_topup_cash: 10000, carried: 0, expected_cash: 138400 } })
    const { summary } = await counter.close(138400)
    expect(summary.drawer).toEqual(read.drawer)
    expect(summary).toMatchObject({ expected_cash: 138400, cash_diff: 0 })
    expect(await readDrawer()).toEqual({ success: true, found: false })
  })

  it('answers only an operator of the store', async () => {
    await counter.open(0)
    try {
      const device = { p_device_order_token: counter.device.token, p_device_id: counter.device.deviceId }
      const { error: noOperator } = await counter.db.rpc('pos_get_open_day_drawer', { p_store_id: STORE, ...device })
      expect(noOperator).toMatchObject({ code: '42501', message: 'POS_OPERATOR_PROOF_REQUIRED' })
      const other = otherStore()
      const { client } = await signedInClient({ storeId: STORE })
      const stranger = await pairedDevice(client, other.code, { bindSession: false })
      const { error: elsewhere } = await client.rpc('pos_get_open_day_drawer', {
        p_store_id: STORE, p_device_order_token: stranger.token, p_device_id: stranger.deviceId, p_operator_token: counter.proofs.p_operator_token })
      expect(elsewhere).toMatchObject({ code: '42501' })
    } finally {
      await counter.close(0)
    }
  })
})
