// Renewing a pairing by device id, which everyone who used the POS knows: only
// a pairing whose token ran out, no staff names to the unpaired caller, wrong
// PINs counted against the device id and the address (never locking the member
// at the counter, and counted one by one however many arrive at once), revoked
// ids retired. A live device's token is extended while it is used, and wrong
// PINs at a counter lock the member on that device only. Also the bounds of
// device ids and the client address the pairing limits count.
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
})

afterEach(() => {
  sql(`delete from pos_private.pairing_failures where key like 'renewal-%'`)
})

const hint = (deviceId) =>
  db.rpc('get_legacy_terminal_upgrade_hint', { p_device_id: deviceId, p_device_type: 'pos', p_expected_store_id: null })
const renew = (deviceId, staff, pin = staff.pin) =>
  db.rpc('upgrade_legacy_terminal_with_staff_pin', {
    p_device_id: deviceId, p_device_type: 'pos', p_staff_id: staff.id, p_pin: pin, p_expected_store_id: null,
  })
const staffList = (dev, token = dev.token) =>
  db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: token, p_device_id: dev.deviceId })
const login = (dev, staff, pin = staff.pin) =>
  db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: staff.id, p_pin: pin, p_client_channel: 'pos',
    p_device_id: dev.deviceId, p_device_order_token: dev.token,
  })

// A POS of the seed's store whose device id is bound; `expired` lets its token run out.
async function counter({ expired = false } = {}) {
  const dev = await pairedDevice(db)
  expect((await staffList(dev)).error).toBeNull()
  if (expired) sql(`update store_devices set order_token_expires_at = now() - interval '1 minute' where device_id = '${dev.deviceId}'`)
  return dev
}

describe('renewing a pairing by device id', () => {
  it('never takes a live device from its counter', async () => {
    const live = await counter()
    expect((await hint(live.deviceId)).data).toEqual({ success: true, eligible: false })
    expect((await renew(live.deviceId, seed.manager)).data).toEqual({ success: false, error: 'NOT_ELIGIBLE' })
    expect((await staffList(live)).error).toBeNull()
  })

  it('names the owners and managers by role only', async () => {
    const dev = await counter({ expired: true })
    const { data } = await hint(dev.deviceId)
    expect(data).toMatchObject({ success: true, eligible: true, store_id: seed.storeId })
    expect(data.staff).toEqual([
      { id: seed.owner.id, role: 'owner', name: '점주' },
      { id: seed.manager.id, role: 'manager', name: '매니저' },
    ])
  })

  it('counts wrong PINs against the device id, and leaves the member free at the counter', async () => {
    const dev = await counter({ expired: true })
    for (let i = 0; i < 5; i += 1) expect((await renew(dev.deviceId, seed.owner, '0000')).data).toEqual({ success: false, error: 'INVALID_PIN' })
    const limited = (await renew(dev.deviceId, seed.owner)).data
    expect(limited).toMatchObject({ success: false, error: 'RATE_LIMIT' })
    expect(limited.retry_after_seconds).toBeGreaterThan(500)
    // The owner is not locked at the counter of another device.
    const other = await counter()
    expect((await login(other, seed.owner)).data).toMatchObject({ success: true })
    expect(sql(`select failed_pin_attempts, locked_until is null from staff where id = '${seed.owner.id}'`)).toEqual([['0', 't']])
  })

  it('counts wrong PINs sent at the same moment one by one', async () => {
    const dev = await counter({ expired: true })
    const callers = await Promise.all(Array.from({ length: 12 }, () => signedInClient()))
    const answers = await Promise.all(callers.map(({ client }) => client.rpc('upgrade_legacy_terminal_with_staff_pin', {
      p_device_id: dev.deviceId, p_device_type: 'pos', p_staff_id: seed.owner.id, p_pin: '0000', p_expected_store_id: null,
    })))
    const errors = answers.map(({ data, error }) => data?.error ?? error?.message)
    expect(errors.filter((e) => e === 'INVALID_PIN')).toHaveLength(5)
    expect(errors.filter((e) => e === 'RATE_LIMIT')).toHaveLength(7)
  })

  it('retires the id of a revoked device', async () => {
    const dev = await counter()
    sql(`update store_devices set revoked_at = now(), order_token_expires_at = now() - interval '1 minute' where device_id = '${dev.deviceId}'`)
    expect((await hint(dev.deviceId)).data).toEqual({ success: true, eligible: false })
    // Paired again with a code under the same id, its token running out later: still not renewed by id.
    const again = await pairedDevice(db, seed.pairingCode, { bindSession: false })
    const { error } = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: again.token, p_device_id: dev.deviceId })
    expect(error).toBeNull()
    sql(`update store_devices set order_token_expires_at = now() - interval '1 minute' where device_id = '${dev.deviceId}'`)
    expect((await hint(dev.deviceId)).data).toEqual({ success: true, eligible: false })
    expect((await renew(dev.deviceId, seed.manager)).data).toEqual({ success: false, error: 'NOT_ELIGIBLE' })
  })
})

describe('a live device', () => {
  it.each([
    ['a call', staffList],
    ['a read-only procedure', (dev) => db.rpc('terminal_list_active_discount_groups', { p_store_id: seed.storeId, p_device_order_token: dev.token, p_device_id: dev.deviceId })],
  ])('has its token extended by %s while it is in use, so that it never becomes renewable by id', async (_, use) => {
    const dev = await counter()
    // Paired 80 days ago and used every day since.
    sql(`update store_devices set order_token_expires_at = now() + interval '10 days' where device_id = '${dev.deviceId}'`)
    expect((await use(dev)).error).toBeNull()
    const daysLeft = () => Number(sql(`select round(extract(epoch from order_token_expires_at - now()) / 86400)
                                       from store_devices where device_id = '${dev.deviceId}'`)[0][0])
    expect(daysLeft()).toBe(90)
    sql(`update store_devices set order_token_expires_at = now() - interval '1 second' where device_id = '${dev.deviceId}'`)
    expect((await staffList(dev)).error.message).toBe('VALID_PAIRED_DEVICE_REQUIRED')
    expect(daysLeft()).toBe(0)
  })

  it('locks a member after five wrong PINs only on the device that sent them', async () => {
    const [guessing, other] = [await counter(), await counter()]
    try {
      for (let i = 0; i < 4; i += 1) expect((await login(guessing, seed.owner, '0000')).data).toEqual({ success: false, error: 'INVALID_PIN' })
      const locked = (await login(guessing, seed.owner, '0000')).data
      expect(locked).toMatchObject({ success: false, error: 'Too many failed PIN attempts' })
      expect(Date.parse(locked.locked_until)).toBeGreaterThan(Date.now())
      expect((await login(guessing, seed.owner)).data).toMatchObject({ success: false, error: 'Too many failed PIN attempts' })
      // The staff at every other counter log in as before.
      expect((await login(other, seed.owner)).data).toMatchObject({ success: true })
    } finally {
      sql(`update staff set locked_until = null, failed_pin_attempts = 0 where id = '${seed.owner.id}'`)
    }
  })
})

describe('device ids and client addresses', () => {
  it('binds no device id longer than 128 characters', async () => {
    const dev = await pairedDevice(db, seed.pairingCode, { bindSession: false })
    const long = 'd'.repeat(8000)
    const refused = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: dev.token, p_device_id: long })
    expect(refused.error.code).toBe('42501')
    expect(sql(`select count(*) from store_devices where char_length(device_id) > 128`)).toEqual([['0']])
    const atBound = 'd'.repeat(128)
    expect((await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: dev.token, p_device_id: atBound })).error).toBeNull()
  })

  it.each([
    ['203.0.113.7', '203.0.113.7'],
    // What the client wrote comes first; the gateway appends the address it saw.
    ['1.2.3.4, 198.51.100.20', '198.51.100.20'],
    ['spoofed,  10.0.0.1 ,192.0.2.33', '192.0.2.33'],
    ['', null],
  ])('counts pairing failures of X-Forwarded-For "%s" against %s', (header, address) => {
    const headers = JSON.stringify({ 'x-forwarded-for': header })
    const [[seen]] = sql(`select coalesce(pos_private.request_client_address(), '<none>')
                          from (select set_config('request.headers', '${headers}', false)) s`)
    expect(seen).toBe(address ?? '<none>')
  })
})
