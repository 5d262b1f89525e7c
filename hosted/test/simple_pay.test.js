// A simple pay the counter takes alone is stored as a "card" payment whose
// card information marks it (`kicc_terminal.payment_method` "easy"); it
// counts as simple pay wherever the tenders are counted: the day's figures,
// the close and the figures kept of a closed date, sales and refunds alike.
import { beforeAll, describe, expect, it } from 'vitest'
import { dayStore } from './day_fixture.js'
import { sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000005a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000005a2'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: 'MIR-SIMPL1', name: '간편 매장' })
})

const terminal = (paymentMethod) => ({ kicc_terminal: { approval_no: '40012345', transaction_id: 'T1', transaction_date: '260414101500', payment_method: paymentMethod } })
const tenders = (s) => ({ card_sales: s.card_sales, easy_sales: s.easy_sales, cash_sales: s.cash_sales, card_refund: s.card_refund, easy_refund: s.easy_refund })

describe('a simple pay taken alone', () => {
  it('counts under 간편결제 beside a split sale\'s simple-pay line and a card sale, in the day, the close and a closed date\'s kept figures', async () => {
    await counter.open(0)
    await counter.sell(4000, { method: 'card', cardInfo: terminal('easy') })
    await counter.sell(5000, { method: 'mixed', cardInfo: { split_payments: [{ method: 'easy', amount: 3000, ...terminal('easy') }, { method: 'cash', amount: 2000 }] } })
    await counter.sell(6000, { method: 'card', cardInfo: terminal('credit') })
    const refunded = await counter.sell(1000, { method: 'card', cardInfo: terminal('easy') })
    await counter.reverse(refunded.order_id)
    const expected = { card_sales: 6000, easy_sales: 7000, cash_sales: 2000, card_refund: 0, easy_refund: 1000 }

    const [[date]] = sql(`select to_char(business_date, 'YYYY-MM-DD') from business_days where store_id = '${STORE}'`)
    const day = async (at) => (await counter.rpc('pos_get_daily_tender_channel_breakdown', { p_from: at, p_to: at, p_staff_id: OWNER })).data[0]
    expect(tenders((await day(date)).settlement)).toEqual(expected)
    const closed = await counter.close(2000)
    expect(tenders(closed.summary)).toEqual(expected)

    // The date ends (the day and its sales two days back): its figures are kept once read.
    sql(`update business_days set business_date = business_date - 2, opened_at = opened_at - interval '2 days',
           closed_at = closed_at - interval '2 days' where store_id = '${STORE}';
         update orders set created_at = created_at - interval '2 days' where store_id = '${STORE}'`)
    const [[past]] = sql(`select to_char(business_date, 'YYYY-MM-DD') from business_days where store_id = '${STORE}'`)
    expect(tenders((await day(past)).settlement)).toEqual(expected)
    expect(sql(`select count(*) from pos_private.kept_date_figures where store_id = '${STORE}' and business_date = '${past}'`)).toEqual([['1']])
    expect(tenders((await day(past)).settlement)).toEqual(expected)
  })
})
