// Stamps of counter sales: a member's order earns one stamp per unit of a
// stamp menu once, a full card becomes a reward coupon with the rest carried
// over, an order paid with stamp coupons earns none, and refunds take back
// what their sale earned (withdrawing an unused reward coupon those stamps
// paid for), each exactly once.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
let operator

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: seed.manager.id, p_pin: seed.manager.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  operator = data.operator_token
})

const proofs = () => ({ p_device_order_token: device.token, p_operator_token: operator, p_device_id: device.deviceId, p_staff_id: seed.manager.id })

// A new member of the store with this many stamps on the card.
function member(stamps = 0) {
  const id = crypto.randomUUID()
  const phone = `010${String(Math.floor(Math.random() * 1e8)).padStart(8, '0')}`
  sql(`insert into pos_private.members (user_id, name, phone) values ('${id}', '스탬프 회원', '${phone}');
       insert into pos_private.member_stamps (store_id, user_id, stamp_count) values ('${seed.storeId}', '${id}', ${stamps})`)
  return { id, phone }
}
const card = (user) => Number(sql(`select stamp_count from pos_private.member_stamps where store_id = '${seed.storeId}' and user_id = '${user.id}'`)[0][0])
const coupons = (user) => sql(`select c.status from pos_private.coupon_codes c join pos_private.stamp_reward_coupons r on r.code_id = c.id
                               where r.user_id = '${user.id}' order by r.card_move`).map(([status]) => status)
const ledger = (user) => sql(`select type, count, order_id is not null from pos_private.stamp_transactions where user_id = '${user.id}' order by created_at, count desc`)

// Lines as [menu name, quantity, unit price]; the interface sends no menu id
// for the seed's menus (their ids are no UUIDs).
// A line may carry its own total as a fourth value. Every counter sale carries
// the operator session of the member at the counter.
function order({ user = null, lines = [['아메리카노', 1, 2800]], coupons: couponIds = [], clientOrderId = crypto.randomUUID(), discount = 0, pickup = 'store', couponCode = null } = {}) {
  const items = lines.map(([name, quantity, price, total = quantity * price]) => ({
    menu_id: null, menu_name: name, quantity, unit_price: price, total_price: total, selected_options: [], special_request: '',
  }))
  const subtotal = items.reduce((sum, item) => sum + item.total_price, 0)
  return {
    p_store_id: seed.storeId, p_staff_id: seed.manager.id, p_items: items, p_subtotal: subtotal, p_discount: discount, p_total: subtotal - discount,
    p_payment_method: 'cash', p_user_id: user?.id ?? null, p_card_info: null, p_used_points: 0, p_prepaid_card_id: null,
    p_order_prefix: 'S', p_client_order_id: clientOrderId, p_barcode_code: null, p_pickup_type: pickup, p_printed_code: null,
    p_user_coupon_code: couponCode, p_stamp_coupon_ids: couponIds, p_device_order_token: device.token, p_device_id: device.deviceId,
    p_operator_token: operator,
  }
}
async function create(request) {
  const { data, error } = await db.rpc('pos_create_order', request)
  if (error || !data.success) throw new Error(`order failed: ${JSON.stringify(error ?? data)}`)
  return data
}
const lineIds = (orderId) => sql(`select id from order_items where order_id = '${orderId}' order by line_no`).map(([id]) => id)

// A refund finalized by the refund service, as the refund dialog sends it.
async function refund(orderId, { amount, items } = {}) {
  const operationId = crypto.randomUUID()
  const call = (phase) => db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'refund', reason: '품질불만', staffId: seed.manager.id, refundReason: 'quality', phase, operationId,
      requestFingerprint: `fp-${operationId}`, deviceOrderToken: device.token, operatorToken: operator, deviceId: device.deviceId,
      deviceType: 'pos', originPlan: [], originEffects: [], ...(amount ? { amount } : {}), ...(items ? { refundItems: items } : {}),
    },
  })
  expect((await call('prepare')).data).toMatchObject({ success: true })
  const finalized = await call('finalize')
  expect(finalized.data).toMatchObject({ success: true })
  return { operationId, again: () => call('finalize') }
}
const reversal = async (orderId) => (await db.rpc('pos_order_stamp_reversal', { p_store_id: seed.storeId, p_order_id: orderId, ...proofs() })).data

describe('earning at the counter', () => {
  it.each([
    ['one stamp per unit of a stamp menu, other menus none', 3, [['아메리카노', 2, 2800], ['크루아상', 1, 3200], ['유자에이드', 1, 4800]],
      { success: true, added: 3, current_count: 6, target_count: 10, is_completed: false, coupons_issued: 0, duplicate: false }, 6],
    ['nothing for an order without a stamp menu', 3, [['크루아상', 2, 3200]],
      { success: true, added: 0, current_count: 3, target_count: 10, is_completed: false, coupons_issued: 0 }, 3],
    ['nothing for a line whose name is no menu of the store', 3, [['아메리카노 (수기)', 2, 2800]],
      { success: true, added: 0, current_count: 3 }, 3],
  ])('earns %s', async (_, start, lines, stamp, after) => {
    const user = member(start)
    const created = await create(order({ user, lines }))
    expect(created.stamp).toEqual(expect.objectContaining(stamp))
    expect(card(user)).toBe(after)
    const receipt = created.receipt_snapshot.stamp_receipt
    if (stamp.added > 0) {
      expect(receipt).toEqual({ added: stamp.added, current_count: after, target_count: 10, is_completed: false, coupons_issued: 0, is_backfilled: false })
      expect(ledger(user)).toEqual([['earn', String(stamp.added), 't']])
      // The stored snapshot the reprints read is the one answered.
      const stored = await db.rpc('pos_get_order_receipt_snapshot', { p_store_id: seed.storeId, p_order_id: created.order_id, ...proofs() })
      expect(stored.data.stamp_receipt).toEqual(receipt)
    } else {
      expect(receipt).toBeNull()
      expect(ledger(user)).toEqual([])
    }
  })

  it.each([
    ['no member', () => null],
    ['a store prepaid customer who is no member', () => ({ id: '5b1c0de0-0000-4000-8000-0000000000e1' })],
  ])('earns nothing for an order of %s', async (_, who) => {
    const created = await create(order({ user: who() }))
    expect(created.stamp).toEqual({ success: false, added: 0, current_count: 0, target_count: 0, is_completed: false, coupons_issued: 0, duplicate: false })
    expect(created.receipt_snapshot.stamp_receipt).toBeNull()
  })

  it('earns nothing for an order paid with a stamp reward coupon, and uses the coupon', async () => {
    const user = member(5)
    const [[couponId]] = sql(`insert into pos_private.coupon_codes (code, offer_id, user_id, expires_at)
      values ('STTEST${Math.floor(Math.random() * 1e9)}', '5b1c0de0-0000-4000-8000-0000000c0006', '${user.id}', now() + interval '9 days') returning id`)
    const created = await create(order({ user, lines: [['아메리카노', 2, 2800]], coupons: [couponId] }))
    expect(created.stamp).toMatchObject({ success: false, added: 0, error: 'STAMP_COUPON_ORDER' })
    expect(created.receipt_snapshot.stamp_receipt).toBeNull()
    expect(card(user)).toBe(5)
    expect(sql(`select status from pos_private.coupon_codes where id = '${couponId}'`)[0][0]).toBe('redeemed')
  })

  it.each([
    ['a line at 0 won', [['아메리카노', 999, 0]], 0, 0],
    ['a line whose total is not its units\' price', [['아메리카노', 50, 4500, 4500]], 0, 0],
    ['units the discount covers whole (a free drink off three)', [['아메리카노', 3, 4500]], 4500, 2],
    ['a unit of which some was paid', [['아메리카노', 1, 4500]], 1000, 1],
    ['only the order\'s limit of 100, the first lines first', [['아메리카노', 80, 2800], ['카페라떼', 80, 3300]], 0, 100],
    // A line earns only at the store's own price of its menu for the order's pickup type or above.
    ['100 units at 1 won', [['아메리카노', 100, 1]], 0, 0],
    ['a unit below the store\'s price', [['아메리카노', 1, 2700], ['카페라떼', 1, 3300]], 0, 1],
    ['a unit at the store\'s price with a paid option', [['아메리카노', 1, 3300]], 0, 1],
    ['a takeout unit at the store\'s takeout price', [['아메리카노', 2, 2500]], 0, 2, 'takeout'],
    ['a takeout unit below it', [['아메리카노', 1, 2400]], 0, 0, 'takeout'],
    ['a menu without a store price, at its catalogue price', [['유자에이드', 1, 4800]], 0, 1],
    ['a menu without a store price, below it', [['유자에이드', 1, 4700]], 0, 0],
  ])('earns only for units paid: %s', async (_, lines, discount, added, pickup = 'store') => {
    const user = member(0)
    const created = await create(order({ user, lines, discount, pickup }))
    expect(created.stamp.added).toBe(added)
    const earned = sql(`select coalesce(sum(value::integer), 0) from pos_private.order_stamp_earnings e, jsonb_each_text(e.lines)
                        where e.order_id = '${created.order_id}'`)[0][0]
    expect(Number(earned)).toBe(added)
    expect(card(user) + 10 * coupons(user).length).toBe(added)
  })

  it.each([
    ['no operator session', { p_operator_token: null }],
    ['a session the member ended', async () => {
      const { data } = await db.rpc('create_device_operator_session', {
        p_store_id: seed.storeId, p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_client_channel: 'pos',
        p_device_id: device.deviceId, p_device_order_token: device.token })
      await db.rpc('revoke_store_operator_session', { p_operator_token: data.operator_token, p_device_id: device.deviceId })
      return { p_operator_token: data.operator_token }
    }],
    ['another device\'s session', async () => {
      const other = await pairedDevice(db)
      const { data } = await db.rpc('create_device_operator_session', {
        p_store_id: seed.storeId, p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_client_channel: 'pos',
        p_device_id: other.deviceId, p_device_order_token: other.token })
      return { p_operator_token: data.operator_token }
    }],
  ])('stores a member\'s order with %s, earning nothing', async (_, given) => {
    const user = member(9)
    const change = typeof given === 'function' ? await given() : given
    const created = await create({ ...order({ user, lines: [['아메리카노', 20, 2800]] }), ...change })
    expect(created.stamp).toMatchObject({ success: false, added: 0, error: 'OPERATOR_SESSION_REQUIRED' })
    expect(card(user)).toBe(9)
    expect(coupons(user)).toEqual([])
  })

  it('refuses a stamp reward coupon on another member\'s order, and spends it on its own', async () => {
    const owner = member(0)
    const other = member(0)
    const [[couponId]] = sql(`insert into pos_private.coupon_codes (code, offer_id, user_id, expires_at)
      values ('STTEST${Math.floor(Math.random() * 1e9)}', '5b1c0de0-0000-4000-8000-0000000c0006', '${owner.id}', now() + interval '9 days') returning id`)
    for (const user of [other, null]) {
      const { data } = await db.rpc('pos_create_order', order({ user, coupons: [couponId] }))
      expect(data).toEqual({ success: false, error: 'STAMP_COUPON_MEMBER_MISMATCH' })
    }
    expect(sql(`select status from pos_private.coupon_codes where id = '${couponId}'`)[0][0]).toBe('issued')
    await create(order({ user: owner, coupons: [couponId] }))
    expect(sql(`select status from pos_private.coupon_codes where id = '${couponId}'`)[0][0]).toBe('redeemed')
  })

  it('treats a stamp reward coupon sent by its code as by its id: its own member only, and no stamps', async () => {
    const owner = member(3)
    const other = member(3)
    const code = `STCODE${Math.floor(Math.random() * 1e9)}`
    sql(`insert into pos_private.coupon_codes (code, offer_id, user_id, expires_at)
         values ('${code}', '5b1c0de0-0000-4000-8000-0000000c0006', '${owner.id}', now() + interval '9 days')`)
    for (const user of [other, null]) {
      const { data } = await db.rpc('pos_create_order', order({ user, couponCode: code, lines: [['아메리카노', 2, 2800]] }))
      expect(data).toEqual({ success: false, error: 'STAMP_COUPON_MEMBER_MISMATCH' })
    }
    expect(sql(`select status from pos_private.coupon_codes where code = '${code}'`)[0][0]).toBe('issued')
    const created = await create(order({ user: owner, couponCode: code, lines: [['아메리카노', 2, 2800]] }))
    expect(created.stamp).toMatchObject({ success: false, added: 0, error: 'STAMP_COUPON_ORDER' })
    expect([card(owner), card(other)]).toEqual([3, 3])
    expect(sql(`select status from pos_private.coupon_codes where code = '${code}'`)[0][0]).toBe('redeemed')
  })

  it('tells the refund receipts the member of the order', async () => {
    const user = member(0)
    const created = await create(order({ user }))
    const { data } = await db.rpc('pos_secure_lookup_order_customer', { p_order_id: created.order_id, p_store_id: seed.storeId, ...proofs() })
    expect(data).toEqual({ found: true, name: '스탬프 회원', phone: user.phone })
  })
})

describe('the target', () => {
  it.each([
    ['one stamp short', 9, 1, 0, 1],
    ['past the target: the rest carries over', 9, 3, 2, 1],
    ['two cards at once', 4, 17, 1, 2],
  ])('issues the reward coupon %s', async (_, start, quantity, current, issued) => {
    const user = member(start)
    const created = await create(order({ user, lines: [['카페라떼', quantity, 3300]] }))
    expect(created.stamp).toMatchObject({ success: true, added: quantity, current_count: current, target_count: 10, is_completed: true, coupons_issued: issued })
    expect(created.receipt_snapshot.stamp_receipt).toMatchObject({ is_completed: true, coupons_issued: issued })
    expect(card(user)).toBe(current)
    // The counter's reward coupon dialog finds them.
    const { data } = await db.rpc('pos_secure_list_stamp_reward_coupons', { p_phone: user.phone, p_store_id: seed.storeId, ...proofs() })
    expect(data).toMatchObject({ found: true, stamp_count: current, stamp_target: 10 })
    expect(data.coupons).toHaveLength(issued)
    expect(data.coupons[0]).toMatchObject({ coupon_name: '무료 음료 쿠폰', discount_type: 'free_item' })
  })

  it('completes the card of the seed member one stamp short', () => {
    expect(sql(`select m.name, s.stamp_count, s.stamp_target from pos_private.members m
                join pos_private.member_stamps s on s.user_id = m.user_id and s.store_id = '${seed.storeId}'
                where m.phone = '01077778888'`)).toEqual([['강예린', '9', '10']])
  })
})

describe('exactly once', () => {
  it('earns nothing more on a replay of the same client order id', async () => {
    const user = member(2)
    const request = order({ user, lines: [['아메리카노', 2, 2800]] })
    const first = await create(request)
    expect(first.stamp).toMatchObject({ success: true, added: 2, duplicate: false })
    const replays = await Promise.all([1, 2, 3].map(() => create(request)))
    for (const replay of replays) {
      expect(replay).toEqual({ ...first, stamp: { success: false, added: 0, current_count: 0, target_count: 0, is_completed: false, coupons_issued: 0, duplicate: true } })
    }
    expect(card(user)).toBe(4)
    expect(ledger(user)).toEqual([['earn', '2', 't']])
  })

  it('adds exactly the sum of 20 parallel orders of one member', async () => {
    const user = member(3)
    const answers = await Promise.all(Array.from({ length: 20 }, () => create(order({ user }))))
    expect(answers.every((answer) => answer.stamp.added === 1)).toBe(true)
    expect(answers.filter((answer) => answer.stamp.is_completed)).toHaveLength(2)
    expect(card(user)).toBe(3)
    expect(coupons(user)).toEqual(['issued', 'issued'])
    expect(sql(`select sum(count) from pos_private.stamp_transactions where user_id = '${user.id}'`)[0][0]).toBe('20')
  })
})

describe('refunds', () => {
  it('takes back every stamp of a full refund once, and answers it for the refund receipt', async () => {
    const user = member(4)
    const created = await create(order({ user, lines: [['아메리카노', 2, 2800], ['크루아상', 1, 3200]] }))
    expect(card(user)).toBe(6)
    expect(await reversal(created.order_id)).toEqual({ found: false })
    const done = await refund(created.order_id)
    expect(card(user)).toBe(4)
    expect(await reversal(created.order_id)).toMatchObject({ found: true, revoked_stamps: 2, current_count: 4, target_count: 10, coupons_revoked: 0 })
    expect((await done.again()).data).toMatchObject({ success: true, idempotentReplay: true })
    expect(card(user)).toBe(4)
    expect(ledger(user)).toEqual([['earn', '2', 't'], ['refund_deduct', '-2', 't']])
  })

  it('takes back the refunded eligible lines of partial refunds, never more than they earned, and the rest with the last refund', async () => {
    const user = member(0)
    const created = await create(order({ user, lines: [['아메리카노', 2, 2800], ['크루아상', 1, 3200], ['카페라떼', 1, 3300]] }))
    const [americano, croissant] = lineIds(created.order_id)
    expect(card(user)).toBe(3)
    await refund(created.order_id, { amount: 6000, items: [
      { orderItemId: americano, menuName: '아메리카노', quantity: 1, amount: 2800 },
      { orderItemId: croissant, menuName: '크루아상', quantity: 1, amount: 3200 }] })
    expect(card(user)).toBe(2)
    await refund(created.order_id, { amount: 2800, items: [{ orderItemId: americano, menuName: '아메리카노', quantity: 1, amount: 2800 }] })
    expect(card(user)).toBe(1)
    await refund(created.order_id)
    expect(card(user)).toBe(0)
    expect(await reversal(created.order_id)).toMatchObject({ found: true, revoked_stamps: 3, current_count: 0 })
    expect(sql(`select status from orders where id = '${created.order_id}'`)[0][0]).toBe('refunded')
  })

  it.each([
    [1, 8], [5000, 8], [5001, 7], [40001, 0],
  ])('takes back for a refund of %i won alone its share of the stamps, rounded up (card left at %i)', async (amount, left) => {
    const user = member(0)
    const created = await create(order({ user, lines: [['아메리카노', 9, 5000]] }))
    expect(card(user)).toBe(9)
    await refund(created.order_id, { amount })
    expect(card(user)).toBe(left)
    // Later refunds take back only what the money refunded so far adds.
    if (left > 0) {
      await refund(created.order_id, { amount: 1 })
      expect(card(user)).toBe(left - (amount % 5000 === 0 ? 1 : 0))
    }
  })

  it('takes back every stamp and the reward coupon they filled for a refund of 44,999 of 45,000', async () => {
    const user = member(9)
    const created = await create(order({ user, lines: [['아메리카노', 10, 4500]] }))
    expect([card(user), coupons(user)]).toEqual([9, ['issued']])
    await refund(created.order_id, { amount: 44_999 })
    expect([card(user), coupons(user)]).toEqual([9, ['revoked']])
    expect(await reversal(created.order_id)).toMatchObject({ found: true, revoked_stamps: 10, coupons_revoked: 1 })
  })

  it.each([
    ['withdraws the unused reward coupon the refunded stamps paid for', 'issued', 'revoked', 9, { revoked_stamps: 1, coupons_revoked: 1, current_count: 9 }],
    ['keeps a reward coupon already used, the card staying at 0', 'redeemed', 'redeemed', 0, { revoked_stamps: 0, coupons_revoked: 0, current_count: 0 }],
  ])('%s', async (_, couponState, couponAfter, cardAfter, answer) => {
    const user = member(9)
    const created = await create(order({ user }))
    expect(card(user)).toBe(0)
    sql(`update pos_private.coupon_codes set status = '${couponState}' where user_id = '${user.id}'`)
    await refund(created.order_id)
    expect(card(user)).toBe(cardAfter)
    expect(coupons(user)).toEqual([couponAfter])
    expect(await reversal(created.order_id)).toMatchObject({ found: true, target_count: 10, ...answer })
  })

  it('withdraws a later card\'s unused coupon the refunded stamps helped to fill, not an earlier one', async () => {
    const user = member(9)
    await create(order({ user }))                                          // earlier card: coupon 1, card 0
    const refunded = await create(order({ user, lines: [['아메리카노', 3, 2800]] })) // card 3
    await create(order({ user, lines: [['카페라떼', 7, 3300]] }))          // card 10: coupon 2, card 0
    await refund(refunded.order_id)
    expect(coupons(user)).toEqual(['issued', 'revoked'])
    expect(card(user)).toBe(7)
  })

  it('takes back a later order\'s stamps from an earlier coupon when an earlier refund drew the card down', async () => {
    const user = member(8)
    const earlier = await create(order({ user, lines: [['아메리카노', 2, 2800]] })) // card 10: coupon, card 0
    const later = await create(order({ user, lines: [['아메리카노', 5, 2800]] }))   // card 5
    await refund(earlier.order_id)                                                   // card 3, the coupon stays
    expect([card(user), coupons(user)]).toEqual([3, ['issued']])
    await refund(later.order_id)
    // Both sales handed back: the member holds the 8 stamps of before.
    expect([card(user), coupons(user)]).toEqual([8, ['revoked']])
    expect(await reversal(later.order_id)).toMatchObject({ found: true, revoked_stamps: 5, coupons_revoked: 1 })
  })

  it('answers the refund receipt only with proofs of the order\'s store', async () => {
    const { error } = await db.rpc('pos_order_stamp_reversal', { p_store_id: seed.storeId, p_order_id: crypto.randomUUID(), ...proofs(), p_operator_token: null })
    expect(error.message).toMatch(/POS_OPERATOR_PROOF_REQUIRED/)
  })
})
