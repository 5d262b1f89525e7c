// What a dishonest cashier of one shop could try with the shop's own paired
// device and PIN: void a made sale without the refund right, move an order
// back, and the like. Each case is refused, bounded or counted right.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
const staff = {}

async function operatorOf(member) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  return { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: member.id }
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  staff.cashier = await operatorOf(seed.cashier)
  staff.manager = await operatorOf(seed.manager)
})

const newOrder = (status, total = 6000) =>
  sql(`insert into orders (store_id, order_number, status, total, channel)
       values ('${seed.storeId}', 'I-${Math.floor(Math.random() * 1e8)}', '${status}', ${total}, 'pos') returning id`)[0][0]
const statusOf = (id) => sql(`select status from orders where id = '${id}'`)[0][0]

async function errorBody(result) {
  return result.error ? await result.error.context.json() : result.data
}

describe('voiding and moving back a made sale', () => {
  const reversal = (proofs, orderId, phase, extra = {}) => db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'cancel', reason: '운영문제', reasonCode: 'operational_issue', reasonDetail: '', staffId: proofs.p_staff_id,
      processedBy: '', phase, operationId: extra.operationId ?? crypto.randomUUID(), requestFingerprint: 'fp-cancel',
      deviceOrderToken: proofs.p_device_order_token, operatorToken: proofs.p_operator_token, deviceId: proofs.p_device_id,
      deviceType: 'pos', originPlan: [], originEffects: [], ...extra,
    },
  })

  it.each([
    ['a completed sale', 'completed', 'FORBIDDEN'],
    ['a ready order', 'ready', 'FORBIDDEN'],
    ['an order being made', 'preparing', null],
    ['an order not yet accepted', 'pending', null],
  ])('a cashier without the refund right cancelling %s', async (_, status, refusal) => {
    const id = newOrder(status)
    const result = await reversal(staff.cashier, id, 'prepare')
    if (refusal) expect(await errorBody(result)).toMatchObject({ success: false, error: refusal })
    else expect(result.data).toMatchObject({ success: true, prepared: true })
  })

  it('counts a manager\'s cancel of a completed sale as a refund', async () => {
    const id = newOrder('completed')
    const operationId = crypto.randomUUID()
    expect((await reversal(staff.manager, id, 'prepare', { operationId })).data).toMatchObject({ success: true, prepared: true })
    expect((await reversal(staff.manager, id, 'finalize', { operationId })).data).toMatchObject({ success: true, refund_amount: 6000 })
    expect(sql(`select status, refund_status from orders where id = '${id}'`)).toEqual([['refunded', 'full']])
  })

  it.each([
    ['completed', 'accepted', 'ORDER_STATUS_NOT_FORWARD', 'completed'],
    ['ready', 'preparing', 'ORDER_STATUS_NOT_FORWARD', 'ready'],
    ['ready', 'accepted', 'ORDER_STATUS_NOT_FORWARD', 'ready'],
    ['accepted', 'ready', null, 'ready'],
    ['accepted', 'accepted', null, 'accepted'],
    ['completed', 'completed', null, 'completed'],
  ])('a %s order asked to become %s', async (from, to, refusal, after) => {
    const id = newOrder(from)
    const { data } = await db.rpc('pos_update_order_status', {
      p_store_id: seed.storeId, p_order_number: null, p_order_id: id, p_status: to, ...staff.cashier })
    expect(data).toMatchObject(refusal ? { success: false, error: refusal } : { success: true, order_id: id })
    expect(statusOf(id)).toBe(after)
  })
})
