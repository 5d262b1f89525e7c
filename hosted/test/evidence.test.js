// Payment evidence reports: the device proof, the field rules of each event,
// storing each event once, and the table kept from every session.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

const OTHER_STORE = '5b1c0de0-0000-4000-8000-0000000000f2'

let db
let device

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
})

const event = (fields = {}) => ({
  event_id: crypto.randomUUID(),
  attempt_id: crypto.randomUUID(),
  store_id: seed.storeId,
  channel: 'pos',
  method: 'credit',
  state: 'approved',
  amount: 4500,
  occurred_at: '2025-03-14T01:02:03.456Z',
  approval_no: '30012345',
  transaction_id: 'T250314000001',
  transaction_date: '250314100203',
  client_order_id: crypto.randomUUID(),
  ...fields,
})

const report = (events, { client = db, token = device.token, deviceId = device.deviceId, storeId = seed.storeId, channel = 'pos' } = {}) =>
  client.rpc('report_terminal_checkout_events', {
    p_store_id: storeId, p_channel: channel, p_device_order_token: token, p_device_id: deviceId, p_events: events,
  })

const storedRow = (id) =>
  sql(`select store_id, state, amount, approval_no, client_order_id is not null
       from terminal_checkout_events where event_id = '${id}'`)

describe('evidence reports', () => {
  it('stores valid events of the store and answers their ids as accepted', async () => {
    const first = event()
    const second = event({ state: 'timeout', approval_no: undefined, transaction_id: undefined, transaction_date: undefined, client_order_id: undefined })
    const { data, error } = await report([first, second])
    expect(error).toBeNull()
    expect(data).toEqual({ success: true, accepted: [first.event_id, second.event_id] })
    expect(storedRow(first.event_id)).toEqual([[seed.storeId, 'approved', '4500', '30012345', 't']])
    expect(storedRow(second.event_id)).toEqual([[seed.storeId, 'timeout', '4500', '', 'f']])
  })

  it('answers a replay as accepted without storing anything new, and keeps the first of an id used twice', async () => {
    const original = event()
    await report([original])
    const count = () => sql(`select count(*) from terminal_checkout_events where event_id = '${original.event_id}'`)[0][0]

    const replay = await report([original, original])
    expect(replay.data).toEqual({ success: true, accepted: [original.event_id] })
    expect(count()).toBe('1')

    const forged = { ...original, amount: 1, state: 'detached_result_auto_cancelled' }
    expect((await report([forged])).data).toEqual({ success: true, accepted: [] })
    expect(storedRow(original.event_id)).toEqual([[seed.storeId, 'approved', '4500', '30012345', 't']])
  })

  it.each([
    ['an event id that is not a UUID', { event_id: 'not-a-uuid' }],
    ['a channel other than the device', { channel: 'kiosk' }],
    ['an empty method', { method: '' }],
    ['a method of 33 characters', { method: 'm'.repeat(33) }],
    ['a state of 129 characters', { state: 's'.repeat(129) }],
    ['a negative amount', { amount: -1 }],
    ['a fractional amount', { amount: 10.5 }],
    ['an amount above 2,147,483,647', { amount: 2147483648 }],
    ['an amount as text', { amount: '4500' }],
    ['a time without Z', { occurred_at: '2025-03-14T01:02:03.456' }],
    ['a day that does not exist', { occurred_at: '2025-02-30T01:02:03Z' }],
    ['a time with a zone offset', { occurred_at: '2025-03-14T10:02:03.456+09:00' }],
    ['an approval number of 65 characters', { approval_no: '9'.repeat(65) }],
    ['a transaction date of 33 characters', { transaction_date: '2'.repeat(33) }],
    ['a client order id that is not a UUID', { client_order_id: 'order-1' }],
    ['an approval number that is null', { approval_no: null }],
    ['an event of another store', { store_id: OTHER_STORE }],
  ])('refuses %s and still accepts the valid events beside it', async (_, change) => {
    const bad = event(change)
    const good = event({ occurred_at: '2025-03-14T01:02:03Z' })
    const { data } = await report([bad, good, 'not an event'])
    expect(data).toEqual({ success: true, accepted: [good.event_id] })
    expect(sql(`select count(*) from terminal_checkout_events where event_id::text = '${String(bad.event_id).toLowerCase()}'`)[0][0]).toBe('0')
  })

  it('refuses a batch that is not a list or holds more than 50 events, storing none of it', async () => {
    const batch = Array.from({ length: 51 }, () => event())
    expect((await report(batch)).data).toEqual({ success: false, error: 'EVIDENCE_BATCH_TOO_LARGE' })
    expect((await report({ events: [] })).data).toEqual({ success: false, error: 'INVALID_EVIDENCE_BATCH' })
    expect(storedRow(batch[0].event_id)).toEqual([])
  })

  it.each([
    ['without a device token', { token: null }, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['with a made-up token', { token: 'b'.repeat(64) }, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['for another store than the token', { storeId: OTHER_STORE }, 'STORE_CONTEXT_MISMATCH'],
    ['as a kiosk with the token of a POS', { channel: 'kiosk' }, 'VALID_PAIRED_DEVICE_REQUIRED'],
  ])('refuses a report %s with 42501 before looking at the events', async (_, options, word) => {
    const { client } = await signedInClient({ storeId: options.storeId ?? seed.storeId })
    const sent = event({ store_id: options.storeId ?? seed.storeId, channel: options.channel ?? 'pos' })
    const { data, error } = await report([sent], { client, ...options })
    expect(data).toBeNull()
    expect(error.code).toBe('42501')
    expect(`${error.message} ${error.details}`).toContain(word)
    expect(storedRow(sent.event_id)).toEqual([])
  })

  it('keeps the events from every session', async () => {
    const { data, error } = await db.from('terminal_checkout_events').select('event_id')
    expect(data).toBeNull()
    expect(error.code).toBe('42501')
  })
})
