// The order queue's procedures: the snapshot of open orders with lines and
// payments, status changes that leave unknown and closed orders alone,
// display channels for owners and managers only, pager numbers and staff
// call acknowledgements, each for the device's own store.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device

async function operatorOf(staff) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: staff.id, p_pin: staff.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  return { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: staff.id }
}

let cashier
beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  cashier = await operatorOf(seed.cashier)
})

const newOrder = (fields) => {
  const columns = { store_id: seed.storeId, order_number: `T-${Math.floor(Math.random() * 1e6)}`, channel: 'kiosk', ...fields }
  const names = Object.keys(columns)
  return sql(`insert into orders (${names.join(', ')}) values (${names.map((n) => `'${columns[n]}'`).join(', ')}) returning id, order_number`)[0]
}

describe('queue snapshot and status changes', () => {
  it('answers the open orders with their lines and payments, and moves one through its statuses', async () => {
    const [id, number] = newOrder({ status: 'pending' })
    const snapshot = await db.rpc('pos_order_queue_snapshot', { p_store_id: seed.storeId, ...cashier })
    expect(snapshot.error).toBeNull()
    const ids = snapshot.data.map((row) => row.id)
    expect(ids).toContain(id)
    const app = snapshot.data.find((row) => row.order_number === 'A-001')
    expect(app.order_items[0]).toMatchObject({ menu_name: '카페라떼', quantity: 2 })
    expect(app.payments[0]).toMatchObject({ method: 'card', amount: 9000 })
    expect(app).not.toHaveProperty('device_row_id')

    const accepted = await db.rpc('pos_update_order_status', {
      p_store_id: seed.storeId, p_order_number: number, p_status: 'accepted', p_estimated_time: 10, ...cashier })
    expect(accepted.data).toEqual({ success: true, order_id: id })
    const done = await db.rpc('pos_update_order_status', {
      p_store_id: seed.storeId, p_order_number: number, p_order_id: id, p_status: 'completed', p_estimated_time: 0, ...cashier })
    expect(done.data.success).toBe(true)
    expect(sql(`select status, estimated_time from orders where id = '${id}'`)[0]).toEqual(['completed', '0'])
    const after = await db.rpc('pos_order_queue_snapshot', { p_store_id: seed.storeId, ...cashier })
    expect(after.data.map((row) => row.id)).not.toContain(id)
  })

  it.each([
    ['an unknown order', { p_order_number: 'NOPE-1' }, 'ORDER_NOT_FOUND'],
    ['another store\'s order', { p_order_id: null }, 'ORDER_NOT_FOUND'],
    ['an unknown status', { p_status: 'eaten' }, 'INVALID_STATUS'],
  ])('%s changes nothing', async (_, fields, error) => {
    const other = otherStore()
    const [otherId, otherNumber] = newOrder({ store_id: other.id, status: 'pending' })
    const request = { p_store_id: seed.storeId, p_order_number: otherNumber, p_status: 'ready', ...cashier, ...fields }
    const { data } = await db.rpc('pos_update_order_status', request)
    expect(data).toMatchObject({ success: false, error })
    expect(sql(`select status from orders where id = '${otherId}'`)[0][0]).toBe('pending')
  })

  it('leaves a cancelled order cancelled, and refuses without an operator session', async () => {
    const [id, number] = newOrder({ status: 'cancelled' })
    const { data } = await db.rpc('pos_update_order_status', { p_store_id: seed.storeId, p_order_number: number, p_status: 'ready', ...cashier })
    expect(data).toMatchObject({ success: false, error: 'ORDER_ALREADY_CLOSED' })
    expect(sql(`select status from orders where id = '${id}'`)[0][0]).toBe('cancelled')
    const refused = await db.rpc('pos_order_queue_snapshot', { p_store_id: seed.storeId, ...cashier, p_operator_token: 'forged' })
    expect(refused.error?.message).toMatch(/INVALID_OPERATOR_SESSION/)
  })
})

describe('store settings of the queue', () => {
  it('lets a manager choose the channels and refuses a cashier', async () => {
    const manager = await operatorOf(seed.manager)
    const refused = await db.rpc('pos_set_queue_channels', { p_store_id: seed.storeId, p_channels: ['app'], ...cashier })
    expect(refused.data).toEqual({ success: false, error: 'QUEUE_SETTINGS_MANAGER_REQUIRED' })
    const set = await db.rpc('pos_set_queue_channels', { p_store_id: seed.storeId, p_channels: ['table', 'app', 'bogus', 'app'], ...manager })
    expect(set.data).toEqual({ success: true, pos_queue_channels: ['app', 'table'] })
    await db.rpc('pos_set_queue_channels', { p_store_id: seed.storeId, p_channels: ['app', 'kiosk', 'pos', 'table'], ...manager })
  })

  it('keeps a pager number as the table number of a counter or kiosk order only', async () => {
    const [kiosk] = newOrder({ status: 'pending', channel: 'kiosk' })
    const [app] = newOrder({ status: 'pending', channel: 'app' })
    const saved = await db.rpc('terminal_set_pager_number', { p_store_id: seed.storeId, p_order_id: kiosk, p_pager_number: 7, ...cashier })
    expect(saved.data).toEqual({ success: true, pager_number: 7, table_number: '7' })
    for (const [order, number] of [[app, 7], [kiosk, 0], [kiosk, 10000]]) {
      const { data } = await db.rpc('terminal_set_pager_number', { p_store_id: seed.storeId, p_order_id: order, p_pager_number: number, ...cashier })
      expect(data.success).toBe(false)
    }
  })

  it('looks up the customer of an app order and reads its payment and snapshot', async () => {
    const order = '5b1c0de0-0000-4000-8000-0000000000d1'
    const customer = await db.rpc('pos_secure_lookup_order_customer', { p_order_id: order, p_store_id: seed.storeId, ...cashier })
    expect(customer.data).toEqual({ found: true, name: '정하늘', phone: '010-0000-1111' })
    const payment = await db.rpc('pos_read_order_payment', { p_order_id: order, p_store_id: seed.storeId, ...cashier })
    expect(payment.data).toMatchObject({ method: 'card', amount: 9000, status: 'approved' })
    const snapshot = await db.rpc('pos_get_order_receipt_snapshot', { p_order_id: order, p_store_id: seed.storeId, ...cashier })
    expect(snapshot.error).toBeNull()
  })
})

describe('staff call acknowledgement', () => {
  it('acknowledges a call of the device\'s store once and never one of another store', async () => {
    const [[call]] = [sql(`insert into staff_calls (store_id) values ('${seed.storeId}') returning id`)[0]]
    const other = otherStore()
    const [[foreign]] = [sql(`insert into staff_calls (store_id) values ('${other.id}') returning id`)[0]]
    const ack = (id) => db.rpc('device_acknowledge_staff_call', {
      p_call_id: id, p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos' })
    expect((await ack(call)).data).toEqual({ success: true })
    expect((await ack(call)).data).toEqual({ success: true, already_acknowledged: true })
    expect((await ack(foreign)).data).toEqual({ success: false, error: 'STAFF_CALL_NOT_FOUND' })
    expect(sql(`select status from staff_calls where id = '${foreign}'`)[0][0]).toBe('pending')
    const forged = await db.rpc('device_acknowledge_staff_call', { p_call_id: call, p_store_id: seed.storeId, p_device_order_token: 'x' })
    expect(forged.error).not.toBeNull()
  })
})
