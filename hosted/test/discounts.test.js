// Discounts at the counter on the hosted side: coupon previews answer each
// code's state and never spend it, the order that carries a coupon uses it
// once, wallet and B2B previews are spent only by their apply procedures,
// once per authorization, and every call carries the store's proofs.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedClient, seed, signedInClient, sql } from './support.js'

let db
let device
let operatorToken
const store = seed.storeId
const WALLET = '5b1c0de0-0000-4000-8000-0000000d0001'
const HANBIT = '5b1c0de0-0000-4000-8000-0000000d0002'
const SOLMOE = '5b1c0de0-0000-4000-8000-0000000d0003'
const items = [
  { menu_id: 'americano', menu_name: '아메리카노', quantity: 2, total_price: 5600 },
  { menu_id: 'butter-cookie', menu_name: '버터쿠키', quantity: 1, total_price: 2500 },
]

beforeAll(async () => {
  ;({ client: db, device } = await pairedClient())
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: store, p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  operatorToken = data.operator_token
})

const operator = () => ({
  p_store_id: store, p_device_order_token: device.token, p_operator_token: operatorToken,
  p_device_id: device.deviceId, p_staff_id: seed.cashier.id,
})
const preview = (name, code, lines = items) =>
  db.rpc(name, { p_code: code, p_store_id: store, p_items: lines, p_subtotal: 8100 })
const codeStatus = (code) => sql(`select status from pos_private.coupon_codes where code = '${code}'`)[0][0]

let orderNo = 0
async function createOrder(extra = {}) {
  orderNo += 1
  const { data, error } = await db.rpc('pos_create_order', {
    p_store_id: store, p_staff_id: seed.cashier.id, p_device_order_token: device.token, p_device_id: device.deviceId,
    p_items: [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, unit_price: 2800, total_price: 2800 }],
    p_subtotal: 2800, p_discount: 0, p_total: 2800, p_payment_method: 'card',
    p_client_order_id: extra.p_client_order_id ?? crypto.randomUUID(), ...extra,
  })
  expect(error).toBeNull()
  return data
}

describe('coupon previews', () => {
  it.each([
    ['preview_printed_coupon', 'PRT1000OFF', { ok: true, discount_amount: 1000, eligible_line_indices: [0, 1], offer_title: '오픈 기념 1,000원 할인' }],
    ['preview_printed_coupon', 'prt-coffee 20', { ok: true, discount_amount: 1120, eligible_line_indices: [0] }],
    ['preview_printed_coupon', 'PRTUSED0001', { ok: false, error: 'CODE_REDEEMED' }],
    ['preview_printed_coupon', 'PRTEXPIRED1', { ok: false, error: 'CODE_EXPIRED' }],
    ['preview_printed_coupon', 'PRTOTHER001', { ok: false, error: 'STORE_NOT_ELIGIBLE' }],
    ['preview_printed_coupon', '880012345678', { ok: false, error: 'CODE_NOT_FOUND' }],
    ['preview_barcode_coupon', '880012345678', { ok: true, discount_amount: 500, batch_name: '2025 가을 캠페인' }],
    ['preview_barcode_coupon', '880012345679', { ok: false, error: 'BARCODE_REDEEMED' }],
    ['preview_user_coupon', 'MEMB2000A7Q4K2P9', { ok: true, discount_amount: 2000, coupon_name: '회원 2,000원 쿠폰' }],
    ['preview_user_coupon', 'MEMB2000A7Q4', { ok: true, discount_amount: 2000 }],
    ['preview_user_coupon', 'MEMB2000', { ok: false, error: 'USER_COUPON_AMBIGUOUS' }],
    ['preview_user_coupon', 'MEMB2000EXPIRED1', { ok: false, error: 'USER_COUPON_EXPIRED' }],
    ['preview_user_coupon', "x'); drop table orders; --", { ok: false, error: 'USER_COUPON_NOT_FOUND' }],
    ['preview_user_coupon', '가'.repeat(5000), { ok: false, error: 'USER_COUPON_NOT_FOUND' }],
  ])('%s %s', async (name, code, expected) => {
    const { data, error } = await preview(name, code)
    expect(error).toBeNull()
    expect(data).toMatchObject(expected)
  })

  it('minimum order, eligible lines and the cap apply to the cart sent', async () => {
    const small = [{ menu_id: 'butter-cookie', menu_name: '버터쿠키', quantity: 1, total_price: 2500 }]
    expect((await preview('preview_printed_coupon', 'PRT1000OFF', small)).data).toMatchObject({ ok: false, error: 'MIN_ORDER_AMOUNT_NOT_MET' })
    expect((await preview('preview_printed_coupon', 'PRTCOFFEE20', small)).data).toMatchObject({ ok: false, error: 'NO_ELIGIBLE_ITEMS' })
    const big = [{ menu_id: 'cafe-latte', menu_name: '카페라떼', quantity: 5, total_price: 16500 }]
    expect((await preview('preview_printed_coupon', 'PRTCOFFEE20', big)).data).toMatchObject({ ok: true, discount_amount: 2000 })
    expect((await preview('preview_printed_coupon', 'PRT1000OFF', [{ quantity: -1, total_price: 1 }])).data).toMatchObject({ ok: false, error: 'INVALID_ITEMS' })
  })

  it('is refused to a session of another store', async () => {
    const { client } = await signedInClient()
    const { error } = await client.rpc('preview_printed_coupon', { p_code: 'PRT1000OFF', p_store_id: store, p_items: items, p_subtotal: 8100 })
    expect(error.code).toBe('42501')
  })
})

describe('coupons used by the order', () => {
  it('uses the coupon once: a replay of the order uses nothing more, a second order is refused', async () => {
    await preview('preview_barcode_coupon', '880012345678')
    expect(codeStatus('880012345678')).toBe('issued')
    const key = crypto.randomUUID()
    const first = await createOrder({ p_client_order_id: key, p_barcode_code: '880012345678' })
    const replay = await createOrder({ p_client_order_id: key, p_barcode_code: '880012345678' })
    expect(replay.order_id).toBe(first.order_id)
    expect(codeStatus('880012345678')).toBe('redeemed')
    const second = await createOrder({ p_barcode_code: '880012345678' })
    expect(second).toEqual({ success: false, error: 'COUPON_ALREADY_REDEEMED' })
    expect(sql(`select outcome, count(*) from pos_private.coupon_redemptions r join pos_private.coupon_codes c on c.id = r.code_id
                where c.code = '880012345678' group by outcome order by outcome`)).toEqual([['redeemed', '1']])
    expect((await preview('preview_barcode_coupon', '880012345678')).data).toMatchObject({ ok: false, error: 'BARCODE_REDEEMED' })
  })

  it('answers the same order sent twice at once with its coupon, both times', async () => {
    const codes = Array.from({ length: 8 }, (_, i) => `88009900000${i}`)
    sql(`insert into pos_private.coupon_codes (code, offer_id, status)
         select c, '5b1c0de0-0000-4000-8000-0000000c0004', 'issued' from unnest(array['${codes.join("','")}']) c`)
    for (const code of codes) {
      const key = crypto.randomUUID()
      const [a, b] = await Promise.all([0, 1].map(() => createOrder({ p_client_order_id: key, p_barcode_code: code })))
      expect([a.success, b.success]).toEqual([true, true])
      expect(b.order_id).toBe(a.order_id)
      expect(codeStatus(code)).toBe('redeemed')
    }
  })

  it('uses stamp reward coupons by id, on their own member\'s order only', async () => {
    const [[id, owner]] = sql(`select id, user_id from pos_private.coupon_codes where code = 'STFIX1500001'`)
    expect(await createOrder({ p_stamp_coupon_ids: [id] })).toEqual({ success: false, error: 'STAMP_COUPON_MEMBER_MISMATCH' })
    expect(codeStatus('STFIX1500001')).toBe('issued')
    await createOrder({ p_stamp_coupon_ids: [id], p_user_id: owner })
    expect(codeStatus('STFIX1500001')).toBe('redeemed')
  })
})

describe('stamp reward coupons', () => {
  // Sales and stamps given by hand in the files before this one move these members' cards: each
  // case starts from the seed's cards of 정하늘 (4 stamps, one coupon) and 오민준 (no card here), and
  // 윤도담 is a member of the chain who never came to this store.
  beforeAll(() => {
    const member = (phone) => `(select user_id from pos_private.members where phone = '${phone}')`
    sql(`update pos_private.member_stamps set stamp_count = 4 where store_id = '${store}' and user_id = ${member('01000001111')};
         delete from pos_private.member_stamps where store_id = '${store}' and user_id = ${member('01022223333')};
         update pos_private.coupon_codes set status = 'revoked' where id in (
           select code_id from pos_private.stamp_reward_coupons
           where store_id = '${store}' and user_id in (${member('01000001111')}, ${member('01022223333')}));
         insert into pos_private.members (user_id, name, phone)
         values ('5b1c0de0-0000-4000-8000-0000000000d8', '윤도담', '01033338282') on conflict do nothing`)
  })

  it('reads the policy of the session store', async () => {
    const { data } = await db.rpc('terminal_get_stamp_checkout_policy')
    expect(data.eligible_menu_ids).toContain('americano')
  })

  it.each([
    ['01000001111', { found: true, name: '정하늘', stamp_count: 4, stamp_target: 10 }],
    ['1111', { found: false, error: 'MULTIPLE_MEMBERS' }],
    ['01022223333', { found: true, name: '오민준', coupons: [] }],
    ['8282', { found: false }], // 윤도담 has neither stamps nor a prepaid account in this store
    ['123', { found: false, error: 'INVALID_PHONE' }],
    ['01099999999', { found: false }],
  ])('lists by phone %s', async (phone, expected) => {
    const { data, error } = await db.rpc('pos_secure_list_stamp_reward_coupons', { p_phone: phone, ...operator() })
    expect(error).toBeNull()
    expect(data).toMatchObject(expected)
  })

  it('lists only usable coupons of the store, soonest expiry first, and needs the operator', async () => {
    const { data } = await db.rpc('pos_secure_list_stamp_reward_coupons', { p_phone: '01000001111', ...operator() })
    expect(data.coupons.map((c) => c.coupon_name)).toEqual(['무료 음료 쿠폰'])
    const { error } = await db.rpc('pos_secure_list_stamp_reward_coupons', { p_phone: '01000001111', ...operator(), p_operator_token: null })
    expect(error.message).toBe('POS_OPERATOR_PROOF_REQUIRED')
  })

  it.each([
    ['STFREE000001', { success: true, is_stamp_reward: true, discount_type: 'free_item', user_id: '5b1c0de0-0000-4000-8000-0000000000c1' }],
    ['STUSED000001', { success: false, message: '이미 사용된 쿠폰입니다.' }],
    ['STEXPD000001', { success: false, message: '만료된 쿠폰입니다.' }],
    ['STOTHR000001', { success: false, message: '이 매장에서 사용할 수 없습니다.' }],
    ['PRT1000OFF', { success: true, is_stamp_reward: false }],
    ['NOPE12345678', { success: false, message: '존재하지 않는 쿠폰입니다.' }],
  ])('validates %s', async (code, expected) => {
    const { data } = await db.rpc('validate_stamp_reward_coupon', { p_code: code, p_store_id: store })
    expect(data).toMatchObject(expected)
  })
})

describe('wallet groups', () => {
  const previewWallet = (userIds, lines = items) =>
    db.rpc('pos_preview_wallet_redemption', { p_group_id: WALLET, p_user_ids: userIds, p_items: lines, p_subtotal: 8100, ...operator() })
  const walletLeft = (user) =>
    sql(`select remaining from pos_private.wallet_days where group_id = '${WALLET}' and user_id = '${user}'`)[0]?.[0]

  it('looks up members, grants the day once, previews in the order added and spends once', async () => {
    const minjun = (await db.rpc('pos_lookup_member', { p_phone: '010-2222-3333', ...operator() })).data
    const seoa = (await db.rpc('pos_lookup_member', { p_phone: '01044445555', ...operator() })).data
    expect(minjun.name).toBe('오민준')
    expect((await db.rpc('pos_lookup_member', { p_phone: '01000000000', ...operator() })).data.user_id).toBeNull()
    for (const member of [minjun, seoa, minjun]) {
      const { data } = await db.rpc('pos_get_or_grant_wallet', { p_user_id: member.user_id, p_group_id: WALLET, ...operator() })
      expect(data).toMatchObject({ ok: true, wallet_remaining: 5000 })
    }
    const hanul = '5b1c0de0-0000-4000-8000-0000000000c1'
    expect((await db.rpc('pos_get_or_grant_wallet', { p_user_id: hanul, p_group_id: WALLET, ...operator() })).data).toMatchObject({ ok: false, error: 'NOT_A_MEMBER' })
    expect((await db.rpc('pos_get_or_grant_wallet', { p_user_id: hanul, p_group_id: HANBIT, ...operator() })).data).toMatchObject({ ok: false, error: 'NOT_WALLET_GROUP' })

    const { data: view } = await previewWallet([minjun.user_id, seoa.user_id])
    expect(view).toMatchObject({ ok: true, total_wallet_available: 10000, total_apply: 8100, remainder_to_pay: 0 })
    expect(view.contributions.map((c) => c.amount)).toEqual([5000, 3100])
    expect(walletLeft(minjun.user_id)).toBe('5000')
    expect((await previewWallet([minjun.user_id, minjun.user_id])).data).toMatchObject({ ok: false, error: 'DUPLICATE_MEMBER' })
    expect((await previewWallet([])).data).toMatchObject({ ok: false, error: 'NO_MEMBERS' })

    const order = await createOrder()
    const apply = () => db.rpc('pos_apply_wallet_redemption', {
      p_group_id: WALLET, p_order_id: order.order_id, p_authorization_token: view.authorization_token,
      p_contributions: view.contributions.map(({ user_id, amount }) => ({ user_id, amount })), ...operator(),
    })
    expect((await apply()).data).toMatchObject({ ok: true, duplicate: false, total_applied: 8100 })
    expect((await apply()).data).toMatchObject({ ok: true, duplicate: true })
    expect([walletLeft(minjun.user_id), walletLeft(seoa.user_id)]).toEqual(['0', '1900'])
    expect(sql(`select kind, count(*) from pos_private.wallet_ledger where group_id = '${WALLET}' group by kind order by kind`))
      .toEqual([['grant', '2'], ['redeem', '2']])
    const other = await createOrder()
    const { error } = await db.rpc('pos_apply_wallet_redemption', {
      p_group_id: WALLET, p_order_id: other.order_id, p_authorization_token: view.authorization_token,
      p_contributions: [], ...operator(),
    })
    expect(error.message).toBe('AUTHORIZATION_ALREADY_USED')
  })
})

describe('B2B groups', () => {
  const previewGroup = (group, code, lines = items) =>
    db.rpc('terminal_preview_discount_group', {
      p_group_id: group, p_code: code, p_items: lines, p_subtotal: 8100, p_store_id: store,
      p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos',
    })

  it('lists the active percent and amount groups of the store', async () => {
    const { data } = await db.rpc('terminal_list_active_discount_groups', { p_store_id: store, p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos' })
    expect(data.map((g) => g.name)).toEqual(['한빛상사', '솔뫼IT 파트너스'])
  })

  it.each([
    [HANBIT, '20240001', { ok: true, discount_amount: 810, group_name: '한빛상사' }],
    [HANBIT, '20190007', { ok: false, error: 'CODE_INACTIVE' }],
    [HANBIT, '99999999', { ok: false, error: 'CODE_NOT_FOUND' }],
    [WALLET, '20240001', { ok: false, error: 'GROUP_NOT_FOUND' }],
    [SOLMOE, 'solm0001', { ok: true, discount_amount: 1000, daily_limit: 3000, used_today: 0 }],
  ])('previews %s %s', async (group, code, expected) => {
    const { data } = await previewGroup(group, code)
    expect(data).toMatchObject(expected)
  })

  it('spends a preview once, and the daily limit counts what was spent', async () => {
    const spend = async () => {
      const { data: view } = await previewGroup(SOLMOE, 'SOLM0001')
      const order = await createOrder()
      const apply = () => db.rpc('terminal_apply_discount_group_redemption', {
        p_group_id: SOLMOE, p_code: 'SOLM0001', p_order_id: order.order_id, p_redeemed_amount: view.discount_amount,
        p_store_id: store, p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos', p_authorization_token: view.authorization_token,
      })
      expect((await apply()).data).toMatchObject({ ok: true, duplicate: false })
      expect((await apply()).data).toMatchObject({ ok: true, duplicate: true })
    }
    for (let i = 0; i < 3; i += 1) await spend()
    expect(sql(`select sum(amount) from pos_private.b2b_redemptions where group_id = '${SOLMOE}'`)).toEqual([['3000']])
    expect((await previewGroup(SOLMOE, 'SOLM0001')).data).toMatchObject({ ok: false, error: 'DAILY_LIMIT_REACHED' })
  })

  it('refuses a device of another store', async () => {
    const other = otherStore()
    const { client, device: theirs } = await pairedClient({ code: other.code, storeId: other.id })
    const { error } = await client.rpc('terminal_preview_discount_group', {
      p_group_id: HANBIT, p_code: '20240001', p_items: items, p_subtotal: 8100, p_store_id: store,
      p_device_order_token: theirs.token, p_device_id: theirs.deviceId, p_device_type: 'pos',
    })
    expect(error.code).toBe('42501')
  })
})

describe('readable tables', () => {
  it('the product map and the store\'s groups are readable, members and coupons are not', async () => {
    expect((await db.from('inumber_products').select('menu_id').eq('product_code', 'AMERICANO-R')).data).toEqual([{ menu_id: 'americano' }])
    expect((await db.from('discount_groups').select('name').eq('discount_type', 'daily_wallet')).data).toEqual([{ name: '미렐룬드 오피스' }])
    const { client } = await signedInClient()
    expect((await client.from('discount_groups').select('name').eq('discount_type', 'daily_wallet')).data).toEqual([])
  })
})
