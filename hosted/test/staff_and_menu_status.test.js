// The administration page's procedures: the staff list for owners and
// managers, staff editing for the owner alone, the store's stamp history, and
// the menu and option status writes, each with the device and operator proofs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

const OTHER_STAFF = '5b1c0de0-0000-4000-8000-0000000000b9'
let db
let device
const tokens = {}

async function operatorOf(member) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  return data
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  for (const role of ['owner', 'manager', 'cashier']) tokens[role] = (await operatorOf(seed[role])).operator_token
  const other = otherStore()
  sql(`insert into staff (id, store_id, name, role, pin_hash) values ('${OTHER_STAFF}', '${other.id}', '남의 직원', 'cashier',
       extensions.crypt('9999', extensions.gen_salt('bf'))) on conflict do nothing`)
})

afterAll(() => {
  sql(`delete from operator_sessions where staff_id in (select id from staff where name like '테스트%');
       delete from staff where name like '테스트%';
       update staff set pin_hash = extensions.crypt('1234', extensions.gen_salt('bf')), is_active = true where id = '${seed.cashier.id}';
       delete from store_menu_status where store_id = '${seed.storeId}' and menu_id = 'butter-cookie';
       delete from store_option_choice_status where store_id = '${seed.storeId}' and choice_id = 'extra-shot';
       update store_menu_prices set exposed_choices = null where store_id = '${seed.storeId}' and menu_id = 'chamomile'`)
})

// The proofs of `role`'s operator session, with the acting member under `idKey`.
const proofs = (role, idKey = 'p_staff_id') => ({
  p_store_id: seed.storeId, p_device_order_token: device.token, p_operator_token: tokens[role],
  p_device_id: device.deviceId, [idKey]: seed[role].id,
})
const actor = (role) => proofs(role, 'p_actor_staff_id')
const refusal = (answer) => answer.error?.message ?? answer.data

describe('staff management', () => {
  it('lists every member, inactive ones too, to owners and managers only', async () => {
    sql(`update staff set is_active = false where id = '${seed.cashier.id}'`)
    try {
      const { data } = await db.rpc('get_store_staff_manage_list', actor('manager'))
      expect(data.map((row) => [row.name, row.is_active])).toContainEqual(['박지호', false])
      expect(data.every((row) => Object.keys(row).sort().join() === 'avatar,id,is_active,name,role')).toBe(true)
    } finally {
      sql(`update staff set is_active = true where id = '${seed.cashier.id}'`)
    }
    // Switching the member off ended the session; switching on again does not revive it.
    tokens.cashier = (await operatorOf(seed.cashier)).operator_token
    const cases = [
      [actor('cashier'), 'OWNER_OR_MANAGER_REQUIRED'],
      [{ ...actor('owner'), p_operator_token: null }, 'POS_OPERATOR_PROOF_REQUIRED'],
      [{ ...actor('owner'), p_actor_staff_id: seed.manager.id }, 'INVALID_OPERATOR_SESSION'],
      [{ ...actor('owner'), p_device_order_token: 'f'.repeat(64) }, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ]
    for (const [args, code] of cases) {
      const { data, error } = await db.rpc('get_store_staff_manage_list', args)
      expect(data).toBeNull()
      expect(error).toMatchObject({ code: '42501', message: code })
    }
  })

  it('lets the owner add a member who can then log in, once', async () => {
    const add = (role, name, pin, memberRole = 'cashier') =>
      db.rpc('pos_create_staff', { ...actor(role), p_name: name, p_role: memberRole, p_avatar: '👤', p_initial_pin: pin })
    expect((await add('manager', '테스트 매니저', '4321')).error).toMatchObject({ code: '42501', message: 'OWNER_REQUIRED' })
    const refused = [
      ['', '4321', 'cashier', 'INVALID_NAME'],
      ['테스트 하나', '123', 'cashier', 'INVALID_PIN_FORMAT'],
      ['테스트 하나', '12345', 'cashier', 'INVALID_PIN_FORMAT'],
      ['테스트 하나', '12a4', 'cashier', 'INVALID_PIN_FORMAT'],
      ['테스트 하나', '4321', 'owner', 'INVALID_ROLE'],
    ]
    for (const [name, pin, role, code] of refused) expect((await add('owner', name, pin, role)).data).toMatchObject({ success: false, code })

    const created = await add('owner', ' 테스트 하나 ', '4321', 'manager')
    expect(created.data).toMatchObject({ success: true, staff_id: expect.any(String) })
    expect((await add('owner', '테스트 하나', '5555')).data).toMatchObject({ success: false, code: 'DUPLICATE_NAME' })
    expect(sql(`select name, role, avatar from staff where name like '테스트%'`)).toEqual([['테스트 하나', 'manager', '👤']])
    const login = await operatorOf({ id: created.data.staff_id, pin: '4321' })
    expect(login).toMatchObject({ success: true, staff: { name: '테스트 하나', role: 'manager' } })
  })

  it('lets the owner change a PIN and switch a member off, in the own store only', async () => {
    const pin = (role, staffId, newPin) => db.rpc('set_staff_pin', { ...actor(role), p_staff_id: staffId, p_new_pin: newPin })
    const active = (role, staffId, on) => db.rpc('pos_set_staff_active', { ...actor(role), p_staff_id: staffId, p_is_active: on })

    expect(refusal(await pin('manager', seed.cashier.id, '8888'))).toBe('OWNER_REQUIRED')
    expect(refusal(await active('cashier', seed.cashier.id, false))).toBe('OWNER_REQUIRED')
    expect((await pin('owner', seed.cashier.id, '88')).data).toMatchObject({ success: false, code: 'INVALID_PIN_FORMAT' })
    expect(await pin('owner', OTHER_STAFF, '8888')).toMatchObject({ data: null, error: null })
    expect(await active('owner', OTHER_STAFF, false)).toMatchObject({ data: null, error: null })
    expect(sql(`select is_active from staff where id = '${OTHER_STAFF}'`)).toEqual([['t']])

    expect((await pin('owner', seed.cashier.id, '8888')).data).toEqual({ success: true, staff_id: seed.cashier.id })
    expect((await operatorOf({ id: seed.cashier.id, pin: '1234' })).success).toBe(false)
    expect((await operatorOf({ id: seed.cashier.id, pin: '8888' })).success).toBe(true)

    expect((await active('owner', seed.cashier.id, false)).data).toEqual({ id: seed.cashier.id, is_active: false })
    // The switched-off member's open session proves nothing any more, and the member cannot log in.
    expect(refusal(await db.rpc('pos_secure_list_stamp_transactions', proofs('cashier')))).toBe('INVALID_OPERATOR_SESSION')
    expect(await operatorOf({ id: seed.cashier.id, pin: '8888' })).toMatchObject({ success: false, error: 'Staff account is inactive' })
    expect((await active('owner', seed.cashier.id, true)).data).toEqual({ id: seed.cashier.id, is_active: true })
    tokens.cashier = (await operatorOf({ id: seed.cashier.id, pin: '8888' })).operator_token
  })
})

describe('what ends a member\'s operator sessions', () => {
  const MEMBER = '5b1c0de0-0000-4000-8000-0000000000c9'
  const active = (staffId, on) => db.rpc('pos_set_staff_active', { ...actor('owner'), p_staff_id: staffId, p_is_active: on })
  it.each([
    ['a new PIN', () => db.rpc('set_staff_pin', { ...actor('owner'), p_staff_id: MEMBER, p_new_pin: '6543' }), '6543'],
    ['switching the member off and on again', async () => { await active(MEMBER, false); return active(MEMBER, true) }, '4321'],
  ])('%s ends the sessions opened before it, and no other member\'s', async (_, change, pinAfter) => {
    sql(`delete from operator_sessions where staff_id = '${MEMBER}'; delete from staff where id = '${MEMBER}';
         insert into staff (id, store_id, name, role, pin_hash)
         values ('${MEMBER}', '${seed.storeId}', '테스트 세션', 'cashier', extensions.crypt('4321', extensions.gen_salt('bf')))`)
    const before = (await operatorOf({ id: MEMBER, pin: '4321' })).operator_token
    const history = (token) => db.rpc('pos_secure_list_stamp_transactions', {
      p_store_id: seed.storeId, p_device_order_token: device.token, p_operator_token: token, p_device_id: device.deviceId, p_staff_id: MEMBER })
    expect((await history(before)).error).toBeNull()

    expect((await change()).error).toBeNull()
    expect(refusal(await history(before))).toBe('INVALID_OPERATOR_SESSION')
    const after = await operatorOf({ id: MEMBER, pin: pinAfter })
    expect(after.success).toBe(true)
    expect((await history(after.operator_token)).error).toBeNull()
    expect((await db.rpc('pos_secure_list_stamp_transactions', proofs('owner'))).error).toBeNull()
  })
})

describe('stamp history', () => {
  it('lists the store own stamp changes, newest first, with the member', async () => {
    const { data, error } = await db.rpc('pos_secure_list_stamp_transactions', { ...proofs('manager'), p_limit: 200, p_offset: 0 })
    expect(error).toBeNull()
    expect(data.length).toBeGreaterThanOrEqual(5)
    const times = data.map((row) => Date.parse(row.created_at))
    expect([...times].sort((a, b) => b - a)).toEqual(times)
    expect(data).toContainEqual(expect.objectContaining({ user_name: '한지우', user_phone: '01055551111', type: 'manual_deduct', count: -1, reason: '중복 적립 취소' }))
    expect((await db.rpc('pos_secure_list_stamp_transactions', { ...proofs('manager'), p_limit: 1, p_offset: 1 })).data).toEqual([data[1]])
    expect((await db.rpc('pos_secure_list_stamp_transactions', { ...proofs('manager'), p_limit: 201 })).data).toEqual({ success: false, error: 'INVALID_PAGE' })
    expect(refusal(await db.rpc('pos_secure_list_stamp_transactions', { ...proofs('manager'), p_operator_token: null }))).toBe('POS_OPERATOR_PROOF_REQUIRED')
  })
})

describe('menu status', () => {
  const status = () => sql(`select is_sold_out, stock_quantity, sales_status from store_menu_status where store_id = '${seed.storeId}' and menu_id = 'butter-cookie'`)
  const patch = (role, p_patch, menuId = 'butter-cookie') =>
    db.rpc('terminal_update_store_menu_status', { ...proofs(role), p_menu_id: menuId, p_patch, p_device_type: 'pos' })

  it('takes one change at a time from owners and managers and refuses the rest', async () => {
    expect(refusal(await patch('cashier', { is_sold_out: true }))).toBe('OWNER_OR_MANAGER_REQUIRED')
    expect(refusal(await db.rpc('terminal_update_store_menu_status', { ...proofs('manager'), p_operator_token: null, p_menu_id: 'butter-cookie', p_patch: { is_sold_out: true } })))
      .toBe('POS_OPERATOR_PROOF_REQUIRED')
    expect(status()).toEqual([])

    const steps = [
      [{ is_sold_out: true }, ['t', '', 'on_sale']],
      [{ stock_quantity: 0 }, ['t', '0', 'on_sale']],
      [{ sales_status: 'hidden' }, ['t', '0', 'hidden']],
      [{ stock_quantity: null }, ['t', '', 'hidden']],
      [{ is_sold_out: false }, ['f', '', 'hidden']],
      [{ sales_status: 'on_sale' }, ['f', '', 'on_sale']],
    ]
    for (const [change, row] of steps) {
      expect((await patch('manager', change)).data).toMatchObject({ success: true })
      expect(status()).toEqual([row])
    }
    const invalid = [{ sales_status: 'discontinued' }, { is_sold_out: 'yes' }, { stock_quantity: -1 }, { stock_quantity: 1.5 },
      { is_sold_out: true, stock_quantity: 3 }, {}, [true], { price: 0 }]
    for (const change of invalid) expect((await patch('owner', change)).data).toEqual({ success: false, error: 'INVALID_PATCH' })
    expect((await patch('owner', { is_sold_out: true }, 'no-such-menu')).data).toEqual({ success: false, error: 'MENU_NOT_FOUND' })
    expect(status()).toEqual([['f', '', 'on_sale']])
  })

  it('sells an option choice out for the store by group name and choice', async () => {
    const choice = (args) => db.rpc('terminal_upsert_store_option_choice_status', {
      ...proofs('manager'), p_option_group_id: 'shot', p_group_key: '샷 추가', p_choice_id: 'extra-shot', p_is_sold_out: true,
      p_stock_quantity: null, p_device_type: 'pos', ...args,
    })
    expect(refusal(await choice({ ...proofs('cashier') }))).toBe('OWNER_OR_MANAGER_REQUIRED')
    expect((await choice({ p_choice_id: 'no-such-choice' })).data).toEqual({ success: false, error: 'OPTION_CHOICE_NOT_FOUND' })
    expect((await choice({ p_group_key: '온도' })).data).toEqual({ success: false, error: 'OPTION_CHOICE_NOT_FOUND' })
    expect((await choice({})).data).toMatchObject({ success: true, is_sold_out: true })
    expect((await choice({ p_is_sold_out: false })).data).toMatchObject({ success: true, is_sold_out: false })
    expect(sql(`select option_group_id, is_sold_out from store_option_choice_status where store_id = '${seed.storeId}' and choice_id = 'extra-shot'`))
      .toEqual([['shot', 'f']])
  })

  it('stores the exposed choices of a registered menu, with the proofs only', async () => {
    const expose = (p_exposed, extra = {}) => db.rpc('pos_set_menu_exposed_choices', { ...proofs('manager'), p_menu_id: 'chamomile', p_exposed, ...extra })
    const stored = () => sql(`select coalesce(exposed_choices::text, 'null') from store_menu_prices where store_id = '${seed.storeId}' and menu_id = 'chamomile'`)[0][0]
    // The bare call without tokens is refused.
    expect(refusal(await db.rpc('pos_set_menu_exposed_choices', { p_store_id: seed.storeId, p_menu_id: 'chamomile', p_exposed: null })))
      .toBe('VALID_PAIRED_DEVICE_REQUIRED')
    expect(refusal(await expose(null, proofs('cashier')))).toBe('OWNER_OR_MANAGER_REQUIRED')

    expect((await expose({ temperature: ['hot'], shot: [] })).data).toMatchObject({ success: true })
    expect(JSON.parse(stored())).toEqual({ temperature: ['hot'], shot: [] })
    for (const bad of [['hot'], { temperature: 'hot' }, { temperature: [1] }, { temperature: ['x'.repeat(101)] }]) {
      expect((await expose(bad)).data).toEqual({ success: false, error: 'INVALID_EXPOSED_CHOICES' })
    }
    expect((await expose({ temperature: ['hot'] }, { p_menu_id: 'butter-cookie' })).data).toEqual({ success: false, error: 'MENU_NOT_REGISTERED' })
    expect((await expose(null)).data).toMatchObject({ success: true })
    expect(stored()).toBe('null')
  })
})
