// Cash receipt operations: the amount reserved against what an order may still
// receive, the exception limits, one open operation per order, the dispatch
// opened once, outcomes recorded once, the case list and the slip history.
import { beforeAll, describe, expect, it } from 'vitest'
import { pairedClient, pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
const sessions = {}

async function operatorSession(client, dev, member) {
  const { data } = await client.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: dev.deviceId, p_device_order_token: dev.token,
  })
  return data.operator_token
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  sessions.cashier = await operatorSession(db, device, seed.cashier)
  sessions.manager = await operatorSession(db, device, seed.manager)
})

const proofs = (member = 'cashier', dev = device) => ({
  p_store_id: seed.storeId, p_device_order_token: dev.token, p_operator_token: sessions[member], p_device_id: dev.deviceId,
  p_staff_id: seed[member].id,
})

// A completed order paid in cash (or as given), straight into the tables.
function completedOrder({ total = 10000, method = 'cash', cardInfo = null, status = 'completed' } = {}) {
  const id = crypto.randomUUID()
  sql(`insert into orders (id, store_id, order_number, status, total, subtotal, payment_method)
       values ('${id}', '${seed.storeId}', 'T${id.slice(0, 4)}', '${status}', ${total}, ${total}, '${method}');
       insert into order_payments (order_id, store_id, method, amount, card_info)
       values ('${id}', '${seed.storeId}', '${method}', ${total}, ${cardInfo ? `'${JSON.stringify(cardInfo)}'` : 'null'})`)
  return id
}

const issue = (fields, member) =>
  db.rpc('pos_prepare_cash_receipt_issue', {
    ...proofs(member), p_operation_id: crypto.randomUUID(), p_order_id: null, p_amount: 1000, p_purpose: '00',
    p_exception_reason: null, ...fields,
  })
const step = (name, operationId, member, extra = {}) => db.rpc(name, { ...proofs(member), p_operation_id: operationId, ...extra })

async function issueThrough(fields, member = 'cashier', evidence = { p_approval_no: 'A1', p_transaction_date: '260101' }) {
  const prepared = await issue(fields, member)
  expect(prepared.data).toMatchObject({ success: true, status: 'prepared' })
  const id = prepared.data.operationId
  expect((await step('pos_begin_cash_receipt_dispatch', id, member)).data.success).toBe(true)
  const finished = await step('pos_finish_cash_receipt_operation', id, member, { p_outcome: 'succeeded', p_transaction_id: 'T1', ...evidence })
  expect(finished.data).toMatchObject({ success: true })
  return id
}

describe('issuing for an order', () => {
  it('reserves within the unreceipted amount, once per operation id, and one open operation per order', async () => {
    const orderId = completedOrder({ total: 10000 })
    const operationId = crypto.randomUUID()
    const request = { p_operation_id: operationId, p_order_id: orderId, p_amount: 6000 }
    const first = await issue(request)
    expect(first.data).toMatchObject({ success: true, status: 'prepared', amount: 6000, purpose: '00', mode: 'regular' })
    expect((await issue(request)).data).toEqual(first.data)
    expect((await issue({ ...request, p_amount: 5000 })).data.error).toBe('CASH_RECEIPT_ORIGINAL_PROOF_INVALID')
    expect((await issue({ p_order_id: orderId, p_amount: 1000 })).data.error).toBe('CASH_RECEIPT_OPERATION_IN_PROGRESS')

    await step('pos_begin_cash_receipt_dispatch', operationId)
    expect((await step('pos_begin_cash_receipt_dispatch', operationId)).data.error).toBe('CASH_RECEIPT_DISPATCH_OUTCOME_UNKNOWN')
    // A success without its evidence is refused; with it, recorded once.
    expect((await step('pos_finish_cash_receipt_operation', operationId, 'cashier', { p_outcome: 'succeeded', p_approval_no: ' ' })).data.error)
      .toBe('CASH_RECEIPT_SUCCESS_EVIDENCE_REQUIRED')
    const evidence = { p_outcome: 'succeeded', p_approval_no: '12345678', p_transaction_id: 'TX1', p_transaction_date: '260101' }
    expect((await step('pos_finish_cash_receipt_operation', operationId, 'cashier', evidence)).data.success).toBe(true)
    expect((await step('pos_finish_cash_receipt_operation', operationId, 'cashier', evidence)).data.success).toBe(true)
    expect((await step('pos_finish_cash_receipt_operation', operationId, 'cashier', { p_outcome: 'rejected' })).data.error)
      .toBe('CASH_RECEIPT_OPERATION_STATE_CONFLICT')
    // A replay of the prepare after the end answers the end, never a new reservation.
    expect((await issue(request)).data).toMatchObject({ success: true, status: 'succeeded' })

    expect((await issue({ p_order_id: orderId, p_amount: 4001 })).data.error).toBe('CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    const listed = cases.data.orders.find((entry) => entry.orderId === orderId)
    expect(listed).toMatchObject({ eligibleAmount: 10000, reservedAmount: 6000, remainingAmount: 4000 })
    expect(listed.activeReceipts).toEqual([
      expect.objectContaining({ issueOperationId: operationId, sourceKey: `op:${operationId}`, approvalNo: '12345678', amount: 6000, mode: 'regular' }),
    ])
  })

  it.each([
    ['an order not completed', { status: 'pending' }, 'CASH_RECEIPT_ORDER_NOT_COMPLETED'],
    ['a card order', { method: 'card' }, 'CASH_RECEIPT_ORDER_NOT_ELIGIBLE'],
  ])('refuses %s', async (_, order, code) => {
    expect((await issue({ p_order_id: completedOrder(order), p_amount: 1000 })).data).toEqual({ success: false, error: code })
  })

  it('counts the receipts the payment dialog issued and the cash part of a mixed payment', async () => {
    const orderId = completedOrder({
      total: 9000, method: 'mixed',
      cardInfo: { split_payments: [{ method: 'card', amount: 4000 }, { method: 'cash', amount: 5000 }],
                  cash_receipts: [{ approval_no: 'P1', transaction_date: '260101', amount: 2000, purpose: '00' }] },
    })
    expect((await issue({ p_order_id: orderId, p_amount: 3001 })).data.error).toBe('CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(cases.data.orders.find((entry) => entry.orderId === orderId)).toMatchObject({ eligibleAmount: 5000, remainingAmount: 3000 })
  })

  it('refuses the proofs of another staff member or a missing session', async () => {
    const wrongStaff = await issue({ p_staff_id: seed.manager.id })
    expect(wrongStaff.error.message).toBe('INVALID_OPERATOR_SESSION')
    const noSession = await issue({ p_operator_token: null })
    expect(noSession.error.message).toBe('POS_OPERATOR_PROOF_REQUIRED')
  })
})

describe('exception issues', () => {
  it('need an owner or manager, a reason of ten characters and the limits', async () => {
    const reason = '행사 단체 주문 현금 결제분'
    expect((await issue({ p_amount: 1000, p_exception_reason: reason }, 'cashier')).data.error).toBe('MANAGER_PIN_REQUIRED')
    expect((await issue({ p_amount: 1000, p_exception_reason: '짧은 사유' }, 'manager')).data.error).toBe('EXCEPTION_REASON_REQUIRED')
    expect((await issue({ p_amount: 100001, p_exception_reason: reason }, 'manager')).data.error).toBe('EXCEPTION_OPERATION_LIMIT_EXCEEDED')
    sql(`delete from cash_receipt_operations where source_type = 'manager_exception'`)
    for (let n = 0; n < 3; n += 1) await issueThrough({ p_amount: 100000, p_exception_reason: reason }, 'manager')
    expect((await issue({ p_amount: 1, p_exception_reason: reason }, 'manager')).data.error).toBe('EXCEPTION_DAILY_LIMIT_EXCEEDED')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(cases.data.exceptionReceipts.filter((receipt) => receipt.sourceType === 'manager_exception')).toHaveLength(3)
  })
})

describe('cancelling', () => {
  it('cancels an active receipt once, with its original approval, freeing its amount', async () => {
    const orderId = completedOrder({ total: 5000 })
    const issued = await issueThrough({ p_order_id: orderId, p_amount: 5000 }, 'cashier', { p_approval_no: 'ORIG1', p_transaction_date: '260102' })
    const cancel = (operationId = crypto.randomUUID()) =>
      db.rpc('pos_prepare_cash_receipt_cancel', {
        ...proofs(), p_operation_id: operationId, p_order_id: orderId, p_issue_operation_id: issued,
        p_source_key: `op:${issued}`, p_cancel_reason: '1',
      })
    const prepared = await cancel()
    expect(prepared.data).toMatchObject({ success: true, status: 'prepared', amount: 5000, approvalNo: 'ORIG1', transactionDate: '260102', mode: 'regular' })
    expect((await cancel()).data.error).toBe('CASH_RECEIPT_CANCEL_IN_PROGRESS')
    const id = prepared.data.operationId
    await step('pos_begin_cash_receipt_dispatch', id)
    await step('pos_finish_cash_receipt_operation', id, 'cashier', { p_outcome: 'succeeded', p_approval_no: 'CANC1', p_transaction_date: '260102' })
    expect((await cancel()).data.error).toBe('CASH_RECEIPT_CANCEL_IN_PROGRESS')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(cases.data.orders.find((entry) => entry.orderId === orderId)).toMatchObject({ remainingAmount: 5000, activeReceipts: [] })

    const today = sql(`select (now() at time zone 'Asia/Seoul')::date`)[0][0]
    const history = await db.rpc('pos_list_cash_receipt_print_history', { ...proofs(), p_start_date: today, p_end_date: today })
    expect(history.data.receipts).toEqual(expect.arrayContaining([
      expect.objectContaining({ id: issued, kind: 'issue', isCancelled: true, approvalNo: 'ORIG1', cashierName: '박지호' }),
      expect.objectContaining({ id, kind: 'cancel', approvalNo: 'CANC1' }),
    ]))
  })
})

describe('resuming and the open list', () => {
  it('resumes only on the same POS within 30 minutes, and lists what is open', async () => {
    const orderId = completedOrder()
    const prepared = await issue({ p_order_id: orderId, p_amount: 1000 })
    const id = prepared.data.operationId
    expect((await step('pos_resume_cash_receipt_operation', id)).data).toEqual({ success: true, status: 'prepared' })
    const { client: other } = await pairedClient()
    const otherDevice = await pairedDevice(other)
    sessions.otherCashier = await operatorSession(other, otherDevice, seed.cashier)
    const elsewhere = await other.rpc('pos_resume_cash_receipt_operation', {
      ...proofs('cashier', otherDevice), p_operator_token: sessions.otherCashier, p_operation_id: id,
    })
    expect(elsewhere.data.error).toBe('CASH_RECEIPT_RESUME_DEVICE_MISMATCH')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(cases.data.unresolved.map((entry) => entry.operationId)).toContain(id)

    sql(`update cash_receipt_operations set prepared_at = now() - interval '31 minutes' where operation_id = '${id}'`)
    expect((await step('pos_resume_cash_receipt_operation', id)).data.error).toBe('CASH_RECEIPT_RESUME_EXPIRED')
    const after = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(after.data.unresolved.map((entry) => entry.operationId)).not.toContain(id)
  })

  it('keeps an ambiguous outcome unresolved and the order blocked', async () => {
    const orderId = completedOrder()
    const prepared = await issue({ p_order_id: orderId, p_amount: 1000 })
    const id = prepared.data.operationId
    await step('pos_begin_cash_receipt_dispatch', id)
    await step('pos_finish_cash_receipt_operation', id, 'cashier', { p_outcome: 'ambiguous', p_error_code: 'TERMINAL TRANSPORT!' })
    expect(sql(`select status, error_code from cash_receipt_operations where operation_id = '${id}'`)[0]).toEqual(['ambiguous', 'TERMINAL_TRANSPORT_'])
    expect((await issue({ p_order_id: orderId, p_amount: 1000 })).data.error).toBe('CASH_RECEIPT_OPERATION_IN_PROGRESS')
    const cases = await db.rpc('pos_list_cash_receipt_cases', proofs())
    expect(cases.data.unresolved.map((entry) => entry.operationId)).toContain(id)
  })
})

describe('the slip history', () => {
  it.each([
    ['31 days', '2026-01-01', '2026-01-31', true],
    ['32 days', '2026-01-01', '2026-02-01', false],
    ['an end before the start', '2026-01-02', '2026-01-01', false],
  ])('accepts a range of %s only when it is at most 31 days', async (_, start, end, accepted) => {
    const answer = await db.rpc('pos_list_cash_receipt_print_history', { ...proofs(), p_start_date: start, p_end_date: end })
    expect(answer.data.success).toBe(accepted)
    if (!accepted) expect(answer.data.error).toBe('INVALID_CASH_RECEIPT_HISTORY_RANGE')
  })
})
