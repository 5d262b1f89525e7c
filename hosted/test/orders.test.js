// Counter orders and store prepaid payments: one order per client order id
// however often it is sent, the read-back by that key, the prepaid debit with
// its ledger row and its single link, and the report of open payment operations.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql, sqlAsync } from './support.js'

const CUSTOMER = '5b1c0de0-0000-4000-8000-0000000000c1'
let db
let device
let operatorToken

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  operatorToken = data.operator_token
})

const order = (fields = {}) => ({
  p_store_id: seed.storeId,
  p_staff_id: seed.cashier.id,
  p_items: [{ menu_id: null, menu_name: '아메리카노', quantity: 2, unit_price: 2000, total_price: 4000, selected_options: [], special_request: '' }],
  p_subtotal: 4000,
  p_discount: 500,
  p_total: 3500,
  p_payment_method: 'cash',
  p_user_id: null,
  p_card_info: null,
  p_used_points: 0,
  p_prepaid_card_id: null,
  p_order_prefix: 'P',
  p_client_order_id: crypto.randomUUID(),
  p_barcode_code: null,
  p_pickup_type: 'store',
  p_printed_code: null,
  p_user_coupon_code: null,
  p_stamp_coupon_ids: [],
  p_device_order_token: device.token,
  p_device_id: device.deviceId,
  ...fields,
})
const ordersOf = (clientOrderId) => sql(`select count(*) from orders where client_order_id = '${clientOrderId}'`)[0][0]
const proofs = () => ({ p_device_order_token: device.token, p_operator_token: operatorToken, p_device_id: device.deviceId, p_staff_id: seed.cashier.id })

describe('counter order creation', () => {
  it('makes one order per client order id and answers every replay with it', async () => {
    const request = order()
    const first = await db.rpc('pos_create_order', request)
    expect(first.error).toBeNull()
    expect(first.data).toMatchObject({ success: true, client_order_id: request.p_client_order_id })
    expect(first.data.order_number).toMatch(/^P\d{3,}$/)
    const replays = await Promise.all([1, 2, 3].map(() => db.rpc('pos_create_order', request)))
    for (const replay of replays) expect(replay.data).toEqual(first.data)
    expect(ordersOf(request.p_client_order_id)).toBe('1')
    expect(sql(`select count(*) from order_items i join orders o on o.id = i.order_id where o.client_order_id = '${request.p_client_order_id}'`)[0][0]).toBe('1')
    const conflicting = await db.rpc('pos_create_order', { ...request, p_total: 3000, p_discount: 1000 })
    expect(conflicting.data).toEqual({ success: false, error: 'ORDERS_CLIENT_ORDER_ID_UNIQUE' })
  })

  it('reads the order back by its client order id, with lines and payment', async () => {
    const request = order({ p_payment_method: 'card', p_card_info: { kicc_terminal: { approval_no: '30871925' } } })
    const created = await db.rpc('pos_create_order', request)
    const { data, error } = await db.rpc('pos_read_order', { p_store_id: seed.storeId, p_client_order_id: request.p_client_order_id, ...proofs() })
    expect(error).toBeNull()
    expect(data).toMatchObject({ id: created.data.order_id, channel: 'pos', total: 3500, order_items: [{ menu_name: '아메리카노', quantity: 2 }] })
    expect(data.payments).toEqual([expect.objectContaining({ method: 'card', amount: 3500, card_info: { kicc_terminal: { approval_no: '30871925' } } })])
    const missing = await db.rpc('pos_read_order', { p_store_id: seed.storeId, p_client_order_id: crypto.randomUUID(), ...proofs(), p_operator_token: null })
    expect(missing).toMatchObject({ data: null, error: null })
  })

  it.each([
    ['totals that do not add up', { p_total: 4000 }, 'INVALID_TOTAL'],
    ['no items', { p_items: [] }, 'INVALID_ITEMS'],
    ['a quantity of zero', { p_items: [{ menu_name: 'x', quantity: 0, unit_price: 1, total_price: 0 }], p_subtotal: 0, p_discount: 0, p_total: 0 }, 'INVALID_ITEMS'],
    ['an unknown payment method', { p_payment_method: 'crypto' }, 'INVALID_ORDER'],
  ])('refuses %s without storing anything', async (_, fields, code) => {
    const request = order(fields)
    const { data } = await db.rpc('pos_create_order', request)
    expect(data).toEqual({ success: false, error: code })
    expect(ordersOf(request.p_client_order_id)).toBe('0')
  })

  it('holds at most 5,000 units in all, 200 lines of 25 at most', async () => {
    const lines = (quantity) => Array.from({ length: 200 }, () => ({ menu_id: null, menu_name: '아메리카노', quantity, unit_price: 1, total_price: quantity }))
    const largest = order({ p_items: lines(25), p_subtotal: 5000, p_discount: 0, p_total: 5000 })
    expect((await db.rpc('pos_create_order', largest)).data).toMatchObject({ success: true })
    const larger = order({ p_items: lines(26), p_subtotal: 5200, p_discount: 0, p_total: 5200 })
    expect((await db.rpc('pos_create_order', larger)).data).toEqual({ success: false, error: 'ORDER_TOO_LARGE', max_units: 5000 })
    expect(ordersOf(larger.p_client_order_id)).toBe('0')
  })

  it('holds no lock of the store across an order\'s work: another order is stored while one is still open, each with its own number', async () => {
    await db.rpc('pos_create_order', order())
    const held = order({ p_order_prefix: null })
    let committed = false
    const open = sqlAsync(`begin;
      select public.pos_create_order(p_store_id => '${seed.storeId}', p_staff_id => '${seed.cashier.id}',
        p_items => '${JSON.stringify(held.p_items)}', p_subtotal => 4000, p_discount => 500, p_total => 3500, p_payment_method => 'cash',
        p_client_order_id => '${held.p_client_order_id}', p_device_order_token => '${device.token}', p_device_id => '${device.deviceId}');
      select pg_sleep(2); commit;`).then((rows) => { committed = true; return rows })
    await new Promise((resolve) => setTimeout(resolve, 500))
    const next = await db.rpc('pos_create_order', order({ p_order_prefix: null }))
    expect(next.data.success).toBe(true)
    expect(committed).toBe(false)
    const heldAnswer = JSON.parse((await open).find(([cell]) => cell.startsWith('{'))[0])
    expect(heldAnswer.success).toBe(true)
    expect(next.data.display_number).not.toBe(heldAnswer.display_number)
  })

  it('refuses a missing device proof, a member of another store and a foreign store header', async () => {
    const noToken = await db.rpc('pos_create_order', order({ p_device_order_token: null }))
    expect(noToken.error).toMatchObject({ code: '42501', message: 'VALID_PAIRED_DEVICE_REQUIRED' })
    const stranger = await db.rpc('pos_create_order', order({ p_staff_id: '5b1c0de0-0000-4000-8000-0000000000ff' }))
    expect(stranger.error).toMatchObject({ code: '42501', message: 'STAFF_STORE_MISMATCH' })
    const other = otherStore()
    const foreign = await db.rpc('pos_create_order', order({ p_store_id: other.id }))
    expect(foreign.error).toMatchObject({ code: '42501', message: 'STORE_CONTEXT_MISMATCH' })
  })
})

describe('store prepaid payments', () => {
  const balance = () => Number(sql(`select balance from store_prepaid_accounts where user_id = '${CUSTOMER}'`)[0][0])
  const debit = (amount, fields = {}) =>
    db.rpc('pos_use_store_prepaid', { p_user_id: CUSTOMER, p_store_id: seed.storeId, p_amount: amount, p_order_id: null, p_reason: 'POS 매장 선결제 결제', ...proofs(), ...fields })

  it('debits with its ledger row, links once, and refuses what the balance cannot pay', async () => {
    const before = balance()
    const used = await debit(1200)
    expect(used.data).toMatchObject({ success: true, used_amount: 1200, new_balance: before - 1200 })
    expect(sql(`select kind, amount, balance_after from store_prepaid_transactions where id = '${used.data.transaction_id}'`)).toEqual([
      ['use', '1200', String(before - 1200)],
    ])
    // The order names the debit that paid for it and is bound to it when stored; the link confirms it.
    const created = await db.rpc('pos_create_order', order({
      p_payment_method: 'store_prepaid', p_user_id: CUSTOMER, p_card_info: { store_prepaid_transaction_id: used.data.transaction_id },
      p_items: [{ menu_id: null, menu_name: '아메리카노', quantity: 1, unit_price: 1200, total_price: 1200 }],
      p_subtotal: 1200, p_discount: 0, p_total: 1200 }))
    const link = (orderId) => db.rpc('pos_link_store_prepaid_use', { p_txn_id: used.data.transaction_id, p_order_id: orderId, p_store_id: seed.storeId, ...proofs() })
    expect((await link(created.data.order_id)).data).toEqual({ success: true, already_linked: true })
    const second = await db.rpc('pos_create_order', order())
    expect((await link(second.data.order_id)).data).toEqual({ success: false, error: 'STORE_PREPAID_TRANSACTION_ALREADY_LINKED' })

    expect((await debit(before)).data).toMatchObject({ success: false, error: 'INSUFFICIENT_PREPAID_BALANCE' })
    expect((await debit(100, { p_user_id: crypto.randomUUID() })).data).toEqual({ success: false, error: 'PREPAID_ACCOUNT_NOT_FOUND' })
    expect(balance()).toBe(before - 1200)
  })

  it('needs a live operator session of the device', async () => {
    const { error } = await debit(100, { p_operator_token: null })
    expect(error).toMatchObject({ code: '42501', message: 'POS_OPERATOR_PROOF_REQUIRED' })
    const other = await debit(100, { p_staff_id: seed.owner.id })
    expect(other.error).toMatchObject({ code: '42501', message: 'INVALID_OPERATOR_SESSION' })
  })
})

describe('payment recovery report', () => {
  it('keeps the items and answers the stored orders as settled and headquarters reversals', async () => {
    const request = order()
    await db.rpc('pos_create_order', request)
    const item = (operationId, fields = {}) => ({
      operation_id: operationId, operation_kind: 'order', client_order_id: null, method: 'card', amount: 3500,
      dispatched_at: '2026-12-17T06:00:00.000Z', wal_state: 'manual_review', wal_reason: null, approval_no: '1',
      transaction_id: null, transaction_date: null, source: 'purchase_archive', ...fields,
    })
    const stored = `op-${crypto.randomUUID()}`
    const reversal = `op-${crypto.randomUUID()}`
    const report = (items) => db.rpc('pos_report_payment_recovery_pending', { p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_items: items })
    const first = await report([item(stored, { client_order_id: request.p_client_order_id }), item(reversal)])
    expect(first.data).toEqual({ success: true, settled_operation_ids: [stored], reversal_operation_ids: [] })
    sql(`update payment_recovery_items set decision = 'reverse' where operation_id = '${reversal}'`)
    expect((await report([item(reversal)])).data).toEqual({ success: true, settled_operation_ids: [], reversal_operation_ids: [reversal] })
    expect((await report([])).data).toEqual({ success: true, settled_operation_ids: [], reversal_operation_ids: [] })
    expect((await report(Array.from({ length: 65 }, (_, n) => item(`op-${n}`)))).data).toEqual({ success: false, error: 'INVALID_RECOVERY_ITEMS' })
  })
})
