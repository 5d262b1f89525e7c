// The business day: open with a float, heartbeat, automatic close of a silent
// day, closing with the counted cash (once), the day's settlement figures
// computed from the store's own orders, and stranded reversal outcomes.
import { beforeAll, describe, expect, it } from 'vitest'
import { otherStore, pairedDevice, seed, signedInClient, sql } from './support.js'

let db
let device
let operatorToken
let managerToken

const logIn = async (member) => (await db.rpc('create_device_operator_session', {
  p_store_id: seed.storeId, p_staff_id: member.id, p_pin: member.pin, p_client_channel: 'pos',
  p_device_id: device.deviceId, p_device_order_token: device.token,
})).data.operator_token

beforeAll(async () => {
  ;({ client: db } = await signedInClient())
  device = await pairedDevice(db)
  operatorToken = await logIn(seed.cashier)
  managerToken = await logIn(seed.manager)
  sql(`delete from business_days where store_id = '${seed.storeId}'`)
})

const proofs = () => ({ p_device_order_token: device.token, p_operator_token: operatorToken, p_device_id: device.deviceId, p_staff_id: seed.cashier.id })
// Reports of any range are the managers'.
const reportProofs = () => ({ ...proofs(), p_operator_token: managerToken, p_staff_id: seed.manager.id })
const today = () => sql(`select to_char((now() at time zone 'Asia/Seoul')::date, 'YYYY-MM-DD')`)[0][0]

async function sell(method, total, extra = {}) {
  const { data } = await db.rpc('pos_create_order', {
    p_store_id: seed.storeId, p_staff_id: seed.cashier.id,
    p_items: [{ menu_id: null, menu_name: '라떼', quantity: 1, unit_price: total + 500, total_price: total + 500, selected_options: [] }],
    p_subtotal: total + 500, p_discount: 500, p_total: total, p_payment_method: method, p_client_order_id: crypto.randomUUID(),
    p_device_order_token: device.token, p_device_id: device.deviceId, ...extra,
  })
  expect(data.success).toBe(true)
  return data
}

const breakdown = (from, to) =>
  db.rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: seed.storeId, p_from: from, p_to: to, ...reportProofs() })

describe('a business day', () => {
  it('opens, keeps alive, closes once with the server figures, and the figures add up', async () => {
    const closedFirst = await db.rpc('pos_heartbeat', { p_store_id: seed.storeId, ...proofs() })
    expect(closedFirst.data).toEqual({ success: false, error: 'store_is_closed' })

    const { p_staff_id, ...open } = proofs()
    const opened = await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 100000, ...open })
    expect(opened.data).toMatchObject({ success: true })
    const again = await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 1, ...open })
    expect(again.data).toMatchObject({ success: false, code: 'ALREADY_OPEN', error: expect.stringContaining('이미 영업') })
    expect((await db.rpc('pos_heartbeat', { p_store_id: seed.storeId, ...proofs() })).data).toEqual({ success: true })

    const status = await db.rpc('pos_get_daily_summary', { p_store_id: seed.storeId, p_date: today(), p_device_type: 'pos', ...proofs() })
    expect(status.data).toMatchObject({ success: true, found: true, summary: { open_cash: 100000, closed_at: null } })

    // The seed holds orders of its own today: the figures are compared as changes.
    const before = (await breakdown(today(), today())).data[0]
    await sell('cash', 4500)
    await sell('card', 6000, { p_card_info: { approval_no: '11112222' } })
    // A split sale counts each of its lines under its own tender.
    await sell('mixed', 2800, { p_card_info: { split_payments: [{ method: 'card', amount: 1000 }, { method: 'cash', amount: 1800 }] } })
    const refunded = await sell('cash', 3000)
    sql(`update orders set status = 'refunded' where id = '${refunded.order_id}'`)

    const { data: rows, error } = await breakdown(today(), today())
    expect(error).toBeNull()
    expect(rows).toHaveLength(1)
    const change = Object.fromEntries(Object.entries(rows[0].settlement).map(([key, value]) => [key, value - before.settlement[key]]))
    expect(change).toMatchObject({ total_orders: 3, gross_sales: 14800, real_discount: 1500, net_sales: 13300, cash_sales: 6300, card_sales: 7000,
      refund_total: 3000, cash_refund: 3000, refund_count: 1, expected_cash: 6300, card_vendor_expected: 7000 })
    expect(rows[0].settlement.open_cash).toBe(100000)
    const pos = (row) => row.channels.find((channel) => channel.channel === 'pos') ?? { order_count: 0, total_sales: 0 }
    expect(pos(rows[0]).order_count - pos(before).order_count).toBe(3)
    expect(pos(rows[0]).total_sales - pos(before).total_sales).toBe(13300)
    // The drawer holds the float, the cash sales and the day's cash prepaid charges (earlier files may have made some).
    const expected = 100000 + rows[0].settlement.cash_sales + rows[0].settlement.prepaid_topup_cash

    // The device's own expected cash is not trusted: the server's is kept.
    const close = (cash) => db.rpc('pos_daily_close', { p_store_id: seed.storeId, p_staff_id, p_closing_data: { close_cash: cash, expected_cash: 1, cash_diff: 0 }, ...open })
    const closed = await close(104000)
    expect(closed.data).toMatchObject({ success: true, already_closed: false, close_reason: 'manual',
      summary: { close_cash: 104000, expected_cash: expected, cash_diff: 104000 - expected, cash_sales: before.settlement.cash_sales + 6300 } })
    const repeated = await close(0)
    expect(repeated.data).toMatchObject({ success: true, already_closed: true, summary: { close_cash: 104000, cash_diff: 104000 - expected } })
    expect(sql(`select count(*) from business_days where store_id = '${seed.storeId}'`)[0][0]).toBe('1')

    const window = await db.rpc('get_store_settlement', {
      p_store_id: seed.storeId, p_start: `${today()}T00:00:00+09:00`, p_end: new Date(Date.now() + 60000).toISOString(), ...reportProofs() })
    expect(window.data).toHaveLength(1)
    expect(window.data[0]).toMatchObject({ net_sales: rows[0].settlement.net_sales, close_cash: 104000 })
  })

  it('counts prepaid charges as sales when taken and the sales paid from them not again', async () => {
    // A day of its own after the store's switch-over, so the seed's rows stay out of it.
    const day = '2026-02-10'
    const at = `${day}T12:00:00+09:00`
    const customer = '5b1c0de0-0000-4000-8000-0000000000e2'
    const charge = (method, amount, countsAsSales) => sql(`insert into store_prepaid_transactions
        (store_id, user_id, kind, amount, balance_after, payment_method, counts_as_sales, created_at)
      values ('${seed.storeId}', '${customer}', 'charge', ${amount}, ${amount}, '${method}', ${countsAsSales}, '${at}') returning id`)[0][0]
    charge('card', 20000, true)
    charge('card', 5000, false)
    const cash = charge('cash', 10000, true)
    sql(`insert into store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, payment_method, reverses_transaction_id, created_at)
      values ('${seed.storeId}', '${customer}', 'refund', 10000, 0, 'cash', '${cash}', '${at}')`)
    // Two sales from the balance: one whole, one split with cash.
    const order = (number, method, cardInfo) => sql(`insert into orders (store_id, order_number, display_number, status, channel, pickup_type,
        total, subtotal, discount, payment_method, created_at, updated_at)
      values ('${seed.storeId}', '${number}', '${number}', 'completed', 'pos', 'takeout', 2800, 2800, 0, '${method}', '${at}', '${at}') returning id`)[0][0]
    const paid = order('P901', 'store_prepaid')
    sql(`insert into order_payments (order_id, store_id, method, amount, paid_at) values ('${paid}', '${seed.storeId}', 'store_prepaid', 2800, '${at}')`)
    const split = order('P902', 'mixed')
    sql(`insert into order_payments (order_id, store_id, method, amount, paid_at, card_info) values ('${split}', '${seed.storeId}', 'mixed', 2800, '${at}',
      '{"split_payments":[{"method":"store_prepaid","amount":1000},{"method":"cash","amount":1800}]}')`)

    const { data: [{ settlement: s }] } = await breakdown(day, day)
    expect(s).toMatchObject({ prepaid_topup_card: 25000, prepaid_topup_cash: 0, prepaid_charge_sales_card: 20000, prepaid_charge_sales_cash: 0,
      prepaid_use_excluded: 3800, prepaid_sales: 3800, cash_sales: 1800, card_sales: 0, net_sales: 21800, gross_sales: 21800,
      card_vendor_expected: 25000, expected_cash: 1800 })
    // The day report's checks: the tenders add up to the net sales, the card company's amount to the card lines and top-ups.
    const tenders = s.cash_sales + s.card_sales + s.easy_sales + s.prepaid_sales - s.prepaid_use_excluded + s.gifticon_amount + s.point_amount +
      s.group_b2b_amount + s.manual_sales_total + s.prepaid_charge_sales_card + s.prepaid_charge_sales_cash
    expect(tenders).toBe(s.net_sales)
    expect(s.card_vendor_expected).toBe(s.card_sales + s.easy_sales - s.online_card_sales + s.prepaid_topup_card)
    // The day's series and hours say the same net sales.
    const window = { p_store_id: seed.storeId, p_start: `${day}T00:00:00+09:00`, p_end: `${day}T23:59:59.999+09:00`, ...reportProofs() }
    expect((await db.rpc('get_daily_sales_series', window)).data).toEqual([{ sale_date: day, net_sales_amount: 21800, order_count: 2 }])
    expect((await db.rpc('get_hourly_sales_summary', window)).data).toEqual([{ sale_hour: 12, net_sales_amount: 21800, total_quantity: 0, order_count: 2 }])
  })

  it('is closed by the server when its heartbeat stops, and opens again', async () => {
    const { p_staff_id, ...open } = proofs()
    sql(`delete from business_days where store_id = '${seed.storeId}'`)
    await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 0, ...open })
    sql(`update business_days set last_heartbeat_at = now() - interval '11 minutes' where store_id = '${seed.storeId}'`)
    expect((await db.rpc('pos_heartbeat', { p_store_id: seed.storeId, ...proofs() })).data).toEqual({ success: false, error: 'store_is_closed' })
    const status = await db.rpc('pos_get_daily_summary', { p_store_id: seed.storeId, p_date: today(), p_device_type: 'pos', ...proofs() })
    expect(status.data.summary).toMatchObject({ close_reason: 'auto_stale', closed_at: expect.any(String) })
    const reopened = await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 5000, ...open })
    expect(reopened.data.success).toBe(true)
  })

  it('stays the day that was opened past midnight: status, figures, one open day, and a close that is kept', async () => {
    const { p_staff_id, ...open } = proofs()
    sql(`delete from business_days where store_id = '${seed.storeId}'`)
    const yesterday = sql(`select to_char(pos_private.korea_today() - 1, 'YYYY-MM-DD')`)[0][0]
    const settled = async () => (await db.rpc('get_store_settlement', {
      p_store_id: seed.storeId, p_start: `${yesterday}T00:00:00+09:00`, p_end: new Date(Date.now() + 60000).toISOString(), ...reportProofs() })).data[0]
    const before = await settled()
    expect((await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 30000, ...open })).data.success).toBe(true)
    // Opened at 23:50 yesterday (Korea time); one sale before midnight, one after.
    sql(`update business_days set business_date = '${yesterday}', opened_at = '${yesterday}T23:50:00+09:00' where store_id = '${seed.storeId}'`)
    // The day had handed out five numbers before midnight; today's numbers had begun elsewhere.
    sql(`insert into pos_private.order_counters (store_id, business_date, last_number) values ('${seed.storeId}', '${yesterday}', 5)
         on conflict (store_id, business_date) do update set last_number = 5`)
    const late = await sell('cash', 2000)
    sql(`update orders set created_at = '${yesterday}T23:55:00+09:00' where id = '${late.order_id}'`)
    const afterMidnight = await sell('cash', 3000)
    // Numbers run on through the business day, never repeating one it gave.
    expect([late.display_number, afterMidnight.display_number]).toEqual(['006', '007'])

    const status = await db.rpc('pos_get_daily_summary', { p_store_id: seed.storeId, p_date: today(), p_device_type: 'pos', ...proofs() })
    expect(status.data).toMatchObject({ success: true, found: true, summary: { business_date: yesterday, closed_at: null, open_cash: 30000 } })
    // The member at the counter reads the open day's settlement under its own date.
    const running = await db.rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: seed.storeId, p_from: yesterday, p_to: yesterday, ...proofs() })
    expect(running.error).toBeNull()
    // While it runs, today's date has no sales of its own: none is counted twice.
    const both = (await breakdown(yesterday, today())).data
    expect(both.map((row) => [row.sale_date, row.window_start === null, row.window_end])).toEqual([[yesterday, false, null], [today(), true, null]])
    expect(both[1].settlement).toMatchObject({ total_orders: 0, cash_sales: 0 })
    expect(both[0].settlement.cash_sales - running.data[0].settlement.cash_sales).toBe(0)
    const second = await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 1, ...open })
    expect(second.data).toMatchObject({ success: false, code: 'ALREADY_OPEN' })

    const closed = await db.rpc('pos_daily_close', { p_store_id: seed.storeId, p_staff_id, p_closing_data: { close_cash: 0 }, ...open })
    expect(closed.data).toMatchObject({ success: true, already_closed: false, business_date: yesterday })
    expect(closed.data.summary.cash_sales - before.cash_sales).toBe(5000)
    // The member who closed it reads the closed day's settlement for its report, after midnight too.
    const report = await db.rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: seed.storeId, p_from: yesterday, p_to: yesterday, ...proofs() })
    expect(report.error).toBeNull()
    expect(report.data.map((row) => row.sale_date)).toEqual([yesterday])
    expect(Date.parse(report.data[0].window_end)).toBe(Number(sql(`select floor(extract(epoch from closed_at) * 1000) from business_days where store_id = '${seed.storeId}'`)[0][0]))
    expect(closed.data.summary.expected_cash).toBe(30000 + before.expected_cash - before.open_cash + 5000)
    // A close answered again after midnight is the same close.
    const again = await db.rpc('pos_daily_close', { p_store_id: seed.storeId, p_staff_id, p_closing_data: { close_cash: 9 }, ...open })
    expect(again.data).toMatchObject({ success: true, already_closed: true, summary: { close_cash: 0, expected_cash: closed.data.summary.expected_cash } })

    // The next day begins a record of its own; the close of the last one stays as it was.
    expect((await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 10000, ...open })).data)
      .toMatchObject({ success: true, business_date: today() })
    // Opening keeps the figures of the date that has ended, as its close counted them.
    expect(sql(`select to_char(business_date, 'YYYY-MM-DD'), settlement ->> 'net_sales' from pos_private.kept_date_figures
                where store_id = '${seed.storeId}' and business_date >= '${yesterday}'`)).toEqual([[yesterday, String(closed.data.summary.total_sales)]])
    expect(sql(`select to_char(business_date, 'YYYY-MM-DD'), close_cash, cash_diff, closed_by is not null, closed_at is null
                from business_days where store_id = '${seed.storeId}' order by opened_at`))
      .toEqual([[yesterday, '0', String(-closed.data.summary.expected_cash), 't', 'f'], [today(), '', '', 'f', 't']])
  })

  it('is opened and closed by any member with a live session; a closed day keeps its record when another member opens again', async () => {
    sql(`delete from business_days where store_id = '${seed.storeId}'`)
    const tokens = { owner: await logIn(seed.owner), manager: managerToken, cashier: operatorToken }
    const as = (role) => ({ p_store_id: seed.storeId, p_staff_id: seed[role].id, p_device_order_token: device.token,
      p_operator_token: tokens[role], p_device_id: device.deviceId })
    // The owner closes with a shortage; a cashier and then a manager open and close after.
    const closes = []
    for (const [role, counted] of [['owner', 1000], ['cashier', 0], ['manager', 0]]) {
      expect((await db.rpc('pos_daily_open', { ...as(role), p_opening_cash: 20000 })).data).toMatchObject({ success: true })
      const { data } = await db.rpc('pos_daily_close', { ...as(role), p_closing_data: { close_cash: counted } })
      expect(data).toMatchObject({ success: true, already_closed: false })
      closes.push([seed[role].id, String(counted), String(data.summary.cash_diff)])
    }
    expect(sql(`select closed_by, close_cash, cash_diff from business_days where store_id = '${seed.storeId}' order by opened_at`)).toEqual(closes)
    expect(Number(closes[0][2])).toBeLessThan(0)
  })

  it.each([
    ['no operator session', { p_operator_token: null }, 'POS_OPERATOR_PROOF_REQUIRED'],
    ['another staff member', { p_staff_id: seed.owner.id }, 'INVALID_OPERATOR_SESSION'],
    ['no device token', { p_device_order_token: null }, 'VALID_PAIRED_DEVICE_REQUIRED'],
    ['a session the member ended', async () => {
      const ended = await logIn(seed.cashier)
      expect((await db.rpc('revoke_store_operator_session', { p_operator_token: ended, p_device_id: device.deviceId })).data).toEqual({ success: true })
      return { p_operator_token: ended }
    }, 'INVALID_OPERATOR_SESSION'],
    ['another store\'s device', async () => {
      const other = await pairedDevice(db, otherStore().code, { bindSession: false })
      return { p_device_order_token: other.token, p_device_id: other.deviceId }
    }, 'STORE_CONTEXT_MISMATCH'],
  ])('refuses the figures, the open and the close with %s', async (_, given, message) => {
    const change = typeof given === 'function' ? await given() : given
    const { data, error } = await db.rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: seed.storeId, p_from: today(), p_to: today(), ...proofs(), ...change })
    expect(data).toBeNull()
    expect(error.message).toContain(message)
    const { p_staff_id, ...rest } = { ...proofs(), ...change }
    const open = await db.rpc('pos_daily_open', { p_store_id: seed.storeId, p_staff_id, p_opening_cash: 0, ...rest })
    expect(open.error.message).toContain(message)
    const close = await db.rpc('pos_daily_close', { p_store_id: seed.storeId, p_staff_id, p_closing_data: { close_cash: 0 }, ...rest })
    expect(close.error.message).toContain(message)
  })

  it('answers one row per date of a range and refuses a reversed range', async () => {
    const { data } = await breakdown('2025-01-30', '2025-02-02')
    expect(data.map((row) => row.sale_date)).toEqual(['2025-01-30', '2025-01-31', '2025-02-01', '2025-02-02'])
    const reversed = await breakdown('2025-02-02', '2025-01-30')
    expect(reversed.error.message).toContain('INVALID_SETTLEMENT_WINDOW')
  })

  it('records a stranded reversal and then lets the POS forget the operation', async () => {
    const item = { operation_id: 'op-stranded-1', operation_kind: 'card_purchase', method: 'card', amount: 5000 }
    const report = () => db.rpc('pos_report_payment_recovery_pending', { p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_items: [item] })
    await report()
    sql(`update payment_recovery_items set decision = 'reverse' where operation_id = 'op-stranded-1'`)
    expect((await report()).data.reversal_operation_ids).toEqual(['op-stranded-1'])
    const record = (operationId, reversed, message) => db.rpc('pos_record_stranded_approval_reversal', {
      p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_operation_id: operationId, p_reversed: reversed, p_message: message })
    expect((await record('op-stranded-1', false, 'D4_REJECTED')).data).toEqual({ success: true })
    expect((await report()).data.reversal_operation_ids).toEqual(['op-stranded-1'])
    expect((await record('op-stranded-1', true, null)).data).toEqual({ success: true })
    expect((await report()).data).toMatchObject({ settled_operation_ids: ['op-stranded-1'], reversal_operation_ids: [] })
    expect((await record('op-unknown', true, null)).data).toEqual({ success: false, error: 'UNKNOWN_OPERATION' })
  })
})
