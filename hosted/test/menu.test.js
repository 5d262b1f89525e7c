// The counter's menu on the hosted side: the menu version moves with the
// menu and the store's prices, only the store's own session asks for it,
// and category orders are saved only with the device and operator proofs.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedClient, seed, signedInClient, sql } from './support.js'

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

const version = async (client = db) => client.rpc('get_store_menu_version', { p_store_id: seed.storeId })

describe('menu version', () => {
  it('moves with a head-office menu change and with a store price change, and stays otherwise', async () => {
    const first = (await version()).data
    expect(typeof first).toBe('string')
    expect((await version()).data).toBe(first)
    sql(`update store_menu_prices set sale_price = sale_price where store_id = '${seed.storeId}' and menu_id = 'americano'`)
    const second = (await version()).data
    expect(second).not.toBe(first)
    sql(`update menus set name = name where id = 'americano'`)
    expect((await version()).data).not.toBe(second)
  })

  it('is refused to a session that is not paired with the store', async () => {
    const { client } = await signedInClient()
    const { data, error } = await version(client)
    expect(data).toBeNull()
    expect(error.code).toBe('42501')
  })
})

describe('category orders', () => {
  const save = (name, args) =>
    db.rpc(name, {
      p_store_id: seed.storeId, p_device_order_token: device.token, p_operator_token: operatorToken,
      p_device_id: device.deviceId, p_staff_id: seed.cashier.id, ...args,
    })

  it('saves the POS and kiosk orders with both proofs', async () => {
    expect((await save('pos_set_category_order', { p_order: ['tea', 'coffee'] })).data).toMatchObject({ success: true })
    expect((await save('pos_set_kiosk_category_order', { p_order: ['dessert'] })).data).toMatchObject({ success: true })
    expect(sql(`select pos_category_order::text, kiosk_category_order::text from stores where id = '${seed.storeId}'`)).toEqual([
      ['["tea", "coffee"]', '["dessert"]'],
    ])
  })

  it.each([
    ['without an operator token', { p_operator_token: null }, 'POS_OPERATOR_PROOF_REQUIRED'],
    ['with another staff id', { p_staff_id: seed.owner.id }, 'INVALID_OPERATOR_SESSION'],
    ['from another device id', { p_device_id: crypto.randomUUID() }, 'VALID_PAIRED_DEVICE_REQUIRED'],
  ])('refuses a save %s', async (_name, args, code) => {
    const before = sql(`select pos_category_order::text from stores where id = '${seed.storeId}'`)
    const { error } = await save('pos_set_category_order', { p_order: ['coffee'], ...args })
    expect([error.code, error.message]).toEqual(['42501', code])
    expect(sql(`select pos_category_order::text from stores where id = '${seed.storeId}'`)).toEqual(before)
  })

  it('has no signature without the proofs', async () => {
    const { error } = await db.rpc('pos_set_category_order', { p_store_id: seed.storeId, p_order: ['coffee'] })
    expect(error.code).toBe('PGRST202')
  })

  it.each([
    ['unknown ids', ['coffee', 'nope']],
    ['repeated ids', ['coffee', 'coffee']],
    ['entries that are not texts', ['coffee', 7]],
    ['something else than a list', { coffee: 1 }],
  ])('refuses %s as a business answer', async (_name, order) => {
    const { data, error } = await save('pos_set_category_order', { p_order: order })
    expect(error).toBeNull()
    expect(data).toEqual({ success: false, error: 'INVALID_CATEGORY_ORDER' })
  })
})
