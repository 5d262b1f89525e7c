// Customers and store prepaid on the stand-in: lookups and registration,
// stamps given by staff (once per request id), charges (once per approval or
// request, within the limits), charge cancellations (once, with the refund
// right) and the prepaid history.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
let manager
let cashier

async function operatorOf(member, dev = device) {
  const { data } = await db.rpc('create_device_operator_session', {
    p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
    p_device_id: dev.deviceId, p_device_order_token: dev.token,
  })
  return data.operator_token
}

const creds = (member, token) => ({
  p_store_id: seed.storeId, p_device_order_token: device.token, p_operator_token: token, p_device_id: device.deviceId,
  p_staff_id: member.id,
})
const call = async (name, args) => {
  const { data, error } = await db.rpc(name, args)
  if (error) throw new Error(`${name}: ${error.message}`)
  return data
}

let customerCount = 0
function newCustomer(balance = 0) {
  customerCount += 1
  const number = `9${Date.now() % 1e8}${customerCount}`
  const id = sql(`insert into store_prepaid_accounts (store_id, user_id, customer_name, customer_number, balance)
                  values ('${seed.storeId}', gen_random_uuid(), '테스트 ${customerCount}', '${number}', ${balance}) returning user_id`)[0][0]
  return { id, number }
}

const charge = (userId, amount, extra = {}) =>
  call('pos_charge_store_prepaid_customer', {
    ...creds(seed.manager, manager), p_user_id: userId, p_amount: amount, p_method: 'cash', p_reason: '', p_name: '',
    p_approval_no: null, p_card_no: null, p_card_name: null, p_acquirer: null, ...extra,
  })

// The terminal approval a card charge stands on, as the POS reports it before charging.
async function reportApproval(approval, amount, { state = 'approved', dev = device } = {}) {
  const eventId = crypto.randomUUID()
  const { data, error } = await db.rpc('report_terminal_checkout_events', {
    p_store_id: seed.storeId, p_channel: 'pos', p_device_order_token: dev.token, p_device_id: dev.deviceId,
    p_events: [{ event_id: eventId, attempt_id: crypto.randomUUID(), store_id: seed.storeId, channel: 'pos', method: 'credit',
      state, amount, occurred_at: new Date().toISOString(), approval_no: approval, transaction_id: `T${approval}`,
      transaction_date: '261218101010' }],
  })
  if (error || !data.accepted.includes(eventId)) throw new Error(`evidence refused: ${JSON.stringify(error ?? data)}`)
  return eventId
}

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  manager = await operatorOf(seed.manager)
  cashier = await operatorOf(seed.cashier)
})

describe('lookups and registration', () => {
  it.each([
    ['01055551111', { found: true, name: '한지우', lookup_type: 'full', stamp_count: 7 }],
    ['1111', { found: false, error: 'MULTIPLE_MEMBERS', lookup_type: 'last4' }],
    ['0105555', { found: false, lookup_type: 'last4' }],
    ['3333', { found: true, name: '오민준', lookup_type: 'last4', stamp_count: 0 }],
    ['12345', { found: false, error: 'INVALID_PHONE' }],
    ['01099998888', { found: false, lookup_type: 'full' }],
  ])('looks %s up', async (phone, expected) => {
    if (phone === '3333') sql(`insert into pos_private.member_stamps (store_id, user_id) values ('${seed.storeId}', '5b1c0de0-0000-4000-8000-0000000000c3') on conflict do nothing`)
    const data = await call('pos_lookup_member', { p_phone: phone, ...creds(seed.cashier, cashier) })
    expect(data).toMatchObject(expected)
    if (data.error === 'MULTIPLE_MEMBERS') expect(data.members.map((m) => m.name).sort()).toEqual(['정하늘', '한지우'])
  })

  it('finds a prepaid customer by number and a member by barcode, and refuses without an operator', async () => {
    const byNumber = await call('pos_lookup_store_prepaid_customer', { ...creds(seed.cashier, cashier), p_customer_number: ' 7001 ' })
    expect(byNumber).toMatchObject({ found: true, name: '한결물산', identifier_type: 'customer_number', customer_number: '7001' })
    expect(await call('pos_lookup_store_prepaid_customer', { ...creds(seed.cashier, cashier), p_customer_number: '12a' }))
      .toMatchObject({ found: false, error: 'INVALID_CUSTOMER_NUMBER' })
    expect(await call('pos_lookup_member_by_barcode', { ...creds(seed.cashier, cashier), p_barcode: 'mir0000000017' }))
      .toMatchObject({ found: true, name: '서도현', stamp_count: 8, stamp_target: 10 })
    const { error } = await db.rpc('pos_lookup_member', { p_phone: '01055551111', ...creds(seed.cashier, null) })
    expect(error.message).toContain('POS_OPERATOR_PROOF_REQUIRED')
  })

  it('registers a walk-in member once and a prepaid customer number once', async () => {
    const phone = `010${String(Date.now()).slice(-8)}`
    const args = { p_phone: phone, p_name: ' 새 회원 ', ...creds(seed.cashier, cashier) }
    expect(await call('pos_register_walk_in_member', args)).toMatchObject({ success: true })
    expect(await call('pos_register_walk_in_member', args)).toMatchObject({ success: false, error: 'ALREADY_REGISTERED' })
    expect(await call('pos_lookup_member', { p_phone: phone, ...creds(seed.cashier, cashier) })).toMatchObject({ found: true, name: '새 회원' })

    const number = `5${Date.now() % 1e9}`
    const profile = { ...creds(seed.cashier, cashier), p_customer_number: number, p_name: '업체', p_customer_memo: '메모' }
    expect(await call('pos_register_store_prepaid_customer_profile', profile)).toMatchObject({ success: true })
    expect(await call('pos_register_store_prepaid_customer_profile', profile)).toMatchObject({ success: false, error: 'CUSTOMER_NUMBER_TAKEN' })
  })
})

describe('manual stamps', () => {
  const stamp = (count, requestId, token = cashier, phone = '01044445555') =>
    call('manual_accumulate_stamp', {
      p_device_id: device.deviceId, p_phone: phone, p_count: count, p_reason: 'POS 직원 직접 적립', p_request_id: requestId,
      p_operator_token: token,
    })

  it('adds the stamps once per request id and issues the reward at the target', async () => {
    sql(`insert into pos_private.member_stamps (store_id, user_id, stamp_count) values ('${seed.storeId}', '5b1c0de0-0000-4000-8000-0000000000c4', 8)
         on conflict (store_id, user_id) do update set stamp_count = 8`)
    const requestId = crypto.randomUUID()
    const first = await stamp(3, requestId)
    expect(first).toMatchObject({ success: true, added: 3, current_count: 1, target_count: 10, is_completed: true })
    expect(await stamp(3, requestId)).toEqual(first)
    expect(sql(`select stamp_count from pos_private.member_stamps where user_id = '5b1c0de0-0000-4000-8000-0000000000c4'
                and store_id = '${seed.storeId}'`)).toEqual([['1']])
    expect(sql(`select count(*) from pos_private.coupon_codes where user_id = '5b1c0de0-0000-4000-8000-0000000000c4'
                and code like 'STAMP%'`)).toEqual([['1']])
    expect(sql(`select type, count, reason from pos_private.stamp_transactions where user_id = '5b1c0de0-0000-4000-8000-0000000000c4'
                and store_id = '${seed.storeId}'`)).toEqual([['manual_add', '3', 'POS 직원 직접 적립']])
  })

  it.each([
    [21, 'COUNT_OUT_OF_RANGE', undefined, undefined],
    [1, 'USER_NOT_FOUND', undefined, '01099990000'],
    [1, 'INVALID_OPERATOR_TOKEN_OR_DEVICE', 'not-a-token', undefined],
  ])('refuses %i stamp(s) with %s', async (count, error, token, phone) => {
    expect(await stamp(count, crypto.randomUUID(), token ?? cashier, phone)).toMatchObject({ success: false, error })
  })
})

describe('charges', () => {
  it('charges cash once per request id, within the limits', async () => {
    const customer = newCustomer(990000)
    expect(await charge(customer.id, 20000)).toMatchObject({ success: false, error: 'BALANCE_LIMIT_EXCEEDED' })
    expect(await charge(customer.id, 500001)).toMatchObject({ success: false, error: 'CHARGE_AMOUNT_OUT_OF_RANGE' })
    const requestId = crypto.randomUUID()
    const first = await charge(customer.id, 10000, { p_request_id: requestId })
    expect(first).toMatchObject({ success: true, new_balance: 1000000, charge_counts_as_sales: true })
    expect(await charge(customer.id, 10000, { p_request_id: requestId })).toMatchObject({
      success: true, idempotent: true, transaction_id: first.transaction_id, new_balance: 1000000,
    })
    expect(sql(`select count(*) from store_prepaid_transactions where user_id = '${customer.id}'`)).toEqual([['1']])
  })

  it('charges a card approval once and opens a member account on the first charge', async () => {
    const approval = String(Date.now() % 1e8)
    const args = {
      ...creds(seed.manager, manager), p_phone: '01022223333', p_amount: 15000, p_method: 'card', p_reason: '', p_name: '',
      p_approval_no: approval, p_card_no: '5461-****-****-1234', p_card_name: '시범카드', p_acquirer: '시범매입',
    }
    await reportApproval(approval, 15000)
    const first = await call('pos_charge_store_prepaid', args)
    expect(first).toMatchObject({ success: true })
    expect(await call('pos_charge_store_prepaid', args)).toMatchObject({ idempotent: true, transaction_id: first.transaction_id })
    expect(await call('pos_charge_store_prepaid', { ...args, p_approval_no: null })).toMatchObject({ success: false, error: 'APPROVAL_NO_REQUIRED' })
    expect(sql(`select payment_method, card_name, acquirer from store_prepaid_transactions where id = '${first.transaction_id}'`))
      .toEqual([['card', '시범카드', '시범매입']])
  })

  it('keeps the same approval number on another account apart, and replays only the same charge', async () => {
    const approval = `7${Date.now() % 1e7}`
    const [first, second] = [newCustomer(), newCustomer()]
    const card = (userId, amount, extra = {}) =>
      charge(userId, amount, { p_method: 'card', p_approval_no: approval, p_card_no: '5461-****-****-1234', ...extra })
    await reportApproval(approval, 50000)
    await reportApproval(approval, 50000)
    const firstCharge = await card(first.id, 50000)
    expect(firstCharge).toMatchObject({ success: true, new_balance: 50000 })
    // Another customer whose card company gave the same number is charged, not answered with the first charge.
    const secondCharge = await card(second.id, 50000, { p_card_no: '9410-****-****-7777' })
    expect(secondCharge).toMatchObject({ success: true, new_balance: 50000 })
    expect(secondCharge.idempotent).toBeUndefined()
    expect(secondCharge.transaction_id).not.toBe(firstCharge.transaction_id)
    // The same charge again is a replay; the same approval with another amount or card is refused.
    expect(await card(first.id, 50000)).toMatchObject({ success: true, idempotent: true, transaction_id: firstCharge.transaction_id, new_balance: 50000 })
    expect(await card(first.id, 40000)).toMatchObject({ success: false, error: 'CHARGE_REPLAY_MISMATCH' })
    expect(await card(first.id, 50000, { p_card_no: '1111-****-****-2222' })).toMatchObject({ success: false, error: 'CHARGE_REPLAY_MISMATCH' })
    // A request id names one charge: sent again for another account it is refused.
    const requestId = crypto.randomUUID()
    expect(await charge(first.id, 1000, { p_request_id: requestId })).toMatchObject({ success: true })
    expect(await charge(second.id, 1000, { p_request_id: requestId })).toMatchObject({ success: false, error: 'CHARGE_REPLAY_MISMATCH' })
    // An approval number comes round again on another day: a new charge.
    sql(`update store_prepaid_transactions set created_at = created_at - interval '1 day' where id = '${firstCharge.transaction_id}'`)
    await reportApproval(approval, 50000)
    expect(await card(first.id, 50000)).toMatchObject({ success: true, new_balance: 101000 })
    expect(sql(`select balance from store_prepaid_accounts where user_id in ('${first.id}', '${second.id}') order by balance`))
      .toEqual([['50000'], ['101000']])
  })

  it('credits a card charge only on its approval reported by the charging POS, once', async () => {
    const [customer, other] = [newCustomer(), newCustomer()]
    const approval = `8${Date.now() % 1e7}`
    const card = (userId, amount, extra = {}) => charge(userId, amount, { p_method: 'card', p_approval_no: approval, ...extra })
    const missing = { success: false, error: 'CARD_APPROVAL_EVIDENCE_MISSING' }
    // A made-up approval number credits nothing.
    expect(await card(customer.id, 500000)).toMatchObject(missing)
    // Evidence of another amount, a declined or late state, another POS or another day does not count.
    await reportApproval(approval, 400000)
    await reportApproval(approval, 500000, { state: 'unconfirmed:evidence:van_code' })
    await reportApproval(approval, 500000, { state: 'late_approved' })
    const otherPos = await pairedDevice(db)
    await reportApproval(approval, 500000, { dev: otherPos })
    const old = await reportApproval(approval, 500000)
    sql(`update terminal_checkout_events set occurred_at = now() - interval '25 hours' where event_id = '${old}'`)
    expect(await card(customer.id, 500000)).toMatchObject(missing)
    // The approval itself credits one charge, which names it; a second account needs its own approval.
    const evidence = await reportApproval(approval, 500000)
    const charged = await card(customer.id, 500000)
    expect(charged).toMatchObject({ success: true, new_balance: 500000 })
    expect(sql(`select checkout_event_id from store_prepaid_transactions where id = '${charged.transaction_id}'`)).toEqual([[evidence]])
    expect(await card(other.id, 500000)).toMatchObject(missing)
    expect(await card(customer.id, 500000)).toMatchObject({ success: true, idempotent: true, transaction_id: charged.transaction_id })
    // An approval the charge found again at the terminal is reported in its own state.
    await reportApproval(approval, 500000, { state: 'prepaid_charge_approval_recovered' })
    expect(await card(other.id, 500000)).toMatchObject({ success: true, new_balance: 500000 })
  })

  it('answers two copies of one card charge sent at once with the one stored charge', async () => {
    for (let round = 0; round < 6; round += 1) {
      const customer = newCustomer()
      const args = { p_method: 'card', p_approval_no: `6${round}${Date.now() % 1e6}`, p_card_no: '5461-****-****-1234' }
      await reportApproval(args.p_approval_no, 30000)
      const answers = await Promise.all([0, 1].map(() => db.rpc('pos_charge_store_prepaid_customer', {
        ...creds(seed.manager, manager), p_user_id: customer.id, p_amount: 30000, p_reason: '', p_name: '',
        p_card_name: null, p_acquirer: null, p_request_id: crypto.randomUUID(), ...args,
      })))
      for (const { error } of answers) expect(error).toBeNull()
      expect(answers.map(({ data }) => data.success)).toEqual([true, true])
      expect(new Set(answers.map(({ data }) => data.transaction_id)).size).toBe(1)
      expect(sql(`select balance, (select count(*) from store_prepaid_transactions where user_id = '${customer.id}')
                  from store_prepaid_accounts where user_id = '${customer.id}'`)).toEqual([['30000', '1']])
    }
  })
})

describe('debits', () => {
  const debit = (userId, amount, requestId) =>
    db.rpc('pos_use_store_prepaid', {
      ...creds(seed.manager, manager), p_user_id: userId, p_amount: amount, p_order_id: null, p_reason: 'POS 매장 선결제 결제',
      p_request_id: requestId,
    })
  const rowsOf = (customer) =>
    sql(`select balance, (select count(*) from store_prepaid_transactions where user_id = '${customer.id}')
         from store_prepaid_accounts where user_id = '${customer.id}'`)

  it('debits once per request id: a resend, also one sent at once, answers the first debit', async () => {
    const customer = newCustomer(80000)
    const requestId = crypto.randomUUID()
    const answers = await Promise.all([0, 1, 2].map(() => debit(customer.id, 15200, requestId)))
    for (const { error } of answers) expect(error).toBeNull()
    expect(new Set(answers.map(({ data }) => data.transaction_id)).size).toBe(1)
    for (const { data } of answers) expect(data).toMatchObject({ success: true, used_amount: 15200, new_balance: 64800 })
    // A later resend, once the balance has moved on, still answers the first debit.
    expect((await debit(customer.id, 1000, crypto.randomUUID())).data).toMatchObject({ success: true, new_balance: 63800 })
    expect((await debit(customer.id, 15200, requestId)).data)
      .toMatchObject({ success: true, idempotent: true, transaction_id: answers[0].data.transaction_id, new_balance: 64800 })
    expect(rowsOf(customer)).toEqual([['63800', '2']])
  })

  it.each([
    ['another amount', (first, other) => [first.id, 9000]],
    ['another customer', (first, other) => [other.id, 10000]],
  ])('refuses the same request id with %s', async (_, changed) => {
    const [first, other] = [newCustomer(50000), newCustomer(50000)]
    const requestId = crypto.randomUUID()
    expect((await debit(first.id, 10000, requestId)).data).toMatchObject({ success: true, new_balance: 40000 })
    const [userId, amount] = changed(first, other)
    expect((await debit(userId, amount, requestId)).data).toEqual({ success: false, error: 'DEBIT_REPLAY_MISMATCH' })
    expect([rowsOf(first), rowsOf(other)]).toEqual([[['40000', '1']], [['50000', '0']]])
  })
})

describe('charge cancellation', () => {
  const cancel = (member, token, id) =>
    call('pos_cancel_store_prepaid_charge', { ...creds(member, token), p_charge_transaction_id: id, p_reason: 'test' })

  it('needs the refund right, cancels once and answers the same reversal again', async () => {
    const customer = newCustomer()
    const charged = await charge(customer.id, 7000)
    expect(await cancel(seed.cashier, cashier, charged.transaction_id)).toMatchObject({ success: false, error: 'REFUND_PERMISSION_REQUIRED' })
    const first = await cancel(seed.manager, manager, charged.transaction_id)
    expect(first).toMatchObject({ success: true, idempotent: false, new_balance: 0 })
    expect(await cancel(seed.manager, manager, charged.transaction_id)).toMatchObject({
      success: true, idempotent: true, reversal_transaction_id: first.reversal_transaction_id, new_balance: 0,
    })
    expect(sql(`select kind, amount, reverses_transaction_id from store_prepaid_transactions where id = '${first.reversal_transaction_id}'`))
      .toEqual([['refund', '7000', charged.transaction_id]])
  })

  it('refuses a cancellation the balance cannot carry, and an unknown charge', async () => {
    const customer = newCustomer()
    const charged = await charge(customer.id, 7000)
    sql(`update store_prepaid_accounts set balance = 100 where user_id = '${customer.id}'`)
    expect(await cancel(seed.manager, manager, charged.transaction_id)).toMatchObject({ success: false, error: 'INSUFFICIENT_BALANCE_FOR_CHARGE_CANCELLATION' })
    expect(await cancel(seed.manager, manager, crypto.randomUUID())).toMatchObject({ success: false, error: 'CHARGE_TRANSACTION_NOT_FOUND' })
  })
})

describe('history', () => {
  it('lists a customer range newest first, in pages, with the totals of the whole range', async () => {
    const customer = newCustomer()
    const ids = []
    for (const amount of [1000, 2000, 3000]) ids.push((await charge(customer.id, amount)).transaction_id)
    await call('pos_cancel_store_prepaid_charge', { ...creds(seed.manager, manager), p_charge_transaction_id: ids[0], p_reason: 'x' })
    const range = (offset) => call('pos_list_store_prepaid_transactions_range', {
      ...creds(seed.cashier, cashier), p_start: new Date(Date.now() - 3600e3).toISOString(),
      p_end: new Date(Date.now() + 3600e3).toISOString(), p_limit: 3, p_offset: offset, p_user_id: customer.id,
    })
    const first = await range(0)
    expect(first).toMatchObject({ success: true, total_count: 4, has_more: true, summary: { charge: 6000, refund: 1000, use: 0 } })
    expect(first.rows[0]).toMatchObject({ type: 'refund', reverses_transaction_id: ids[0], customer_number: customer.number })
    const second = await range(3)
    expect(second).toMatchObject({ has_more: false })
    expect(second.rows.map((row) => row.id)).toEqual([ids[0]])
  })

  it('searches prepaid customers by number or last four, and keeps them from another store', async () => {
    const found = await call('pos_search_store_prepaid_members', { ...creds(seed.cashier, cashier), p_phone_last4: '7001', p_limit: 20 })
    expect(found.members).toEqual([expect.objectContaining({ user_name: '한결물산', balance: 80000, transaction_count: 2 })])
    expect(await call('pos_search_store_prepaid_members', { ...creds(seed.cashier, cashier), p_phone_last4: '12a', p_limit: 20 }))
      .toMatchObject({ success: false, error: 'INVALID_LOOKUP' })

    const other = otherStore()
    const { client: stranger } = await signedInClient({ storeId: other.id })
    const strangerDevice = await pairedDevice(stranger, other.code)
    const { error } = await stranger.rpc('pos_search_store_prepaid_members', {
      p_store_id: seed.storeId, p_phone_last4: '7001', p_device_order_token: strangerDevice.token, p_operator_token: 'x',
      p_device_id: strangerDevice.deviceId, p_staff_id: null, p_limit: 20,
    })
    expect(error.message).toMatch(/STORE_CONTEXT_MISMATCH|VALID_PAIRED_DEVICE_REQUIRED/)
  })
})
