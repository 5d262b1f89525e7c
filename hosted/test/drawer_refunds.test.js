// The drawer counts each refund of a payment's history once, whatever its
// place in the history: a sale refunded 1 won at a time, 10,000 times, still
// lets its day close (within the service's statement limit), with every won
// of it counted out of the drawer that paid it.
import { beforeAll, describe, expect, it } from 'vitest'
import { dayStore } from './day_fixture.js'
import { sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000007a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000007a2'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: 'MIR-REFND1', name: '환불 매장' })
})

// Refund entries of `amount` won each joined to the order's payment history
// at once, as that many refunds would leave it.
function refundEntries(orderId, count, amount) {
  sql(`update order_payments set kicc_raw_response = coalesce(kicc_raw_response, '{}'::jsonb) || jsonb_build_object('cancel_history',
         coalesce(kicc_raw_response -> 'cancel_history', '[]'::jsonb)
         || (select jsonb_agg(jsonb_build_object('cancelled_at', now(), 'requested_amount', ${amount}, 'revise_type_code', '32'))
             from generate_series(1, ${count})))
       where order_id = '${orderId}';
       update orders set refund_status = 'partial' where id = '${orderId}'`)
}

describe('a day of many refunds', () => {
  it('closes with each of 10,000 refunds of one sale counted out once, beside a split sale refunded in part', async () => {
    await counter.open(100000)
    const sale = await counter.sell(100000)
    // 30,000 paid 10,000 in cash: the first 10,000 refunded go back as cash, the rest by card.
    const split = await counter.sell(30000, { method: 'mixed', cardInfo: { split_payments: [{ method: 'card', amount: 20000 }, { method: 'cash', amount: 10000 }] } })
    refundEntries(sale.order_id, 10000, 1)
    refundEntries(split.order_id, 3, 4000)
    const { summary } = await counter.close(190000)
    expect(summary.drawer).toMatchObject({ open_cash: 100000, cash_in: 110000, cash_out: 20000, expected_cash: 190000 })
    expect(summary).toMatchObject({ cash_diff: 0, cash_refund: 20000, card_refund: 2000 })
  })
})
