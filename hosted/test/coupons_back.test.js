// An order's single-use coupon comes back when the order is cancelled or
// refunded whole (unless the coupon has expired meanwhile): the same coupon
// pays again. A part refund keeps it redeemed.
import { beforeAll, describe, expect, it } from 'vitest'
import { dayStore } from './day_fixture.js'
import { sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000009a1'
const OWNER = '5b1c0de0-0000-4000-8000-0000000009a2'
// The seed's printed offer of 1,000 won off an order of 3,000 or more, in every store.
const OFFER = '5b1c0de0-0000-4000-8000-0000000c0001'

let counter

beforeAll(async () => {
  counter = await dayStore({ store: STORE, owner: OWNER, code: 'MIR-COUPN1', name: '쿠폰 매장' })
})

let codes = 0
function newCode() {
  codes += 1
  const code = `BACK${String(codes).padStart(6, '0')}`
  sql(`insert into pos_private.coupon_codes (code, offer_id, status, expires_at) values ('${code}', '${OFFER}', 'issued', now() + interval '30 days')`)
  return code
}
const codeStatus = (code) => sql(`select status from pos_private.coupon_codes where code = '${code}'`)[0][0]
// A 5,000 cash order paying with the coupon (the discount is the counter's own affair here).
const payWith = async (code) => (await counter.db.rpc('pos_create_order', {
  p_store_id: STORE, p_staff_id: OWNER, p_printed_code: code,
  p_items: [{ menu_id: null, menu_name: '라떼', quantity: 2, unit_price: 2500, total_price: 5000, selected_options: [] }],
  p_subtotal: 5000, p_discount: 0, p_total: 5000, p_payment_method: 'cash', p_client_order_id: crypto.randomUUID(),
  p_device_order_token: counter.device.token, p_device_id: counter.device.deviceId,
})).data

describe('a coupon order reversed', () => {
  it.each([
    ['cancelled whole: comes back', [{ mode: 'cancel' }], false, 'issued'],
    ['refunded whole: comes back', [{}], false, 'issued'],
    ['refunded in part: stays used', [{ amount: 1000 }], false, 'redeemed'],
    ['refunded in two parts that leave nothing: comes back with the last', [{ amount: 1000 }, { amount: 4000 }], false, 'issued'],
    ['cancelled whole after the coupon expired: stays used', [{ mode: 'cancel' }], true, 'redeemed'],
  ])('%s', async (_, reversals, expired, status) => {
    const code = newCode()
    const order = await payWith(code)
    expect(order.success).toBe(true)
    expect(codeStatus(code)).toBe('redeemed')
    if (expired) sql(`update pos_private.coupon_codes set expires_at = now() - interval '1 minute' where code = '${code}'`)
    for (const reversal of reversals) await counter.reverse(order.order_id, reversal)
    expect(codeStatus(code)).toBe(status)
    const again = await payWith(code)
    if (status === 'issued') {
      expect(again.success).toBe(true)
      expect(codeStatus(code)).toBe('redeemed')
    } else {
      expect(again).toEqual({ success: false, error: 'COUPON_ALREADY_REDEEMED' })
    }
  })
})
