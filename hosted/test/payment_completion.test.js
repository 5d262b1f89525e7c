// Completing a counter sale: the receipt snapshot stored with the order and
// handed out alike on every replay, the cart check before payment, and the
// restore of a store prepaid debit.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedClient, seed, sql } from './support.js'

const CUSTOMER = '5b1c0de0-0000-4000-8000-0000000000c1'
let db
let device
let operatorToken

beforeAll(async () => {
  ;({ client: db, device } = await pairedClient())
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  operatorToken = data.operator_token
})

const proofs = () => ({ p_device_order_token: device.token, p_operator_token: operatorToken, p_device_id: device.deviceId, p_staff_id: seed.cashier.id })

describe('receipt snapshot of a counter order', () => {
  it('is made with the order and answered the same on a replay', async () => {
    const request = {
      p_store_id: seed.storeId, p_staff_id: seed.cashier.id,
      p_items: [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 2, unit_price: 3500, total_price: 7000,
                  selected_options: [{ group_id: 'shot', choice_id: 'extra', name: '샷 추가', price: 500 }], special_request: '' }],
      p_subtotal: 7000, p_discount: 1000, p_total: 6000, p_payment_method: 'card',
      p_card_info: { card_number: '5412-34**-****-1234', approval_no: '30871925' },
      p_client_order_id: crypto.randomUUID(), p_device_order_token: device.token, p_device_id: device.deviceId, p_pickup_type: 'store',
    }
    const first = await db.rpc('pos_create_order', request)
    expect(first.error).toBeNull()
    const snapshot = first.data.receipt_snapshot
    expect(snapshot).toMatchObject({
      version: 2, order_id: first.data.order_id, order_number: first.data.order_number, display_number: first.data.display_number,
      pricing: { version: 1, items: [{ name: '아메리카노', qty: 2, unitPrice: 3500, options: '샷 추가' }], subtotal: 7000, discount: 1000, total: 6000 },
      card_info: { card_number: '5412-34**-****-1234' },
      payments: [{ method: 'card', amount: 6000, status: 'paid' }],
      is_backfilled: false,
    })
    const replay = await db.rpc('pos_create_order', request)
    expect(replay.data).toEqual(first.data)
    const stored = await db.rpc('pos_get_order_receipt_snapshot', { p_store_id: seed.storeId, p_order_id: first.data.order_id, ...proofs() })
    expect(stored.data).toEqual(snapshot)
  })

  it('carries the gift voucher lines the counter sent with the sale', async () => {
    const gifticon = { label: '아메리카노 교환권', usedAmount: 3000, balanceAfter: 0, additionalPaymentAmount: 2600 }
    const { data, error } = await db.rpc('pos_create_order', {
      p_store_id: seed.storeId, p_staff_id: seed.cashier.id,
      p_items: [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 2, unit_price: 2800, total_price: 5600, selected_options: [], special_request: '' }],
      p_subtotal: 5600, p_discount: 3000, p_total: 2600, p_payment_method: 'cash',
      p_card_info: { receipt_snapshot: { version: 1, total: 2600, gifticon } },
      p_client_order_id: crypto.randomUUID(), p_device_order_token: device.token, p_device_id: device.deviceId, p_pickup_type: 'store',
    })
    expect(error).toBeNull()
    expect(data.receipt_snapshot.pricing).toMatchObject({ version: 1, subtotal: 5600, discount: 3000, total: 2600, gifticon })
  })
})

describe('cart check before payment', () => {
  const line = (fields = {}) => ({ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, unit_price: 2800, total_price: 2800, selected_options: [], ...fields })
  const check = (items, pickup = 'store') =>
    db.rpc('validate_cart_for_payment', { p_store_id: seed.storeId, p_items: items, p_validate_prices: true, p_channel: 'pos', p_pickup_type: pickup })

  it.each([
    ['a cart priced as the store prices it', [line(), line({ quantity: 2, unit_price: 3300, total_price: 6600, selected_options: [{ group_id: 'shot', choice_id: 'extra', price: 500 }] })], null],
    ['a changed price', [line({ unit_price: 3000, total_price: 3000 })], 'PRICE_MISMATCH'],
    ['a total that is not quantity times price', [line({ quantity: 2, total_price: 2800 })], 'PRICE_MISMATCH'],
    ['an option without its choice id', [line({ selected_options: [{ group_id: 'shot', price: 0 }] })], 'OPTION_CHOICE_ID_REQUIRED'],
    ['an option without its group id', [line({ selected_options: [{ choice_id: 'extra', price: 0 }] })], 'OPTION_GROUP_ID_REQUIRED'],
    ['a menu the store does not have', [line({ menu_id: 'no-such-menu' })], 'MENU_NOT_FOUND'],
  ])('%s', async (_, items, code) => {
    const { data, error } = await check(items)
    expect(error).toBeNull()
    expect(data).toMatchObject(code ? { success: false, error: code } : { success: true })
  })

  it('refuses a sold out menu', async () => {
    sql(`insert into store_menu_status (store_id, menu_id, is_sold_out) values ('${seed.storeId}', 'cafe-latte', true)
         on conflict (store_id, menu_id) do update set is_sold_out = true`)
    const { data } = await check([line({ menu_id: 'cafe-latte', unit_price: 3300, total_price: 3300 })])
    expect(data).toMatchObject({ success: false, error: 'MENU_SOLD_OUT', menu_id: 'cafe-latte' })
    sql(`update store_menu_status set is_sold_out = false where store_id = '${seed.storeId}' and menu_id = 'cafe-latte'`)
  })
})

describe('store prepaid restore', () => {
  it('restores a debit with its ledger row and refuses a negative delta', async () => {
    const balance = () => Number(sql(`select balance from store_prepaid_accounts where user_id = '${CUSTOMER}'`)[0][0])
    const before = balance()
    const used = await db.rpc('pos_use_store_prepaid', { p_user_id: CUSTOMER, p_store_id: seed.storeId, p_amount: 800, ...proofs() })
    expect(used.data).toMatchObject({ success: true })
    const adjust = (delta) => db.rpc('pos_adjust_store_prepaid', { p_user_id: CUSTOMER, p_store_id: seed.storeId, p_delta: delta, p_reason: 'POS 단일 선입금 주문 실패 자동 환원', p_transaction_id: used.data.transaction_id, ...proofs() })
    const restored = await adjust(800)
    expect(restored.data).toMatchObject({ success: true, delta: 800, new_balance: before })
    expect(sql(`select kind, amount from store_prepaid_transactions where id = '${restored.data.transaction_id}'`)).toEqual([['restore', '800']])
    expect((await adjust(-(before + 1))).data).toMatchObject({ success: false, error: 'INVALID_AMOUNT' })
    const { error } = await db.rpc('pos_adjust_store_prepaid', { p_user_id: CUSTOMER, p_store_id: seed.storeId, p_delta: 100, ...proofs(), p_operator_token: null })
    expect(error).toMatchObject({ code: '42501' })
    expect(balance()).toBe(before)
  })
})
