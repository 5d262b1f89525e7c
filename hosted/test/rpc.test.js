// Remote procedures through the client library: the catalogue check, pairing,
// the staff list and operator sessions, device reports, and the device and
// operator proofs they rest on.
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { httpsRequest } from './attackers.js'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
})

const login = (client, dev, staff, pin = staff.pin) =>
  client.rpc('create_device_operator_session', {
    p_store_id: seed.storeId,
    p_staff_id: staff.id,
    p_pin: pin,
    p_client_channel: 'pos',
    p_device_id: dev.deviceId,
    p_device_order_token: dev.token,
  })

describe('procedure lookup', () => {
  it('answers PGRST202 with status 404 for a procedure the database does not have', async () => {
    const { error, status } = await db.rpc('pos_report_pos_lan_address_v9', { p_store_id: seed.storeId })
    expect([status, error.code]).toEqual([404, 'PGRST202'])
  })

  it('answers PGRST202 when an argument name is unknown, before anything runs', async () => {
    const { error } = await db.rpc('verify_device_token', { p_token: seed.pairingCode, p_extra: "'; drop table stores; --" })
    expect(error.code).toBe('PGRST202')
    expect(sql('select count(*) from stores')[0][0]).not.toBe('0')
  })

  it('refuses procedures to a caller without a session', async () => {
    const res = await fetch(`${db.rest.url}/rpc/verify_device_token`, {
      method: 'POST',
      headers: { apikey: db.supabaseKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ p_token: seed.pairingCode }),
    })
    expect(res.status).toBe(401)
  })
})

describe('pairing', () => {
  it('pairs with the code in any case and issues a 64-digit order token with a future expiry', async () => {
    const { data } = await db.rpc('verify_device_token', { p_token: ' mir-7q4k2p ' })
    expect(data).toMatchObject({ success: true, device_type: 'pos', store_id: seed.storeId, store_name: seed.storeName })
    expect(data.device_order_token).toMatch(/^[0-9a-f]{64}$/)
    expect(Date.parse(data.device_order_token_expires_at)).toBeGreaterThan(Date.now())
    expect(sql(`select count(*) from store_devices where order_token_hash = '${data.device_order_token}'`)[0][0]).toBe('0')
  })

  it('refuses an unknown code as a business answer', async () => {
    const { data, error } = await db.rpc('verify_device_token', { p_token: 'MIR-000000' })
    expect(error).toBeNull()
    expect(data.success).toBe(false)
    expect(data.error).toMatch(/연결코드/)
  })
})

describe('pairing limits', () => {
  afterEach(() => sql('delete from pos_private.pairing_failures'))
  const tryCode = async (client, code) => (await client.rpc('verify_device_token', { p_token: code })).data

  it('stops a session after ten wrong codes, the right one included, and says for how long', async () => {
    const { client } = await signedInClient()
    for (let i = 0; i < 10; i += 1) expect((await tryCode(client, `MIR-WRONG${i}`)).success).toBe(false)
    const refused = await tryCode(client, seed.pairingCode)
    expect(refused).toMatchObject({ success: false, code: 'PAIRING_ATTEMPTS_EXCEEDED', error: expect.stringContaining('10분 후') })
    expect(refused.retry_after_seconds).toBeGreaterThan(500)
    const { client: another } = await signedInClient()
    expect((await tryCode(another, seed.pairingCode)).success).toBe(true)
  })

  it('stops an address after thirty wrong codes from any number of sessions, whatever address they claim', async () => {
    for (let s = 0; s < 3; s += 1) {
      const { session } = await signedInClient()
      for (let i = 0; i < 10; i += 1) {
        await httpsRequest({ method: 'POST', path: '/rest/v1/rpc/verify_device_token', body: JSON.stringify({ p_token: `MIR-WRONG${i}` }),
          headers: { Authorization: `Bearer ${session.access_token}`, 'X-Forwarded-For': `10.0.${s}.${i}` } })
      }
    }
    const { client } = await signedInClient()
    expect(await tryCode(client, seed.pairingCode)).toMatchObject({ success: false, code: 'PAIRING_ATTEMPTS_EXCEEDED' })
  })

  it('lets an issued code pair five devices within a week, and no device once expired', async () => {
    const hash = "pos_private.digest_hex('MIR-ISSUE1')"
    sql(`insert into device_pairing_codes (code_hash, store_id) values (${hash}, '${seed.storeId}')`)
    expect(sql(`select round(extract(epoch from expires_at - now()) / 86400), max_uses from device_pairing_codes where code_hash = ${hash}`))
      .toEqual([['7', '5']])
    const uses = []
    for (let i = 0; i < 6; i += 1) uses.push((await tryCode(db, 'MIR-ISSUE1')).success)
    expect(uses).toEqual([true, true, true, true, true, false])
    sql(`update device_pairing_codes set use_count = 0, expires_at = now() - interval '1 second' where code_hash = ${hash}`)
    expect((await tryCode(db, 'MIR-ISSUE1')).success).toBe(false)
    expect(sql(`select expires_at is null, max_uses from device_pairing_codes where code_hash = pos_private.digest_hex('${seed.pairingCode}')`))
      .toEqual([['t', '100000']])
  })
})

describe('device proof', () => {
  it('lists the active staff of the store for a paired device', async () => {
    const { data, error } = await db.rpc('get_store_staff_list', {
      p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos',
    })
    expect(error).toBeNull()
    expect(data.map((s) => [s.id, s.role, s.is_active])).toEqual([
      [seed.owner.id, 'owner', true], [seed.manager.id, 'manager', true], [seed.cashier.id, 'cashier', true],
    ])
  })

  it.each([
    ['a made-up token', () => ({ token: 'a'.repeat(64) }), {}, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['no token', () => ({ token: null }), {}, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['another store than the token', () => ({ token: device.token, storeId: '5b1c0de0-0000-4000-8000-0000000000f2' }),
      { storeId: '5b1c0de0-0000-4000-8000-0000000000f2' }, 'STORE_CONTEXT_MISMATCH'],
    ['a forged store header', () => ({ token: device.token }), { storeId: '5b1c0de0-0000-4000-8000-0000000000f2' },
      'STORE_CONTEXT_MISMATCH'],
  ])('refuses %s with 42501', async (_, args, clientOptions, word) => {
    const { client } = await signedInClient(clientOptions)
    const { token, storeId = seed.storeId } = args()
    const { data, error } = await client.rpc('get_store_staff_list', {
      p_store_id: storeId, p_device_order_token: token, p_device_id: device.deviceId, p_device_type: 'pos',
    })
    expect(data).toBeNull()
    expect(error.code).toBe('42501')
    expect(`${error.message} ${error.details}`).toContain(word)
  })

  it('refuses an expired token and one bound to another device', async () => {
    const expiring = await pairedDevice(db)
    sql(`update store_devices set order_token_expires_at = now() - interval '1 second'
         where order_token_hash = encode(extensions.digest('${expiring.token}', 'sha256'), 'hex')`)
    const expired = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: expiring.token, p_device_id: expiring.deviceId })
    expect(expired.error.message).toBe('VALID_PAIRED_DEVICE_REQUIRED')

    const first = await login(db, device, seed.cashier)
    expect(first.data.success).toBe(true)
    const elsewhere = await login(db, { ...device, deviceId: crypto.randomUUID() }, seed.cashier)
    expect(elsewhere.error.message).toBe('VALID_PAIRED_DEVICE_REQUIRED')
  })
})

describe('operator sessions', () => {
  it('opens a session on the right PIN with the member and a future expiry', async () => {
    const { data } = await login(db, device, seed.manager)
    expect(data).toMatchObject({ success: true, staff: { id: seed.manager.id, store_id: seed.storeId, role: 'manager', permissions: [] } })
    expect(data.operator_token).toMatch(/^[0-9a-f]{64}$/)
    expect(Date.parse(data.expires_at)).toBeGreaterThan(Date.now())
  })

  it('locks a member after five wrong PINs and keeps the PINs hashed', async () => {
    const answers = []
    for (let i = 0; i < 5; i += 1) answers.push((await login(db, device, seed.owner, '0000')).data)
    expect(answers.slice(0, 4).map((a) => a.error)).toEqual(Array(4).fill('INVALID_PIN'))
    expect(answers[4]).toMatchObject({ success: false, error: 'Too many failed PIN attempts' })
    expect(Date.parse(answers[4].locked_until)).toBeGreaterThan(Date.now())
    const locked = await login(db, device, seed.owner)
    expect(locked.data.error).toBe('Too many failed PIN attempts')
    sql(`delete from pos_private.staff_pin_failures where staff_id = '${seed.owner.id}'`)
    const hashes = sql('select pin_hash from staff').map((r) => r[0])
    expect(hashes.every((h) => h.startsWith('$2a$') && !['1357', '2468', '1234'].some((pin) => h.includes(pin)))).toBe(true)
  })

  it('refuses an inactive member', async () => {
    sql(`update staff set is_active = false where id = '${seed.cashier.id}'`)
    try {
      const { data } = await login(db, device, seed.cashier)
      expect(data).toEqual({ success: false, error: 'Staff account is inactive' })
    } finally {
      sql(`update staff set is_active = true where id = '${seed.cashier.id}'`)
    }
  })

  it('revokes a session once, with its own device id only', async () => {
    const { data } = await login(db, device, seed.cashier)
    const other = await db.rpc('revoke_store_operator_session', { p_operator_token: data.operator_token, p_device_id: crypto.randomUUID() })
    expect(other.data).toEqual({ success: false })
    const first = await db.rpc('revoke_store_operator_session', { p_operator_token: data.operator_token, p_device_id: device.deviceId })
    expect(first.data).toEqual({ success: true })
    const again = await db.rpc('revoke_store_operator_session', { p_operator_token: data.operator_token, p_device_id: device.deviceId })
    expect(again.data).toEqual({ success: false })
  })
})

describe('pairing recovery by PIN', () => {
  it('offers the owners and managers of the store a device whose token ran out was paired with, and renews its token', async () => {
    const fresh = await pairedDevice(db)
    await login(db, fresh, seed.cashier)  // binds the device id to the pairing
    sql(`update store_devices set order_token_expires_at = now() - interval '1 minute' where device_id = '${fresh.deviceId}'`)
    const hint = await db.rpc('get_legacy_terminal_upgrade_hint', {
      p_device_id: fresh.deviceId, p_device_type: 'pos', p_expected_store_id: seed.storeId,
    })
    expect(hint.data).toMatchObject({ success: true, eligible: true, store_id: seed.storeId, store_name: seed.storeName })
    expect(hint.data.staff.map((s) => s.role)).toEqual(['owner', 'manager'])

    const byCashier = await db.rpc('upgrade_legacy_terminal_with_staff_pin', {
      p_device_id: fresh.deviceId, p_device_type: 'pos', p_staff_id: seed.cashier.id, p_pin: seed.cashier.pin, p_expected_store_id: seed.storeId,
    })
    expect(byCashier.data).toEqual({ success: false, error: 'OWNER_OR_MANAGER_REQUIRED' })

    const renewed = await db.rpc('upgrade_legacy_terminal_with_staff_pin', {
      p_device_id: fresh.deviceId, p_device_type: 'pos', p_staff_id: seed.manager.id, p_pin: seed.manager.pin, p_expected_store_id: seed.storeId,
    })
    expect(renewed.data).toMatchObject({ success: true, store_id: seed.storeId, device_type: 'pos', store_name: seed.storeName })
    const oldToken = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: fresh.token, p_device_id: fresh.deviceId })
    expect(oldToken.error.code).toBe('42501')
    const newToken = await db.rpc('get_store_staff_list', { p_store_id: seed.storeId, p_device_order_token: renewed.data.device_order_token, p_device_id: fresh.deviceId })
    expect(newToken.error).toBeNull()
  })

  it('answers not eligible for a device id never paired', async () => {
    const { data } = await db.rpc('get_legacy_terminal_upgrade_hint', {
      p_device_id: crypto.randomUUID(), p_device_type: 'pos', p_expected_store_id: null,
    })
    expect(data).toEqual({ success: true, eligible: false })
  })
})

describe('device reports', () => {
  const row = () => sql(`select app_version, lan_address, system_report->>'os' from store_devices
                         where device_id = '${device.deviceId}'`)[0]

  it('stores the version, the system report and the LAN address of the device', async () => {
    const version = await db.rpc('terminal_report_device_version', {
      p_device_id: device.deviceId, p_store_id: seed.storeId, p_device_type: 'pos', p_app_version: '0.2.260',
      p_device_order_token: device.token, p_store_name: seed.storeName,
    })
    const system = await db.rpc('terminal_report_device_system', {
      p_device_id: device.deviceId, p_store_id: seed.storeId, p_device_type: 'pos', p_device_order_token: device.token,
      p_app_version: '0.2.260', p_system: { os: 'Linux', cpu: { cores: 4 } },
    })
    const lan = await db.rpc('pos_report_pos_lan_address', {
      p_store_id: seed.storeId, p_address: ' 192.168.0.23 ', p_device_order_token: device.token, p_device_id: device.deviceId,
    })
    expect([version.data, system.data, lan.data]).toEqual(Array(3).fill({ success: true }))
    expect(row()).toEqual(['0.2.260', '192.168.0.23', 'Linux'])
  })

  it.each([
    ['a network instead of an address', '192.168.0.0/24'],
    ['a host name', 'pos.local'],
  ])('refuses %s as LAN address', async (_, address) => {
    const { data } = await db.rpc('pos_report_pos_lan_address', {
      p_store_id: seed.storeId, p_address: address, p_device_order_token: device.token, p_device_id: device.deviceId,
    })
    expect(data).toEqual({ success: false, error: 'INVALID_LAN_ADDRESS' })
  })
})
