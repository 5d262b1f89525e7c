// Refunds on the stand-in: the refund right, partial refunds, the order list
// of the refund dialog, the head office's refund recovery reports and the
// restored simple-pay approval number.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device

async function operatorOf(member) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  return data.operator_token
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
})

const newOrder = (total = 6000, extra = '') =>
  sql(`insert into orders (store_id, order_number, status, total${extra ? ', display_number' : ''})
       values ('${seed.storeId}', 'R-${Math.floor(Math.random() * 1e8)}', 'completed', ${total}${extra ? `, '${extra}'` : ''}) returning id`)[0][0]

const credentials = (member, token) => ({
  p_device_order_token: device.token, p_operator_token: token, p_device_id: device.deviceId, p_staff_id: member.id,
})

function reversal(member, token, orderId, phase, extra = {}) {
  return db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'refund', reason: '품질불만', staffId: member.id, processedBy: member.name ?? '', refundReason: 'quality',
      phase, requestFingerprint: 'fp-r', deviceOrderToken: token.device, operatorToken: token.operator,
      deviceId: device.deviceId, deviceType: 'pos', originPlan: [], originEffects: [], ...extra,
    },
  })
}

describe('kicc-cancel refunds', () => {
  it('refuses a refund to a staff member without the refund right, and lets a manager refund', async () => {
    const id = newOrder()
    const cashier = { device: device.token, operator: await operatorOf(seed.cashier) }
    const refused = await reversal(seed.cashier, cashier, id, 'prepare', { operationId: crypto.randomUUID() })
    expect(await refused.error.context.json()).toMatchObject({ success: false, error: 'FORBIDDEN' })

    sql(`update staff set permissions = array['refund'] where id = '${seed.cashier.id}'`)
    try {
      const allowed = await reversal(seed.cashier, cashier, id, 'prepare', { operationId: crypto.randomUUID() })
      expect(allowed.data).toMatchObject({ success: true, prepared: true })
    } finally {
      sql(`update staff set permissions = '{}' where id = '${seed.cashier.id}'`)
    }
  })

  it('needs the refund right to cancel a paid counter order, but not to turn down an app order not yet made', async () => {
    const cashier = { device: device.token, operator: await operatorOf(seed.cashier) }
    const orderOf = (channel, status) =>
      sql(`insert into orders (store_id, order_number, status, channel, total)
           values ('${seed.storeId}', 'C-${Math.floor(Math.random() * 1e8)}', '${status}', '${channel}', 4500) returning id`)[0][0]
    const cases = [
      ['pos', 'pending', 'cancel', false],
      ['kiosk', 'preparing', 'cancel', false],
      ['app', 'completed', 'cancel', false],
      ['app', 'pending', 'cancel', true],
      ['app', 'accepted', 'cancel', true],
    ]
    for (const [channel, status, mode, allowed] of cases) {
      const answer = await reversal(seed.cashier, cashier, orderOf(channel, status), 'prepare', { operationId: crypto.randomUUID(), mode })
      if (allowed) expect(answer.data, `${channel} ${status}`).toMatchObject({ success: true, prepared: true })
      else expect(await answer.error.context.json(), `${channel} ${status}`).toMatchObject({ success: false, error: 'FORBIDDEN' })
    }
  })

  it('keeps the order open after a partial refund and closes it once the rest is refunded', async () => {
    const id = newOrder(5500)
    sql(`insert into order_payments (order_id, store_id, method, amount) values ('${id}', '${seed.storeId}', 'cash', 5500)`)
    const [[line]] = sql(`insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
                          values ('${id}', '${seed.storeId}', 1, '라떼', 2, 2750, 5500) returning id`)
    const manager = { device: device.token, operator: await operatorOf(seed.manager) }
    const first = crypto.randomUUID()
    // The history keeps the line as the order has it, whatever name and amount the request gave it.
    const refundItems = [{ orderItemId: line, menuName: '다른 이름', quantity: 1, amount: 1 }]
    await reversal(seed.manager, manager, id, 'prepare', { operationId: first, amount: 2000, refundItems })
    expect((await reversal(seed.manager, manager, id, 'finalize', { operationId: first, refundItems })).data).toMatchObject({ success: true, refund_amount: 2000 })
    expect(sql(`select status, refund_status from orders where id = '${id}'`)).toEqual([['completed', 'partial']])
    const [[history]] = sql(`select kicc_raw_response -> 'cancel_history' from order_payments where order_id = '${id}'`)
    expect(JSON.parse(history)).toEqual([expect.objectContaining({
      requested_amount: 2000, remain_amount: 3500, revise_type_code: '32', refund_reason: 'quality',
      refund_items: [{ order_item_id: line, menu_name: '라떼', quantity: 1, amount: 2750 }],
    })])

    const rest = crypto.randomUUID()
    await reversal(seed.manager, manager, id, 'prepare', { operationId: rest })
    expect((await reversal(seed.manager, manager, id, 'finalize', { operationId: rest })).data).toMatchObject({ refund_amount: 3500 })
    expect(sql(`select status, refund_status from orders where id = '${id}'`)).toEqual([['refunded', 'full']])
  })
})

// A cash sale of 바닐라라떼 ×1 4,800 and 크루아상 ×3 9,600 (or the lines
// given), paid as `method` with `cardInfo`; its id and line ids.
function sale({ lines = [['바닐라라떼', 1, 4800], ['크루아상', 3, 9600]], method = 'cash', cardInfo = null, status = 'completed', channel = 'pos' } = {}) {
  const total = lines.reduce((sum, [, , price]) => sum + price, 0)
  const id = sql(`insert into orders (store_id, order_number, status, total, channel)
                  values ('${seed.storeId}', 'L-${Math.floor(Math.random() * 1e8)}', '${status}', ${total}, '${channel}') returning id`)[0][0]
  const lineIds = sql(`insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
       select '${id}', '${seed.storeId}', n, l ->> 0, (l ->> 1)::integer, (l ->> 2)::integer / (l ->> 1)::integer, (l ->> 2)::integer
       from jsonb_array_elements('${JSON.stringify(lines)}'::jsonb) with ordinality x(l, n) returning id`).map(([line]) => line)
  sql(`insert into order_payments (order_id, store_id, method, amount, card_info)
       values ('${id}', '${seed.storeId}', '${method}', ${total}, ${cardInfo ? `'${JSON.stringify(cardInfo)}'` : 'null'})`)
  return { id, lines: lineIds }
}
const bodyOf = async (answer) => (answer.error?.context ? answer.error.context.json() : answer.data)

describe('refunds bounded by their lines', () => {
  let owner
  let manager
  beforeAll(async () => {
    manager = { device: device.token, operator: await operatorOf(seed.manager) }
    // The owner on a second counter, with its own device.
    const second = await pairedDevice(db)
    const { data } = await db.rpc('create_device_operator_session', {
      p_store_id: seed.storeId, p_staff_id: seed.owner.id, p_pin: seed.owner.pin, p_client_channel: 'pos',
      p_device_id: second.deviceId, p_device_order_token: second.token,
    })
    owner = { device: second.token, operator: data.operator_token, deviceId: second.deviceId }
  })
  const latte = (order, quantity = 1) => [{ orderItemId: order.lines[0], menuName: '바닐라라떼', quantity, amount: 4800 * quantity }]
  const byOwner = (orderId, phase, extra) => reversal(seed.owner, owner, orderId, phase, { deviceId: owner.deviceId, ...extra })

  it('refuses a line refunded again from another counter, once done and while it runs', async () => {
    const order = sale()
    const first = crypto.randomUUID()
    await reversal(seed.manager, manager, order.id, 'prepare', { operationId: first, amount: 4800, refundItems: latte(order) })
    // The second counter, from a list read before, sends the same refund while the first one runs ...
    const racing = await byOwner(order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })
    expect(await bodyOf(racing)).toMatchObject({ success: false, error: 'REFUND_ITEMS_EXCEED_LINE' })
    expect((await reversal(seed.manager, manager, order.id, 'finalize', { operationId: first })).data).toMatchObject({ success: true, refund_amount: 4800 })
    // ... and once it is done.
    const again = await byOwner(order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })
    expect(await bodyOf(again)).toMatchObject({ success: false, error: 'REFUND_ITEMS_EXCEED_LINE' })
    // A record prepared before lines were checked is left to a person.
    const stale = crypto.randomUUID()
    sql(`insert into edge_functions.reversal_operations (operation_id, order_id, request_fingerprint, mode, origin_plan, staff_id, refund_amount, refund_items)
         values ('${stale}', '${order.id}', 'fp-r', 'refund', '[]', '${seed.manager.id}', 4800, '{"${order.lines[0]}": 1}')`)
    const finalized = await reversal(seed.manager, manager, order.id, 'finalize', { operationId: stale })
    expect(await bodyOf(finalized)).toMatchObject({ error: 'REVERSAL_OPERATION_MANUAL_REVIEW', reason: 'REFUND_ITEMS_EXCEED_LINE' })
    // The croissants are still the customer's to bring back.
    const rest = crypto.randomUUID()
    await byOwner(order.id, 'prepare', { operationId: rest, amount: 9600,
      refundItems: [{ orderItemId: order.lines[1], menuName: '크루아상', quantity: 3, amount: 9600 }] })
    expect((await byOwner(order.id, 'finalize', { operationId: rest })).data).toMatchObject({ success: true, refund_amount: 9600 })
    expect(sql(`select status, refund_status from orders where id = '${order.id}'`)).toEqual([['refunded', 'full']])
  })

  it.each([
    ['three of a one-unit line', (order) => ({ amount: 4800, refundItems: latte(order, 3) }), 'REFUND_ITEMS_EXCEED_LINE'],
    ['one unit named twice over a one-unit line', (order) => ({ amount: 4800, refundItems: [...latte(order), ...latte(order)] }), 'REFUND_ITEMS_EXCEED_LINE'],
    ['a line of another order', (order) => ({ amount: 4800, refundItems: latte(sale()) }), 'INVALID_REFUND_ITEMS'],
    ['no whole number of units', (order) => ({ amount: 4800, refundItems: latte(order, 0.5) }), 'INVALID_REFUND_ITEMS'],
    ['more money than the lines named', (order) => ({ amount: 9000, refundItems: latte(order) }), 'INVALID_REFUND_AMOUNT'],
  ])('refuses a refund of %s', async (_, request, code) => {
    const order = sale()
    const answer = await reversal(seed.manager, manager, order.id, 'prepare', { operationId: crypto.randomUUID(), ...request(order) })
    expect(await bodyOf(answer)).toMatchObject({ success: false, error: code })
    expect(sql(`select count(*) from edge_functions.reversal_operations where order_id = '${order.id}'`)).toEqual([['0']])
  })

  it('refunds a split sale only whole, as the counter does', async () => {
    const order = sale({ method: 'mixed', lines: [['라떼', 2, 10000]],
      cardInfo: { split_payments: [{ method: 'card', amount: 5000 }, { method: 'cash', amount: 5000 }] } })
    const part = await reversal(seed.manager, manager, order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 5000 })
    expect(await bodyOf(part)).toMatchObject({ success: false, error: 'SPLIT_PARTIAL_REFUND_NOT_SUPPORTED', message: '복합 분할결제는 전액환불만 가능합니다.' })
    const whole = crypto.randomUUID()
    await reversal(seed.manager, manager, order.id, 'prepare', { operationId: whole })
    expect((await reversal(seed.manager, manager, order.id, 'finalize', { operationId: whole })).data).toMatchObject({ success: true, refund_amount: 10000 })
  })

  it('answers the mode it used: the cancel of an order made meanwhile is a refund', async () => {
    const made = sale({ status: 'pending' })
    const operationId = crypto.randomUUID()
    const prepared = await reversal(seed.manager, manager, made.id, 'prepare', { operationId, mode: 'cancel' })
    expect(prepared.data).toMatchObject({ success: true, prepared: true, mode: 'cancel' })
    sql(`update orders set status = 'completed' where id = '${made.id}'`)
    const finalized = await reversal(seed.manager, manager, made.id, 'finalize', { operationId, mode: 'cancel' })
    expect(finalized.data).toMatchObject({ success: true, mode: 'refund', refund_amount: 14400 })
    expect(sql(`select status, refund_status from orders where id = '${made.id}'`)).toEqual([['refunded', 'full']])
    expect((await reversal(seed.manager, manager, made.id, 'finalize', { operationId, mode: 'cancel' })).data)
      .toMatchObject({ idempotentReplay: true, mode: 'refund' })

    const pending = sale({ status: 'pending' })
    const cancel = crypto.randomUUID()
    await reversal(seed.manager, manager, pending.id, 'prepare', { operationId: cancel, mode: 'cancel' })
    expect((await reversal(seed.manager, manager, pending.id, 'finalize', { operationId: cancel, mode: 'cancel' })).data)
      .toMatchObject({ success: true, mode: 'cancel' })
    expect(sql(`select status from orders where id = '${pending.id}'`)).toEqual([['cancelled']])
  })
})

describe('holds of refunds nobody finishes', () => {
  let owner
  let manager
  let cashier
  beforeAll(async () => {
    manager = { device: device.token, operator: await operatorOf(seed.manager) }
    cashier = { device: device.token, operator: await operatorOf(seed.cashier) }
    const second = await pairedDevice(db)
    const { data } = await db.rpc('create_device_operator_session', {
      p_store_id: seed.storeId, p_staff_id: seed.owner.id, p_pin: seed.owner.pin, p_client_channel: 'pos',
      p_device_id: second.deviceId, p_device_order_token: second.token,
    })
    owner = { device: second.token, operator: data.operator_token, deviceId: second.deviceId }
  })
  const latte = (order) => [{ orderItemId: order.lines[0], menuName: '바닐라라떼', quantity: 1, amount: 4800 }]
  const byOwner = (orderId, phase, extra) => reversal(seed.owner, owner, orderId, phase, { deviceId: owner.deviceId, ...extra })
  // What an owner or manager (or, refused, anyone else) asks of the holds.
  const holdsCall = (who, body) => db.functions.invoke('kicc-cancel', {
    body: { storeId: seed.storeId, deviceOrderToken: who.device, operatorToken: who.operator, deviceId: who.deviceId ?? device.deviceId, deviceType: 'pos', ...body },
  })
  const openHolds = async (who) => {
    const { data, error } = await holdsCall(who, { phase: 'list_holds' })
    if (error) throw new Error(`list_holds: ${JSON.stringify(await error.context.json())}`)
    return data.holds
  }

  it('lists the open holds to an owner or manager, who may end one; an answer still in flight then goes to a person', async () => {
    const order = sale()
    const first = crypto.randomUUID()
    expect((await reversal(seed.manager, manager, order.id, 'prepare', { operationId: first, amount: 4800, refundItems: latte(order) })).data)
      .toMatchObject({ success: true, prepared: true })
    expect(await bodyOf(await holdsCall(cashier, { phase: 'list_holds' }))).toMatchObject({ success: false, error: 'FORBIDDEN' })
    expect(await bodyOf(await holdsCall(cashier, { phase: 'abandon_hold', operationId: first }))).toMatchObject({ success: false, error: 'FORBIDDEN' })
    const listed = (await openHolds(owner)).find((hold) => hold.operationId === first)
    expect(listed).toMatchObject({
      orderId: order.id, mode: 'refund', refundAmount: 4800, staffId: seed.manager.id,
      refundItems: [{ order_item_id: order.lines[0], menu_name: '바닐라라떼', quantity: 1, amount: 4800 }],
    })
    expect(Date.parse(listed.holdsUntil) - Date.parse(listed.heldAt)).toBe(24 * 3600 * 1000)

    expect((await holdsCall(owner, { phase: 'abandon_hold', operationId: first })).data).toEqual({ success: true, abandoned: true })
    expect((await openHolds(manager)).map((hold) => hold.operationId)).not.toContain(first)
    // The units are free for the owner's counter; the first counter, had it not reached its terminal yet, cannot take them back ...
    const second = crypto.randomUUID()
    expect((await byOwner(order.id, 'prepare', { operationId: second, amount: 4800, refundItems: latte(order) })).data).toMatchObject({ prepared: true })
    const renewed = await reversal(seed.manager, manager, order.id, 'prepare', { operationId: first, amount: 4800, refundItems: latte(order) })
    expect(await bodyOf(renewed)).toMatchObject({ success: false, error: 'REFUND_ITEMS_EXCEED_LINE' })
    expect((await byOwner(order.id, 'finalize', { operationId: second })).data).toMatchObject({ success: true, refund_amount: 4800 })
    // ... and had it, its late finalize is kept for a person instead of being lost.
    const late = await reversal(seed.manager, manager, order.id, 'finalize', { operationId: first })
    expect(await bodyOf(late)).toMatchObject({ error: 'REVERSAL_OPERATION_MANUAL_REVIEW', reason: 'REFUND_ITEMS_EXCEED_LINE' })
    expect(sql(`select count(*) from edge_functions.reversal_operations where operation_id = '${first}'`)).toEqual([['1']])
  })

  it('ends a hold a day after it was taken, and renews it when its own counter comes back in time', async () => {
    const order = sale()
    const first = crypto.randomUUID()
    const prepare = () => reversal(seed.manager, manager, order.id, 'prepare', { operationId: first, amount: 4800, refundItems: latte(order) })
    expect((await prepare()).data).toMatchObject({ prepared: true })
    sql(`update edge_functions.reversal_operations set held_at = now() - interval '25 hours' where operation_id = '${first}'`)
    expect((await openHolds(owner)).map((hold) => hold.operationId)).not.toContain(first)
    // Nobody took the units meanwhile: the counter's own prepare holds them again.
    expect((await prepare()).data).toMatchObject({ success: true, prepared: true, idempotentReplay: true })
    expect((await openHolds(owner)).map((hold) => hold.operationId)).toContain(first)
    const racing = await byOwner(order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })
    expect(await bodyOf(racing)).toMatchObject({ error: 'REFUND_ITEMS_EXCEED_LINE' })
    sql(`update edge_functions.reversal_operations set held_at = now() - interval '25 hours' where operation_id = '${first}'`)
    expect((await byOwner(order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })).data)
      .toMatchObject({ prepared: true })
  })

  it('holds nothing of a completed order by the cancel prepared while it was pending', async () => {
    const order = sale({ status: 'pending', channel: 'app' })
    const cancel = crypto.randomUUID()
    // A cashier without the refund right turns the app order down, naming its latte.
    expect((await reversal(seed.cashier, cashier, order.id, 'prepare', { operationId: cancel, mode: 'cancel', refundItems: latte(order) })).data)
      .toMatchObject({ success: true, prepared: true, mode: 'cancel' })
    const whilePending = await reversal(seed.manager, manager, order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })
    expect(await bodyOf(whilePending)).toMatchObject({ error: 'REFUND_ITEMS_EXCEED_LINE' })
    sql(`update orders set status = 'completed' where id = '${order.id}'`)
    expect((await reversal(seed.manager, manager, order.id, 'prepare', { operationId: crypto.randomUUID(), amount: 4800, refundItems: latte(order) })).data)
      .toMatchObject({ success: true, prepared: true })
    expect((await openHolds(manager)).map((hold) => hold.operationId)).not.toContain(cancel)
  })

  it('lets no owner or manager of another store list or end them', async () => {
    const order = sale()
    const first = crypto.randomUUID()
    await reversal(seed.manager, manager, order.id, 'prepare', { operationId: first, amount: 4800, refundItems: latte(order) })
    const other = otherStore()
    const foreign = await holdsCall(manager, { phase: 'list_holds', storeId: other.id })
    expect(foreign.error.context.status).toBe(401)
    expect((await holdsCall(owner, { phase: 'abandon_hold', operationId: crypto.randomUUID() })).data).toEqual({ success: true, missing: true })
    expect((await openHolds(owner)).map((hold) => hold.operationId)).toContain(first)
  })
})

describe('refunds of store prepaid orders', () => {
  it('give the balance back once per refund, never more than the order took, and say so', async () => {
    const id = newOrder(5000)
    const userId = sql(`insert into store_prepaid_accounts (store_id, user_id, customer_name, customer_number, balance)
                        values ('${seed.storeId}', gen_random_uuid(), '환불 고객', '8${Date.now() % 1e9}', 1000) returning user_id`)[0][0]
    sql(`insert into order_payments (order_id, store_id, method, amount) values ('${id}', '${seed.storeId}', 'store_prepaid', 5000)`)
    sql(`insert into store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, order_id)
         values ('${seed.storeId}', '${userId}', 'use', 5000, 1000, '${id}')`)
    const token = await operatorOf(seed.manager)
    const manager = { device: device.token, operator: token }
    const balance = () => Number(sql(`select balance from store_prepaid_accounts where user_id = '${userId}'`)[0][0])
    const prepaidRefund = async () => (await db.rpc('pos_order_prepaid_refund', { p_store_id: seed.storeId, p_order_id: id, ...credentials(seed.manager, token) })).data

    expect(await prepaidRefund()).toEqual({ found: false })
    // What a reprint of the sale shows: the balance before, what was used and what was left.
    expect((await db.rpc('pos_order_prepaid_receipt_details', { p_store_id: seed.storeId, p_order_id: id, ...credentials(seed.manager, token) })).data)
      .toEqual({ found: true, used_amount: 5000, balance_after: 1000, balance_before: 6000 })
    const first = crypto.randomUUID()
    await reversal(seed.manager, manager, id, 'prepare', { operationId: first, amount: 2000 })
    await reversal(seed.manager, manager, id, 'finalize', { operationId: first })
    // A replay of the finalize after a lost answer gives nothing back a second time.
    await reversal(seed.manager, manager, id, 'finalize', { operationId: first })
    expect(balance()).toBe(3000)
    expect(await prepaidRefund()).toMatchObject({ found: true, refunded_amount: 2000, balance_after: 3000 })

    const rest = crypto.randomUUID()
    await reversal(seed.manager, manager, id, 'prepare', { operationId: rest })
    expect((await reversal(seed.manager, manager, id, 'finalize', { operationId: rest })).data).toMatchObject({ refund_amount: 3000 })
    expect(balance()).toBe(6000)
    expect(await prepaidRefund()).toMatchObject({ found: true, refunded_amount: 5000, balance_after: 6000 })
    expect(sql(`select kind, amount, balance_after from store_prepaid_transactions where order_id = '${id}' order by created_at`))
      .toEqual([['use', '5000', '1000'], ['restore', '2000', '3000'], ['restore', '3000', '6000']])
  })

  it('gives nothing back for an order paid otherwise', async () => {
    const id = newOrder(3000)
    sql(`insert into order_payments (order_id, store_id, method, amount) values ('${id}', '${seed.storeId}', 'cash', 3000)`)
    const manager = { device: device.token, operator: await operatorOf(seed.manager) }
    const operationId = crypto.randomUUID()
    await reversal(seed.manager, manager, id, 'prepare', { operationId })
    await reversal(seed.manager, manager, id, 'finalize', { operationId })
    expect(sql(`select count(*) from store_prepaid_transactions where order_id = '${id}'`)).toEqual([['0']])
  })
})

describe('pos_list_order_rows', () => {
  it('lists the store\'s orders with lines and payments, filtered by search text and method', async () => {
    const token = await operatorOf(seed.manager)
    const number = `Q${Math.floor(Math.random() * 1e6)}`
    const id = newOrder(4500, number)
    sql(`insert into order_payments (order_id, store_id, method, amount) values ('${id}', '${seed.storeId}', 'cash', 4500)`)
    const list = (extra) => db.rpc('pos_list_order_rows', { p_store_id: seed.storeId, ...credentials(seed.manager, token), p_limit: 50, p_offset: 0, ...extra })

    const found = await list({ p_search: number })
    expect(found.error).toBeNull()
    expect(found.data).toHaveLength(1)
    expect(found.data[0]).toMatchObject({ id, display_number: number, payments: [{ method: 'cash', amount: 4500 }], order_items: [] })
    expect((await list({ p_search: number, p_payment_methods: ['card'] })).data).toEqual([])
    expect((await list({ p_search: "%' or 1=1 --" })).data).toEqual([])
  })

  it('pages by the last row\'s time and id, and searches at most 92 days back from the window\'s end', async () => {
    const token = await operatorOf(seed.manager)
    const list = (extra) => db.rpc('pos_list_order_rows', { p_store_id: seed.storeId, ...credentials(seed.manager, token), ...extra })
    // Five orders of a window of their own, three of them at the same instant.
    const at = ['2001-02-03 10:00:00+09', '2001-02-03 11:00:00+09', '2001-02-03 11:00:00+09', '2001-02-03 11:00:00+09', '2001-02-03 12:00:00+09']
    const ids = at.map((time) => sql(`insert into orders (store_id, order_number, status, total, created_at)
      values ('${seed.storeId}', 'K-${Math.floor(Math.random() * 1e8)}', 'completed', 1000, '${time}') returning id`)[0][0])
    const window = { p_start: '2001-02-03T00:00:00+09:00', p_end: '2001-02-04T00:00:00+09:00' }
    const whole = (await list({ ...window, p_limit: 50 })).data.map((row) => row.id)
    expect(whole).toHaveLength(5)
    expect(new Set(whole)).toEqual(new Set(ids))
    const paged = []
    let last = null
    for (let page = 0; page < 5; page += 1) {
      const { data, error } = await list({ ...window, p_limit: 2, p_after_created_at: last?.created_at ?? null, p_after_id: last?.id ?? null })
      expect(error).toBeNull()
      paged.push(...data.map((row) => row.id))
      if (data.length < 2) break
      last = data.at(-1)
    }
    expect(paged).toEqual(whole)

    const number = `OLD${Math.floor(Math.random() * 1e6)}`
    sql(`insert into orders (store_id, order_number, status, total, created_at)
         values ('${seed.storeId}', '${number}', 'completed', 1000, '2000-10-01 12:00:00+09')`)
    const search = (start, end) => list({ p_start: start, p_end: end, p_search: number }).then((r) => r.data.length)
    expect(await search(null, '2001-03-01T00:00:00+09:00')).toBe(0)
    expect(await search('2000-06-01T00:00:00+09:00', '2001-03-01T00:00:00+09:00')).toBe(0)
    expect(await search('2000-09-01T00:00:00+09:00', '2000-12-01T00:00:00+09:00')).toBe(1)
    expect(await search(null, null)).toBe(0)
  })

  it('refuses a caller without an operator session', async () => {
    const { error } = await db.rpc('pos_list_order_rows', { p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId })
    expect(error.message).toMatch(/POS_OPERATOR_PROOF_REQUIRED/)
  })
})

describe('pos_sync_refund_recovery_alerts', () => {
  it('records reports and answers the operations the head office resolved', async () => {
    const token = await operatorOf(seed.manager)
    const [open, resolved] = [crypto.randomUUID(), crypto.randomUUID()]
    const sync = (alerts) => db.rpc('pos_sync_refund_recovery_alerts', { p_store_id: seed.storeId, p_alerts: alerts, ...credentials(seed.manager, token) })
    const alerts = [open, resolved].map((operation_id) => ({ operation_id, order_id: null, phase: 'manual_review', last_error_code: 'TERMINAL_DISPATCH_OUTCOME_UNKNOWN' }))
    expect((await sync(alerts)).data).toEqual({ ok: true, resolved_operation_ids: [] })
    sql(`update refund_recovery_alerts set resolved_at = now() where operation_id = '${resolved}'`)
    expect((await sync(alerts)).data).toEqual({ ok: true, resolved_operation_ids: [resolved] })
    expect(sql(`select count(*) from refund_recovery_alerts where operation_id in ('${open}', '${resolved}')`)[0][0]).toBe('2')
    expect((await sync([{ operation_id: 'not-a-uuid', phase: 'x' }])).data).toEqual({ ok: false, error: 'INVALID_ALERTS' })
  })
})

describe('recover_kicc_terminal_approval', () => {
  it('completes only the matching simple-pay evidence that lacks its approval number', async () => {
    const token = await operatorOf(seed.manager)
    const id = newOrder(3000)
    const terminal = { payment_method: 'easy', evidence_status: 'partial', transaction_id: 'T-77', transaction_date: '261217101010' }
    sql(`insert into order_payments (order_id, store_id, method, amount, card_info)
         values ('${id}', '${seed.storeId}', 'easy', 3000, '${JSON.stringify({ kicc_terminal: terminal })}')`)
    const recover = (extra) => db.rpc('recover_kicc_terminal_approval', {
      p_store_id: seed.storeId, p_order_id: id, ...credentials(seed.manager, token), p_device_type: 'pos',
      p_approval_no: '55554444', p_transaction_id: 'T-77', p_transaction_date: '261217101010', p_amount: 3000, ...extra,
    })
    expect((await recover({ p_amount: 3001 })).data).toMatchObject({ ok: false })
    expect((await recover()).data).toEqual({ ok: true, kicc_terminal: { ...terminal, approval_no: '55554444', evidence_status: 'complete' } })
    expect((await recover()).data).toMatchObject({ ok: false })
  })
})
