// What a dishonest cashier of one shop could try with the shop's own paired
// device and PIN: void a made sale without the refund right, move an order
// back, and the like. Each case is refused, bounded or counted right.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
const staff = {}

async function operatorOf(member) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  return { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: member.id }
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  staff.cashier = await operatorOf(seed.cashier)
  staff.manager = await operatorOf(seed.manager)
})

const newOrder = (status, total = 6000, channel = 'pos') =>
  sql(`insert into orders (store_id, order_number, status, total, channel)
       values ('${seed.storeId}', 'I-${Math.floor(Math.random() * 1e8)}', '${status}', ${total}, '${channel}') returning id`)[0][0]
const statusOf = (id) => sql(`select status from orders where id = '${id}'`)[0][0]

async function errorBody(result) {
  return result.error ? await result.error.context.json() : result.data
}

describe('voiding and moving back a made sale', () => {
  const reversal = (proofs, orderId, phase, extra = {}) => db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'cancel', reason: '운영문제', reasonCode: 'operational_issue', reasonDetail: '', staffId: proofs.p_staff_id,
      processedBy: '', phase, operationId: extra.operationId ?? crypto.randomUUID(), requestFingerprint: 'fp-cancel',
      deviceOrderToken: proofs.p_device_order_token, operatorToken: proofs.p_operator_token, deviceId: proofs.p_device_id,
      deviceType: 'pos', originPlan: [], originEffects: [], ...extra,
    },
  })

  // A counter order is paid when it is taken: cancelling it gives money back. Only an app order
  // not yet made may be turned down without the refund right.
  it.each([
    ['a completed sale', 'completed', 'pos', 'FORBIDDEN'],
    ['a ready order', 'ready', 'pos', 'FORBIDDEN'],
    ['a counter order being made', 'preparing', 'pos', 'FORBIDDEN'],
    ['a counter order not yet accepted', 'pending', 'pos', 'FORBIDDEN'],
    ['a ready app order', 'ready', 'app', 'FORBIDDEN'],
    ['an app order being made', 'preparing', 'app', null],
    ['an app order not yet accepted', 'pending', 'app', null],
  ])('a cashier without the refund right cancelling %s', async (_, status, channel, refusal) => {
    const id = newOrder(status, 6000, channel)
    const result = await reversal(staff.cashier, id, 'prepare')
    if (refusal) expect(await errorBody(result)).toMatchObject({ success: false, error: refusal })
    else expect(result.data).toMatchObject({ success: true, prepared: true })
  })

  it('counts a manager\'s cancel of a completed sale as a refund', async () => {
    const id = newOrder('completed')
    const operationId = crypto.randomUUID()
    expect((await reversal(staff.manager, id, 'prepare', { operationId })).data).toMatchObject({ success: true, prepared: true })
    expect((await reversal(staff.manager, id, 'finalize', { operationId })).data).toMatchObject({ success: true, refund_amount: 6000 })
    expect(sql(`select status, refund_status from orders where id = '${id}'`)).toEqual([['refunded', 'full']])
  })

  it.each([
    ['completed', 'accepted', 'ORDER_STATUS_NOT_FORWARD', 'completed'],
    ['ready', 'preparing', 'ORDER_STATUS_NOT_FORWARD', 'ready'],
    ['ready', 'accepted', 'ORDER_STATUS_NOT_FORWARD', 'ready'],
    ['accepted', 'ready', null, 'ready'],
    ['accepted', 'accepted', null, 'accepted'],
    ['completed', 'completed', null, 'completed'],
  ])('a %s order asked to become %s', async (from, to, refusal, after) => {
    const id = newOrder(from)
    const { data } = await db.rpc('pos_update_order_status', {
      p_store_id: seed.storeId, p_order_number: null, p_order_id: id, p_status: to, ...staff.cashier })
    expect(data).toMatchObject(refusal ? { success: false, error: refusal } : { success: true, order_id: id })
    expect(statusOf(id)).toBe(after)
  })
})

const CUSTOMER = '5b1c0de0-0000-4000-8000-0000000000c1'
const balance = () => Number(sql(`select balance from store_prepaid_accounts where store_id = '${seed.storeId}' and user_id = '${CUSTOMER}'`)[0][0])
const debit = async (amount) => {
  const { data } = await db.rpc('pos_use_store_prepaid', { p_user_id: CUSTOMER, p_store_id: seed.storeId, p_amount: amount, ...staff.cashier })
  expect(data).toMatchObject({ success: true })
  return data.transaction_id
}
const restore = (transactionId, delta) => db.rpc('pos_adjust_store_prepaid', {
  p_user_id: CUSTOMER, p_store_id: seed.storeId, p_delta: delta, p_reason: 'POS 단일 선입금 주문 실패 자동 환원',
  p_transaction_id: transactionId, ...staff.cashier,
})
const line = (total) => ({ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, unit_price: total, total_price: total, selected_options: [], special_request: '' })
const createOrder = (total, method, cardInfo, fields = {}) => db.rpc('pos_create_order', {
  p_store_id: seed.storeId, p_staff_id: seed.cashier.id, p_items: [line(total)], p_subtotal: total, p_discount: 0, p_total: total,
  p_payment_method: method, p_user_id: CUSTOMER, p_card_info: cardInfo, p_client_order_id: crypto.randomUUID(),
  p_device_order_token: device.token, p_device_id: device.deviceId, p_pickup_type: 'store', ...fields,
})

describe('store prepaid restore', () => {
  it.each([
    ['a free amount naming no debit', async () => [null, 2_000_000_000], 'STORE_PREPAID_TRANSACTION_REQUIRED'],
    ['more than the debit', async () => [await debit(700), 7_000], 'STORE_PREPAID_RESTORE_AMOUNT_MISMATCH'],
    ['a debit that paid for an order', async () => {
      const id = await debit(900)
      expect((await createOrder(900, 'store_prepaid', { store_prepaid_transaction_id: id, store_prepaid_amount: 900 })).data.success).toBe(true)
      return [id, 900]
    }, 'STORE_PREPAID_TRANSACTION_ALREADY_LINKED'],
    ['a charge instead of a debit', async () => [sql(`select id from store_prepaid_transactions where user_id = '${CUSTOMER}' and kind = 'charge' limit 1`)[0][0], 50000], 'STORE_PREPAID_TRANSACTION_NOT_FOUND'],
    ['a negative delta', async () => [await debit(300), -300], 'INVALID_AMOUNT'],
  ])('refuses %s and mints nothing', async (_, make, refusal) => {
    const [id, delta] = await make()
    const before = balance()
    expect((await restore(id, delta)).data).toMatchObject({ success: false, error: refusal })
    expect(balance()).toBe(before)
  })

  it('puts back a debit that did not become an order once, for its amount', async () => {
    const before = balance()
    const id = await debit(1200)
    const first = await restore(id, 1200)
    expect(first.data).toMatchObject({ success: true, delta: 1200, new_balance: before })
    expect((await restore(id, 1200)).data).toMatchObject({ success: true, delta: 1200, transaction_id: first.data.transaction_id, idempotent: true })
    expect(balance()).toBe(before)
    const order = await createOrder(1200, 'store_prepaid', { store_prepaid_transaction_id: id, store_prepaid_amount: 1200 })
    expect(order.data).toMatchObject({ success: false, error: 'STORE_PREPAID_DEBIT_INVALID' })
    const link = await db.rpc('pos_link_store_prepaid_use', {
      p_txn_id: id, p_order_id: newOrder('completed', 1200), p_store_id: seed.storeId, ...staff.cashier })
    expect(link.data).toMatchObject({ success: false, error: 'STORE_PREPAID_TRANSACTION_RESTORED' })
  })
})

describe('what a counter order says it was paid with', () => {
  const split = (...lines) => ({ split_payments: lines.map(([method, amount, extra]) => ({ method, amount, ...extra })) })

  it.each([
    ['a cash line far above the total', () => split(['cash', 50_000_000]), 'INVALID_SPLIT_PAYMENTS'],
    ['lines short of the total', () => split(['cash', 300], ['card', 300]), 'INVALID_SPLIT_PAYMENTS'],
    ['a line of another tender', () => split(['cash', 500], ['gift', 500]), 'INVALID_SPLIT_PAYMENTS'],
    ['an amount that is text', () => split(['cash', '1000']), 'INVALID_SPLIT_PAYMENTS'],
    ['a split total other than the order\'s', () => ({ ...split(['cash', 1000]), split_total: 50_000_000 }), 'INVALID_SPLIT_PAYMENTS'],
    ['no lines at all', () => ({}), 'INVALID_SPLIT_PAYMENTS'],
    ['a prepaid line naming no debit', () => split(['cash', 500], ['store_prepaid', 500]), 'STORE_PREPAID_DEBIT_INVALID'],
  ])('refuses a mixed order with %s', async (_, cardInfo, refusal) => {
    const { data } = await createOrder(1000, 'mixed', cardInfo())
    expect(data).toMatchObject({ success: false, error: refusal })
  })

  it('refuses a prepaid order whose debit is of another amount or already paid another order', async () => {
    const small = await debit(400)
    expect((await createOrder(1000, 'store_prepaid', { store_prepaid_transaction_id: small })).data)
      .toMatchObject({ success: false, error: 'STORE_PREPAID_DEBIT_INVALID' })
    const id = await debit(1000)
    expect((await createOrder(1000, 'store_prepaid', { store_prepaid_transaction_id: id })).data.success).toBe(true)
    expect((await createOrder(1000, 'store_prepaid', { store_prepaid_transaction_id: id })).data)
      .toMatchObject({ success: false, error: 'STORE_PREPAID_DEBIT_INVALID' })
  })

  it('stores a mixed order whose lines add up, binds its prepaid line and counts only its cash for receipts', async () => {
    const id = await debit(300)
    const { data } = await createOrder(1000, 'mixed', { ...split(['cash', 600], ['card', 100], ['store_prepaid', 300, { store_prepaid_transaction_id: id }]), split_total: 1000, split_paid_total: 1000 })
    expect(data.success).toBe(true)
    expect(sql(`select order_id from store_prepaid_transactions where id = '${id}'`)[0][0]).toBe(data.order_id)
    expect(sql(`select pos_private.cash_receipt_eligible_amount('${data.order_id}')`)[0][0]).toBe('600')
  })

  it('gives one printed coupon\'s discount to one of twenty orders sent at once', async () => {
    sql(`insert into pos_private.coupon_codes (code, offer_id) select 'PRTRACE00001', offer_id from pos_private.coupon_codes where code = 'PRT1000OFF'`)
    const results = await Promise.all(Array.from({ length: 20 }, () =>
      createOrder(3000, 'cash', null, { p_items: [line(4000)], p_subtotal: 4000, p_discount: 1000, p_printed_code: 'PRTRACE00001' })))
    expect(results.filter((r) => r.data?.success).length).toBe(1)
    expect(results.filter((r) => r.data?.error === 'COUPON_ALREADY_REDEEMED').length).toBe(19)
    expect(sql(`select count(*) from orders where printed_code = 'PRTRACE00001'`)[0][0]).toBe('1')
  })

  it('answers a replay of the same order with it, and refuses other lines under its client order id', async () => {
    const request = { p_client_order_id: crypto.randomUUID() }
    const first = await createOrder(2000, 'cash', null, request)
    // The replay is the same order; only the first creation earned the member's stamps.
    const replay = (await createOrder(2000, 'cash', null, request)).data
    expect({ ...replay, stamp: null }).toEqual({ ...first.data, stamp: null })
    expect(replay.stamp).toMatchObject({ added: 0, duplicate: true })
    const other = await createOrder(2000, 'cash', null, { ...request, p_items: [{ ...line(2000), menu_name: '카페라떼' }] })
    expect(other.data).toMatchObject({ success: false, error: 'ORDERS_CLIENT_ORDER_ID_UNIQUE' })
  })
})

describe('group discount applies', () => {
  const WALLET = '5b1c0de0-0000-4000-8000-0000000d0091'
  const B2B = '5b1c0de0-0000-4000-8000-0000000d0092'
  const MINJUN = '5b1c0de0-0000-4000-8000-0000000000c3'
  const SEOA = '5b1c0de0-0000-4000-8000-0000000000c4'
  const cart = [{ menu_id: 'americano', quantity: 2, total_price: 8000 }]
  const orderId = async () => (await createOrder(1000, 'cash', null)).data.order_id

  beforeAll(() => {
    sql(`insert into discount_groups (id, name, discount_type, discount_value, daily_limit) values
           ('${WALLET}', '시험 지갑', 'daily_wallet', 3000, null), ('${B2B}', '시험 거래처', 'amount', 1000, 3000);
         insert into pos_private.wallet_members (group_id, user_id) values ('${WALLET}', '${MINJUN}'), ('${WALLET}', '${SEOA}');
         insert into pos_private.b2b_codes (group_id, code) values ('${B2B}', 'LIMIT3000')`)
  })
  // Out of sight of the other files, which list the store's groups.
  afterAll(() => sql(`update discount_groups set is_active = false, store_scope = array[gen_random_uuid()] where id in ('${WALLET}', '${B2B}')`))

  it('draws each member of a wallet preview once, whatever the apply names', async () => {
    for (const user of [MINJUN, SEOA]) {
      await db.rpc('pos_get_or_grant_wallet', { p_user_id: user, p_group_id: WALLET, p_store_id: seed.storeId, ...staff.cashier })
    }
    const { data: view } = await db.rpc('pos_preview_wallet_redemption', {
      p_group_id: WALLET, p_user_ids: [MINJUN, SEOA], p_items: cart, p_subtotal: 8000, p_store_id: seed.storeId, ...staff.cashier })
    expect(view).toMatchObject({ ok: true, total_apply: 6000 })
    const order = await orderId()
    const twice = await db.rpc('pos_apply_wallet_redemption', {
      p_group_id: WALLET, p_order_id: order, p_authorization_token: view.authorization_token, p_store_id: seed.storeId,
      p_contributions: [{ user_id: MINJUN, amount: 3000 }, { user_id: MINJUN, amount: 3000 }], ...staff.cashier })
    expect(twice.error.message).toBe('INVALID_CONTRIBUTIONS')
    const left = () => sql(`select user_id, remaining from pos_private.wallet_days where group_id = '${WALLET}' order by user_id`)
    expect(left()).toEqual([[MINJUN, '3000'], [SEOA, '3000']])
    const once = await db.rpc('pos_apply_wallet_redemption', {
      p_group_id: WALLET, p_order_id: order, p_authorization_token: view.authorization_token, p_store_id: seed.storeId,
      p_contributions: view.contributions.map(({ user_id, amount }) => ({ user_id, amount })), ...staff.cashier })
    expect(once.data).toMatchObject({ ok: true, total_applied: 6000 })
    expect(left()).toEqual([[MINJUN, '0'], [SEOA, '0']])
  })

  it('keeps a B2B code within its daily limit however many previews came first', async () => {
    const views = []
    for (let i = 0; i < 5; i += 1) {
      const { data } = await db.rpc('terminal_preview_discount_group', {
        p_group_id: B2B, p_code: 'LIMIT3000', p_items: cart, p_subtotal: 8000, p_store_id: seed.storeId,
        p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos' })
      expect(data).toMatchObject({ ok: true, discount_amount: 1000 })
      views.push(data)
    }
    const orders = await Promise.all(views.map(() => orderId()))
    const results = await Promise.all(views.map((view, i) => db.rpc('terminal_apply_discount_group_redemption', {
      p_group_id: B2B, p_code: 'LIMIT3000', p_order_id: orders[i], p_redeemed_amount: 1000, p_store_id: seed.storeId,
      p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos', p_authorization_token: view.authorization_token })))
    expect(results.filter((r) => r.data?.ok).length).toBe(3)
    expect(results.filter((r) => r.error?.message === 'DAILY_LIMIT_REACHED').length).toBe(2)
    expect(sql(`select sum(amount) from pos_private.b2b_redemptions where group_id = '${B2B}'`)).toEqual([['3000']])
  })
})

describe('members of another shop', () => {
  it('keeps last-four stamp coupon searches to the store\'s own members, with masked phones', async () => {
    const list = (fields) => db.rpc('pos_secure_list_stamp_reward_coupons', { p_store_id: seed.storeId, ...staff.cashier, ...fields })
    const { data } = await list({ p_phone: '1111' })
    expect(data).toMatchObject({ found: false, error: 'MULTIPLE_MEMBERS' })
    expect(data.members.map((m) => m.phone)).toEqual(['010-****-1111', '010-****-1111'])
    expect(JSON.stringify(data)).not.toMatch(/01000001111|01055551111/)
    const chosen = await list({ p_phone: '1111', p_user_id: data.members[1].user_id })
    expect(chosen.data).toMatchObject({ found: true, name: '한지우', stamp_count: 7 })

    // A member of the chain who never came to this store is not found by four digits, nor by id.
    const stranger = '5b1c0de0-0000-4000-8000-0000000000c9'
    sql(`insert into pos_private.members (user_id, name, phone) values ('${stranger}', '남궁별', '01077779999') on conflict do nothing`)
    expect((await list({ p_phone: '9999' })).data).toEqual({ found: false })
    expect((await list({ p_phone: '9999', p_user_id: stranger })).data).toEqual({ found: false })
  })
})

describe('bounded and kept sound', () => {
  let owner
  beforeAll(async () => {
    const { p_staff_id: _, ...proofs } = await operatorOf(seed.owner)
    owner = { ...proofs, p_actor_staff_id: seed.owner.id, p_store_id: seed.storeId }
  })

  it.each([
    ['a newline', '김\n사장'],
    ['a right-to-left override', '박지\u202E호'],
    ['a zero-width space', '이\u200B서연'],
  ])('refuses a staff name with %s', async (_, name) => {
    const { data } = await db.rpc('pos_create_staff', { ...owner, p_name: name, p_role: 'cashier', p_avatar: '👤', p_initial_pin: '4321' })
    expect(data).toMatchObject({ success: false, code: 'INVALID_NAME' })
  })

  it('keeps the store\'s last active owner active', async () => {
    const second = '5b1c0de0-0000-4000-8000-0000000000a9'
    sql(`insert into staff (id, store_id, name, role, pin_hash) values ('${second}', '${seed.storeId}', '공동 점주', 'owner', 'x') on conflict do nothing`)
    const switchOff = (id) => db.rpc('pos_set_staff_active', { ...owner, p_staff_id: id, p_is_active: false })
    expect((await switchOff(second)).data).toEqual({ id: second, is_active: false })
    expect((await switchOff(seed.owner.id)).error.message).toBe('LAST_ACTIVE_OWNER')
    expect(sql(`select is_active from staff where id = '${seed.owner.id}'`)[0][0]).toBe('t')
    sql(`delete from staff where id = '${second}'`)
  })

  it('counts the stamps a staff member gives by hand per day, not per login', async () => {
    const stamp = (token, count) => db.rpc('manual_accumulate_stamp', {
      p_device_id: device.deviceId, p_phone: '01022223333', p_count: count, p_reason: 'POS 직원 직접 적립',
      p_request_id: crypto.randomUUID(), p_operator_token: token })
    const first = (await operatorOf(seed.manager)).p_operator_token
    for (let i = 0; i < 5; i += 1) expect((await stamp(first, 20)).data).toMatchObject({ success: true })
    const again = (await operatorOf(seed.manager)).p_operator_token
    expect((await stamp(again, 1)).data).toEqual({ success: false, error: 'OPERATOR_SESSION_LIMIT_EXCEEDED' })
  })

  // Bodies over a megabyte never reach a procedure (the service answers 413); these stay under it.
  it('refuses a system report carrying a version of 100,000 characters', async () => {
    const { data } = await db.rpc('terminal_report_device_system', {
      p_device_id: device.deviceId, p_store_id: seed.storeId, p_device_type: 'pos', p_device_order_token: device.token,
      p_app_version: 'v'.repeat(100_000), p_system: { os: 'Windows' } })
    expect(data).toEqual({ success: false, error: 'INVALID_APP_VERSION' })
  })

  it('refuses a reversal carrying 90 KB of text and keeps nothing of it', async () => {
    const id = newOrder('completed')
    const operationId = crypto.randomUUID()
    const result = await db.functions.invoke('kicc-cancel', {
      body: {
        orderId: id, mode: 'refund', reason: '기타', refundReason: 'etc', reasonMemo: '가'.repeat(30_000), staffId: seed.manager.id,
        processedBy: '', phase: 'prepare', operationId, requestFingerprint: 'fp-big', deviceOrderToken: device.token,
        operatorToken: staff.manager.p_operator_token, deviceId: device.deviceId, deviceType: 'pos', originPlan: [],
      },
    })
    expect(await errorBody(result)).toMatchObject({ success: false, error: 'INVALID_REQUEST' })
    expect(sql(`select count(*) from edge_functions.reversal_operations where operation_id = '${operationId}'`)[0][0]).toBe('0')
  })
})

describe('a device order token without the device id it is bound to', () => {
  const GROUP = '5b1c0de0-0000-4000-8000-0000000d0093'
  const own = () => ({ p_device_order_token: device.token, p_device_id: device.deviceId })
  let otherDeviceId

  beforeAll(async () => {
    sql(`insert into discount_groups (id, name, discount_type, discount_value, daily_limit) values ('${GROUP}', '시험 거래처 2', 'amount', 500, null);
         insert into pos_private.b2b_codes (group_id, code) values ('${GROUP}', 'BOUND0001')`)
    // Another device of the store, bound to its own id by its first call.
    const other = await pairedDevice(db)
    const bound = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: other.token, p_device_id: other.deviceId })
    expect(bound.error).toBeNull()
    otherDeviceId = other.deviceId
  })
  afterAll(() => sql(`update discount_groups set is_active = false, store_scope = array[gen_random_uuid()] where id = '${GROUP}'`))

  const call = (name, args) => (proof) => db.rpc(name, { p_store_id: seed.storeId, ...args, ...proof })
  const preview = call('terminal_preview_discount_group', {
    p_group_id: GROUP, p_code: 'BOUND0001', p_items: [{ menu_id: 'americano', quantity: 1, total_price: 4000 }], p_subtotal: 4000, p_device_type: 'pos' })
  const apply = async (proof) => {
    const { data: view } = await preview(own())
    const { data: order } = await createOrder(3500, 'cash', null, { p_items: [line(4000)], p_subtotal: 4000, p_discount: 500 })
    return call('terminal_apply_discount_group_redemption', {
      p_group_id: GROUP, p_code: 'BOUND0001', p_order_id: order.order_id, p_redeemed_amount: 500, p_device_type: 'pos',
      p_authorization_token: view.authorization_token })(proof)
  }
  const acknowledge = (proof) => call('device_acknowledge_staff_call', {
    p_call_id: sql(`insert into staff_calls (store_id) values ('${seed.storeId}') returning id`)[0][0], p_device_type: 'pos' })(proof)
  const voucherLookup = (proof) => db.functions.invoke('inumber-coupon', {
    body: { processType: 'L0', couponNum: '8000000000000017', channel: 'pos', storeId: seed.storeId,
            deviceOrderToken: proof.p_device_order_token, deviceId: proof.p_device_id } })
  const refusalOf = async (result) => (result.error?.context ? (await result.error.context.json()).error : result.error?.message)

  it.each([
    ['pos_create_order', (proof) => createOrder(1000, 'cash', null, proof), (data) => data.success === true],
    ['terminal_list_active_discount_groups', call('terminal_list_active_discount_groups', { p_device_type: 'pos' }), (data) => data.some((g) => g.id === GROUP)],
    ['terminal_preview_discount_group', preview, (data) => data.ok === true],
    ['terminal_apply_discount_group_redemption', apply, (data) => data.ok === true],
    ['device_acknowledge_staff_call', acknowledge, (data) => data.success === true],
    ['pos_report_pos_lan_address', call('pos_report_pos_lan_address', { p_address: '192.168.0.77' }), (data) => data.success === true],
    ['get_store_staff_list', call('get_store_staff_list', { p_device_type: 'pos' }), (data) => data.length === 3],
    ['report_terminal_checkout_events', call('report_terminal_checkout_events', { p_channel: 'pos', p_events: [] }), (data) => data.success === true],
    ['pos_bind_session_store', call('pos_bind_session_store', { p_device_type: 'pos' }), (data) => data.success === true],
    ['pos_get_daily_summary', call('pos_get_daily_summary', { p_date: '2026-12-17', p_device_type: 'pos' }), (data) => data.success === true],
    ['pos_read_order', call('pos_read_order', { p_order_id: crypto.randomUUID() }), (data) => data === null],
    ['pos_report_payment_recovery_pending', call('pos_report_payment_recovery_pending', { p_items: [] }), (data) => data.success === true],
    // Past the device check, the answer is about the operation, which this test never reported.
    ['pos_record_stranded_approval_reversal', call('pos_record_stranded_approval_reversal', { p_operation_id: 'none', p_reversed: true }),
      (data) => data.error === 'UNKNOWN_OPERATION'],
    ['terminal_report_device_version', call('terminal_report_device_version', { p_device_type: 'pos', p_app_version: '0.2.260' }), (data) => data.success === true],
    ['terminal_report_device_system', call('terminal_report_device_system', { p_device_type: 'pos', p_app_version: '0.2.260', p_system: { os: 'Linux' } }),
      (data) => data.success === true],
    ['inumber-coupon', voucherLookup, (data) => data.vendor.ResultCode === '0000', 'INVALID_DEVICE_ORDER_TOKEN'],
  ])('%s refuses the token with another device\'s id or none, and serves it with its own', async (_, send, served, refusal = 'VALID_PAIRED_DEVICE_REQUIRED') => {
    expect(await refusalOf(await send({ p_device_order_token: device.token, p_device_id: otherDeviceId }))).toBe(refusal)
    expect(await refusalOf(await send({ p_device_order_token: device.token, p_device_id: null }))).toBe(refusal)
    const { data, error } = await send(own())
    expect(error).toBeNull()
    expect(served(data)).toBe(true)
  })
})
