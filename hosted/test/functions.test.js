// The edge functions through the client library: the device and operator
// proofs they require, and the answers their callers read.
import { beforeAll, describe, expect, it } from 'vitest'
import { newClient, otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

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

const newOrder = (status = 'pending', total = 6000) =>
  sql(`insert into orders (store_id, order_number, status, total) values ('${seed.storeId}', 'F-${Math.floor(Math.random() * 1e6)}', '${status}', ${total}) returning id`)[0][0]

async function errorBody(result) {
  return result.error?.context ? result.error.context.json() : result.data
}

describe('access', () => {
  it('answers 404 for a function that does not exist', async () => {
    const { error } = await db.functions.invoke('no-such-function', { body: {} })
    expect(error.context.status).toBe(404)
  })

  it('refuses a caller without a session', async () => {
    const { error } = await newClient().functions.invoke('notify-order-ready', { body: {} })
    expect(error.context.status).toBe(401)
  })
})

describe('notify-order-ready', () => {
  const notify = (orderId, overrides = {}) => db.functions.invoke('notify-order-ready', {
    body: {
      order_id: orderId, store_id: seed.storeId, device_type: 'pos', device_order_token: device.token,
      operator_token: operator, device_id: device.deviceId, staff_id: seed.manager.id, ...overrides,
    },
  })

  it('notifies a ready order once, then answers ALREADY_PROCESSED', async () => {
    const id = newOrder('ready')
    expect((await notify(id)).data).toEqual({ ok: true })
    expect((await notify(id)).data).toEqual({ ok: false, reason: 'ALREADY_PROCESSED' })
  })

  it.each([
    ['an order not ready yet', () => [newOrder('preparing'), {}], 409, 'ORDER_NOT_READY'],
    ['a staff id that is not the operator', () => [newOrder('ready'), { staff_id: seed.owner.id }], 401, 'INVALID_OPERATOR_SESSION'],
    ['no operator token', () => [newOrder('ready'), { operator_token: null }], 401, 'POS_OPERATOR_PROOF_REQUIRED'],
    ['another device id', () => [newOrder('ready'), { device_id: crypto.randomUUID() }], 401, 'VALID_PAIRED_DEVICE_REQUIRED'],
  ])('refuses %s', async (_, make, status, reason) => {
    const [id, overrides] = make()
    const result = await notify(id, overrides)
    expect(result.error.context.status).toBe(status)
    expect((await errorBody(result)).reason).toBe(reason)
  })
})

describe('inumber-coupon', () => {
  const call = (body) => db.functions.invoke('inumber-coupon', {
    body: { channel: 'pos', storeId: seed.storeId, deviceOrderToken: device.token, deviceId: device.deviceId, ...body },
  })

  it('looks a voucher up, deducts it, records it for the order and cancels it', async () => {
    const voucher = { couponNum: '8000000000000017', compCode: 'MIRL', couponType: '01' }
    const lookup = await call({ processType: 'L0', couponNum: voucher.couponNum })
    expect(lookup.data).toMatchObject({ ok: true, compCode: 'MIRL', couponType: '01',
      vendor: { ResultCode: '0000', UseYN: 'N', SelPrice: 3000, ProductCode: 'AMERICANO-R' } })

    const used = await call({ processType: 'L1', ...voucher, authPrice: 3000, safe: true })
    expect(used.data).toMatchObject({ ok: true, vendor: { ResultCode: '0000', UseYN: 'Y' } })
    const { BrandAuthCode: brandAuthCode } = used.data.vendor
    const { originalAuthCode } = used.data
    expect(brandAuthCode && originalAuthCode).toBeTruthy()

    const again = await call({ processType: 'L1', ...voucher, authPrice: 3000, safe: true })
    expect(again.data).toMatchObject({ ok: false, vendor: { ResultCode: '8005' }, reconciliation: { l0: { useYn: 'Y' } } })

    const recorded = await call({ processType: 'L1', recordOnly: true, orderId: 'order-1', ...voucher, authPrice: 3000,
      brandAuthCode, originalAuthCode, resultCode: '0000' })
    expect(recorded.data).toMatchObject({ ok: true, recordOnly: true, applied: true })

    const cancelled = await call({ processType: 'L2', ...voucher, authPrice: 3000, brandAuthCode })
    expect(cancelled.data).toMatchObject({ ok: true })
    const afterCancel = await call({ processType: 'L0', couponNum: voucher.couponNum })
    expect(afterCancel.data.vendor.UseYN).toBe('N')
  })

  it('takes an exchange voucher for a menu that costs less, uses it up, records the amount sent and gives it back whole', async () => {
    const voucher = { couponNum: '8000000000000041', compCode: 'MIRL', couponType: '01' }
    const state = () => sql(`select bal_price, used from edge_functions.gift_vouchers where coupon_num = '${voucher.couponNum}'`)[0]
    const above = await call({ processType: 'L1', ...voucher, authPrice: 3100, safe: true })
    expect(above.data).toMatchObject({ ok: false, vendor: { ResultCode: '9981', UseYN: 'N' } })

    const used = await call({ processType: 'L1', ...voucher, authPrice: 2800, safe: true })
    expect(used.data).toMatchObject({ ok: true, vendor: { ResultCode: '0000', UseYN: 'Y', BalPrice: 0 } })
    expect(state()).toEqual(['0', 't'])
    const { BrandAuthCode: brandAuthCode } = used.data.vendor
    const { originalAuthCode } = used.data
    const record = (authPrice) => call({ processType: 'L1', recordOnly: true, orderId: 'order-41', ...voucher, authPrice, brandAuthCode, originalAuthCode, resultCode: '0000' })
    expect((await record(3000)).data).toMatchObject({ ok: false, applied: false })
    expect((await record(2800)).data).toMatchObject({ ok: true, applied: true })

    expect((await call({ processType: 'L2', ...voucher, authPrice: 2800, brandAuthCode })).data.ok).toBe(true)
    expect(state()).toEqual(['3000', 'f'])
  })

  it('deducts part of an amount voucher and gives it back once; another store neither records nor cancels it', async () => {
    const voucher = { couponNum: '997000000024', compCode: 'MIRL', couponType: '02' }
    const balance = () => Number(sql(`select bal_price from edge_functions.gift_vouchers where coupon_num = '${voucher.couponNum}'`)[0][0])
    const before = balance()
    const used = await call({ processType: 'L1', ...voucher, authPrice: 4000, safe: true })
    expect(used.data).toMatchObject({ ok: true, vendor: { ResultCode: '0000', BalPrice: before - 4000, UseYN: 'N' } })
    const { BrandAuthCode: brandAuthCode } = used.data.vendor
    const { originalAuthCode } = used.data

    const b = otherStore()
    const { client: other } = await signedInClient({ storeId: b.id })
    const foreignDevice = await pairedDevice(other, b.code)
    const foreign = (body) => other.functions.invoke('inumber-coupon', {
      body: { channel: 'pos', storeId: b.id, deviceOrderToken: foreignDevice.token, deviceId: foreignDevice.deviceId, ...voucher, authPrice: 4000, ...body },
    })
    expect((await foreign({ processType: 'L1', recordOnly: true, orderId: 'order-b', brandAuthCode, originalAuthCode, resultCode: '0000' })).data)
      .toMatchObject({ ok: false, applied: false })
    expect((await foreign({ processType: 'L2', brandAuthCode })).data.ok).toBe(false)
    expect(balance()).toBe(before - 4000)

    expect((await call({ processType: 'L2', ...voucher, authPrice: 4000, brandAuthCode })).data.ok).toBe(true)
    expect((await call({ processType: 'L2', ...voucher, authPrice: 4000, brandAuthCode })).data.ok).toBe(false)
    expect(balance()).toBe(before)
    expect(sql(`select amount, order_id is null, cancelled_at is not null from edge_functions.gift_redemptions where brand_auth_code = '${brandAuthCode}'`))
      .toEqual([['4000', 't', 't']])
  })

  it.each([
    ['an unknown voucher', { processType: 'L0', couponNum: '997000000999' }, '8001'],
    ['an expired voucher', { processType: 'L0', couponNum: '8000000000000025' }, '8003'],
    ['more than the balance', { processType: 'L1', couponNum: '997000000024', compCode: 'MIRL', couponType: '02', authPrice: 20000 }, '9981'],
  ])('answers %s with the vendor code', async (_, body, code) => {
    const { data } = await call(body)
    expect(data.ok).toBe(false)
    expect(data.vendor.ResultCode).toBe(code)
  })

  it.each([
    ['without a device token', { deviceOrderToken: '' }, 'MISSING_DEVICE_ORDER_TOKEN'],
    ['with an unknown device token', { deviceOrderToken: 'f'.repeat(64) }, 'INVALID_DEVICE_ORDER_TOKEN'],
  ])('refuses a call %s', async (_, overrides, code) => {
    const result = await call({ processType: 'L0', couponNum: '997000000024', ...overrides })
    expect(result.error.context.status).toBe(401)
    expect((await errorBody(result)).error).toBe(code)
  })
})

describe('kicc-cancel', () => {
  const call = (orderId, phase, extra = {}) => db.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'refund', reason: '품질불만', staffId: seed.manager.id, processedBy: '이서연', refundReason: 'quality',
      phase, operationId: extra.operationId, requestFingerprint: 'fp-1', deviceOrderToken: device.token,
      operatorToken: operator, deviceId: device.deviceId, deviceType: 'pos', ...extra,
    },
  })
  const plan = [{ effectId: 'd4:root', kind: 'card_d4', amount: 6000, sourceApprovalNo: '12345678', sourceTransactionId: 'T1', sourceTransactionDate: '261216' }]

  it('prepares, finalizes once and replays a finished reversal', async () => {
    const id = newOrder('completed')
    const operationId = crypto.randomUUID()
    const prepared = await call(id, 'prepare', { operationId, originPlan: plan })
    expect(prepared.data).toMatchObject({ success: true, prepared: true, expectedOriginEffectCount: 1, excludedOriginEffects: [] })

    const mismatch = await call(id, 'finalize', { operationId, originEffects: [{ ...plan[0], amount: 5000, refundApprovalNo: '9' }] })
    expect((await errorBody(mismatch)).error).toBe('ORIGIN_PLAN_EVIDENCE_MISMATCH')

    const finalized = await call(id, 'finalize', { operationId, originEffects: [{ ...plan[0], refundApprovalNo: '87654321' }] })
    expect(finalized.data).toMatchObject({ success: true, refund_amount: 6000, idempotentReplay: false })
    expect(sql(`select status from orders where id = '${id}'`)[0][0]).toBe('refunded')

    const replay = await call(id, 'prepare', { operationId, originPlan: plan })
    expect(replay.data).toMatchObject({ success: true, prepared: false, idempotentReplay: true })
    const abandon = await call(id, 'abandon', { operationId })
    expect((await errorBody(abandon)).error).toBe('REVERSAL_OPERATION_NOT_SAFE_TO_ABANDON')
  })

  it('abandons a prepared reversal and answers missing for an unknown one', async () => {
    const id = newOrder('completed')
    const operationId = crypto.randomUUID()
    await call(id, 'prepare', { operationId, originPlan: [] })
    expect((await call(id, 'abandon', { operationId })).data).toEqual({ success: true, abandoned: true })
    expect((await call(id, 'abandon', { operationId })).data).toEqual({ success: true, missing: true })
  })

  it.each([
    ['an order already refunded', () => [newOrder('refunded'), {}], 'ORDER_ALREADY_REFUNDED'],
    ['a different request under the same operation', () => {
      const id = newOrder('completed')
      return [id, { requestFingerprint: 'fp-2' }, id]
    }, 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'],
    ['another staff member than the operator', () => [newOrder('completed'), { staffId: seed.cashier.id }], 'INVALID_OPERATOR_SESSION'],
  ])('refuses %s', async (_, make, code) => {
    const [id, extra, preparedFirst] = make()
    const operationId = crypto.randomUUID()
    if (preparedFirst) await call(preparedFirst, 'prepare', { operationId, originPlan: [] })
    const result = await call(id, 'prepare', { operationId, originPlan: [], ...extra })
    expect((await errorBody(result)).error).toBe(code)
  })

  it.each([
    ['more than the order was paid', { amount: 99_999_999 }, []],
    ['terminal effects above what was paid', {}, [{ ...plan[0], amount: 99_999_999 }]],
    ['an amount that is no whole number of won', { amount: 55.5 }, []],
  ])('refuses to prepare a refund of %s', async (_, extra, originPlan) => {
    const id = newOrder('completed', 5500)
    const result = await call(id, 'prepare', { operationId: crypto.randomUUID(), originPlan, ...extra })
    expect(await errorBody(result)).toMatchObject({ success: false, error: 'INVALID_REFUND_AMOUNT', refundable_amount: 5500 })
    expect(sql(`select count(*) from edge_functions.reversal_operations where order_id = '${id}'`)[0][0]).toBe('0')
  })

  it('refunds at most what is left after earlier refunds, and finalizes no record above it', async () => {
    const id = newOrder('completed', 5500)
    const first = crypto.randomUUID()
    await call(id, 'prepare', { operationId: first, originPlan: [], amount: 2000 })
    const done = await call(id, 'finalize', { operationId: first, originEffects: [] })
    expect(done.data).toMatchObject({ success: true, refund_amount: 2000 })
    sql(`update orders set status = 'completed' where id = '${id}'`) // a partial refund leaves the rest payable back
    const tooMuch = await call(id, 'prepare', { operationId: crypto.randomUUID(), originPlan: [], amount: 4000 })
    expect(await errorBody(tooMuch)).toMatchObject({ error: 'INVALID_REFUND_AMOUNT', refundable_amount: 3500 })
    const rest = await call(id, 'prepare', { operationId: crypto.randomUUID(), originPlan: [] })
    expect(rest.data).toMatchObject({ success: true, prepared: true })
    expect(sql(`select refund_amount from edge_functions.reversal_operations where order_id = '${id}' and finalized_at is null`)).toEqual([['3500']])

    // An operation recorded with too much (as before refunds were checked) is left to a person.
    const stale = crypto.randomUUID()
    sql(`insert into edge_functions.reversal_operations (operation_id, order_id, request_fingerprint, mode, origin_plan, staff_id, refund_amount)
         values ('${stale}', '${id}', 'fp-1', 'refund', '[]', '${seed.manager.id}', 99999999)`)
    const finalized = await call(id, 'finalize', { operationId: stale, originEffects: [] })
    expect(await errorBody(finalized)).toMatchObject({ error: 'REVERSAL_OPERATION_MANUAL_REVIEW', reason: 'INVALID_REFUND_AMOUNT' })
    expect(sql(`select status from orders where id = '${id}'`)[0][0]).toBe('completed')
  })

  describe('another store\'s operation', () => {
    const b = otherStore()
    let foreignOrder
    let foreignOperation
    beforeAll(() => {
      ;[[foreignOrder]] = sql(`insert into orders (store_id, order_number, status, total) values ('${b.id}', 'B-9', 'completed', 5500) returning id`)
      foreignOperation = crypto.randomUUID()
      sql(`insert into edge_functions.reversal_operations (operation_id, order_id, request_fingerprint, mode, origin_plan, staff_id, refund_amount)
           values ('${foreignOperation}', '${foreignOrder}', 'fp-1', 'refund', '[]', '${seed.manager.id}', 5500)`)
    })

    it.each([
      ['abandon', () => newOrder('completed'), 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'],
      ['prepare', () => newOrder('completed'), 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'],
      ['finalize', () => newOrder('completed'), 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'],
      ['abandon', () => foreignOrder, 'STORE_CONTEXT_MISMATCH'],
      ['finalize', () => foreignOrder, 'STORE_CONTEXT_MISMATCH'],
    ])('is left alone by %s with proofs of this store', async (phase, order, code) => {
      const result = await call(order(), phase, { operationId: foreignOperation, originPlan: [], originEffects: [] })
      expect((await errorBody(result)).error).toBe(code)
      expect(sql(`select count(*) from edge_functions.reversal_operations where operation_id = '${foreignOperation}' and finalized_at is null`)[0][0]).toBe('1')
      expect(sql(`select status from orders where id = '${foreignOrder}'`)[0][0]).toBe('completed')
    })
  })
})
