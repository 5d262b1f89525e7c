// The store's kiosk waiting time: set by an owner or a manager signed in on a
// paired POS, whole minutes 0 to 120, read back from the store row.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedClient, seed, sql } from './support.js'

let db
let device
const operators = {}

beforeAll(async () => {
  ;({ client: db, device } = await pairedClient())
  for (const role of ['owner', 'cashier']) {
    const { data } = await db.rpc('create_device_operator_session', {
      p_store_id: seed.storeId, p_staff_id: seed[role].id, p_pin: seed[role].pin, p_client_channel: 'pos',
      p_device_id: device.deviceId, p_device_order_token: device.token,
    })
    operators[role] = data.operator_token
  }
})

const setMinutes = (minutes, role = 'owner', change = {}) => db.rpc('pos_set_kiosk_order_wait_minutes', {
  p_store_id: seed.storeId, p_minutes: minutes, p_device_order_token: device.token,
  p_operator_token: operators[role], p_device_id: device.deviceId, p_staff_id: seed[role].id, ...change,
})
const stored = async () => (await db.from('stores').select('kiosk_order_wait_minutes').eq('id', seed.storeId).single()).data.kiosk_order_wait_minutes

describe('kiosk waiting time', () => {
  it('stores whole minutes from 0 to 120 and answers them', async () => {
    for (const minutes of [0, 120, 15]) {
      const { data, error } = await setMinutes(minutes)
      expect(error).toBeNull()
      expect(data).toEqual({ success: true, error: null, kiosk_order_wait_minutes: minutes })
    }
    expect(await stored()).toBe(15)
  })

  it.each([
    ['a cashier', 20, 'cashier', {}, 'KIOSK_WAIT_SETTINGS_MANAGER_REQUIRED'],
    ['121 minutes', 121, 'owner', {}, 'INVALID_KIOSK_WAIT_MINUTES'],
    ['a fraction', 2.5, 'owner', {}, 'INVALID_KIOSK_WAIT_MINUTES'],
    ['no minutes', null, 'owner', {}, 'INVALID_KIOSK_WAIT_MINUTES'],
  ])('refuses %s and keeps the stored value', async (_name, minutes, role, change, code) => {
    const { data } = await setMinutes(minutes, role, change)
    expect(data).toEqual({ success: false, error: code })
    expect(await stored()).toBe(15)
  })

  it.each([
    ['no operator token', { p_operator_token: null }],
    ['another staff id', { p_staff_id: seed.manager.id }],
    ['no device token', { p_device_order_token: null }],
  ])('refuses the change without proofs: %s', async (_name, change) => {
    const { data, error } = await setMinutes(30, 'owner', change)
    expect(data).toBeNull()
    expect(error.message).toContain('KIOSK_WAIT_SETTINGS_PROOF_REQUIRED')
    expect(sql(`select kiosk_order_wait_minutes from stores where id = '${seed.storeId}'`)).toEqual([['15']])
  })
})
