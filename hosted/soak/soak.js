// The reconciliation soak: three paired counters of the seed's store sell
// the seed's menu through the calls the interface makes, refund whole and in
// part (retried and raced from two counters), replay orders, and live
// through a restart of the stand-in; each business day is opened, closed and
// moved back by SQL to make a month. At every close each report figure is
// compared with the soak's own ledger; any difference is printed in a table
// and makes the exit code 1. Run through hosted/soak/run.sh.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { readFileSync } from 'node:fs'
import { pairedClient, seed, settings, sql } from '../test/support.js'
import { percentile } from '../test/measures.js'
import { Differences } from './compare.js'
import { Ledger } from './ledger.js'

// ---------------------------------------------------------------- settings

const args = process.argv.slice(2)
const flag = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback)
const short = args.includes('--short')
const DAYS = flag('--days', short ? 3 : 31)
const ORDERS_PER_DAY = flag('--orders-per-day', short ? 100 : 1500)
const SEED = flag('--seed', 53)
const FLOAT = 100000
const S = seed.storeId

let state = SEED >>> 0
function random() {
  // mulberry32: the same run for the same seed.
  state = (state + 0x6d2b79f5) >>> 0
  let t = state
  t = Math.imul(t ^ (t >>> 15), t | 1)
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296
}
const pick = (list) => list[Math.floor(random() * list.length)]
const chance = (p) => random() < p
const uuid = () => crypto.randomUUID()

// ---------------------------------------------------------------- the menu

// The seed's menu at this store's prices (takeout prices where the store has one).
const MENU = [
  { name: '아메리카노', price: 2800, takeout: 2500, stamp: true, sizes: true, shot: true },
  { name: '카페라떼', price: 3300, stamp: true, sizes: true },
  { name: '바닐라라떼', price: 4000, stamp: true, sizes: true },
  { name: '헤이즐넛라떼', price: 4300, stamp: true, sizes: true, shot: true },
  { name: '유자에이드', price: 4800, stamp: true, sizes: true, iceOnly: true },
  { name: '캐모마일', price: 3800, hotOnly: true },
  { name: '버터쿠키', price: 2500 },
  { name: '크루아상', price: 3200, takeout: 3000 },
]
const MARKET_PRICE = '시가 홀케이크'

function line(takeout) {
  if (chance(0.03)) {
    // A market-price line: the price is typed in at the counter.
    const price = 15000 + 1000 * Math.floor(random() * 16)
    return { name: MARKET_PRICE, quantity: 1, unitPrice: price, total: price, stamp: false, options: [] }
  }
  const menu = pick(MENU)
  const options = []
  let unit = takeout && menu.takeout ? menu.takeout : menu.price
  if (menu.sizes !== undefined || menu.hotOnly || menu.iceOnly) {
    options.push({ group: '온도', name: menu.hotOnly ? 'HOT' : menu.iceOnly || chance(0.6) ? 'ICE' : 'HOT', price: 0 })
  }
  if (menu.sizes && chance(0.3)) {
    options.push({ group: '사이즈', name: 'L', price: 700 })
    unit += 700
  }
  if (menu.shot && chance(0.2)) {
    options.push({ group: '샷 추가', name: '샷 추가', price: 500 })
    unit += 500
  }
  const quantity = chance(0.8) ? 1 : 2 + Math.floor(random() * 3)
  return { name: menu.name, quantity, unitPrice: unit, total: unit * quantity, stamp: Boolean(menu.stamp), options }
}

// ---------------------------------------------------------------- the counters

const ledger = new Ledger()
const differences = new Differences()
const createTimes = []
const reportTimes = new Map()
const counts = { orders: 0, refunds: 0, refused: 0, replays: 0, doubles: 0, races: 0, retries: 0, charges: 0, restarts: 0, resent: 0 }

const STAFF = [
  { ...seed.owner, name: '김도윤' },
  { ...seed.manager, name: '이서연' },
  { ...seed.cashier, name: '박지호' },
]
const MEMBERS = [
  { id: '5b1c0de0-0000-4000-8000-0000000000c1', phone: '01000001111' },
  { id: '5b1c0de0-0000-4000-8000-0000000000c2', phone: '01055551111' },
  { id: '5b1c0de0-0000-4000-8000-0000000000c5', phone: '01066667777' },
  { id: '5b1c0de0-0000-4000-8000-0000000000c6', phone: '01077778888' },
]
const PREPAID = [
  { id: '5b1c0de0-0000-4000-8000-0000000000e1', number: '7001' },
  { id: '5b1c0de0-0000-4000-8000-0000000000e2', number: '20240815' },
]

async function counter(staff) {
  const { client, device } = await pairedClient()
  const { data, error } = await client.rpc('create_device_operator_session', {
    p_store_id: S, p_staff_id: staff.id, p_pin: staff.pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  if (error || !data?.operator_token) throw new Error(`operator session of ${staff.name}: ${JSON.stringify(error ?? data)}`)
  const proofs = { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: staff.id }
  return { client, device, staff, proofs }
}

// A procedure call; a failed call throws, with `transport` set when no answer came.
async function rpc(c, name, body) {
  let answer
  try {
    answer = await c.client.rpc(name, body)
  } catch (failure) {
    throw Object.assign(new Error(`${name}: ${failure.message}`), { transport: true })
  }
  if (answer.error) {
    const transport = !answer.error.code || answer.error.message?.includes('fetch failed')
    throw Object.assign(new Error(`${name}: ${answer.error.code} ${answer.error.message}`), { transport, code: answer.error.code })
  }
  return answer.data
}

async function report(c, name, body) {
  const started = performance.now()
  const data = await rpc(c, name, { p_store_id: S, ...body, ...c.proofs })
  const list = reportTimes.get(name) ?? []
  list.push(performance.now() - started)
  reportTimes.set(name, list)
  return data
}

// ---------------------------------------------------------------- selling

const koreaHour = (iso) => (new Date(iso).getUTCHours() + 9) % 24
let today = 0 // the index of the day being sold
let restarting = null // a promise while the stand-in restarts

// One sale as the interface builds it; `tenders` the payment's lines.
function orderRequest(c, sale) {
  const items = sale.lines.map((l) => ({
    menu_id: null, menu_name: l.name, quantity: l.quantity, unit_price: l.unitPrice, total_price: l.total,
    selected_options: l.options, special_request: '',
  }))
  return {
    p_store_id: S, p_staff_id: c.staff.id, p_items: items, p_subtotal: sale.subtotal, p_discount: sale.discount,
    p_total: sale.total, p_payment_method: sale.method, p_user_id: sale.memberId ?? null, p_card_info: sale.cardInfo ?? null,
    p_used_points: 0, p_prepaid_card_id: null, p_order_prefix: '', p_client_order_id: sale.clientOrderId,
    p_barcode_code: sale.barcode ?? null, p_pickup_type: sale.takeout ? 'takeout' : 'store', p_printed_code: sale.printed ?? null,
    p_user_coupon_code: null, p_stamp_coupon_ids: [], p_device_order_token: c.device.token, p_device_id: c.device.deviceId,
    p_operator_token: c.proofs.p_operator_token,
  }
}

// Creates the order; an answer lost (a restart) is sent again with the same
// client order id, as the offline queue replays it, until one comes.
async function createOrder(c, sale) {
  const body = orderRequest(c, sale)
  for (let attempt = 0; ; attempt += 1) {
    const started = performance.now()
    try {
      const data = await rpc(c, 'pos_create_order', body)
      createTimes.push(performance.now() - started)
      return data
    } catch (failure) {
      if (!failure.transport || attempt > 100) throw failure
      counts.resent += 1
      await new Promise((resolve) => setTimeout(resolve, 200))
    }
  }
}

let printedCoupons = 0
let barcodeCoupons = 0
let approval = 10000000

function newSale() {
  const takeout = chance(0.3)
  const lines = Array.from({ length: 1 + Math.floor(random() * 3) }, () => line(takeout))
  const subtotal = lines.reduce((sum, l) => sum + l.total, 0)
  const sale = { lines, subtotal, discount: 0, total: subtotal, takeout, clientOrderId: uuid() }
  const kind = random()
  if (kind < 0.2) {
    sale.memberId = pick(MEMBERS).id
  } else if (kind < 0.28 && subtotal >= 3000) {
    sale.printed = `SOAKP${String(++printedCoupons).padStart(7, '0')}`
    sale.discount = 1000
  } else if (kind < 0.32 && subtotal >= 500) {
    sale.barcode = `SOAKB${String(++barcodeCoupons).padStart(7, '0')}`
    sale.discount = 500
  }
  sale.total = subtotal - sale.discount
  return sale
}

const debiting = new Map() // prepaid account -> amounts being debited now

// Pays the sale: cash, card, simple pay, split (cash and card) or prepaid.
async function sell(c, scenario) {
  const sale = newSale()
  const how = random()
  if (how < 0.35) {
    sale.method = 'cash'
    sale.tenders = [{ method: 'cash', amount: sale.total }]
  } else if (how < 0.7 || sale.total < 2000) {
    sale.method = chance(0.85) ? 'card' : 'easy'
    sale.cardInfo = { approval_no: String(++approval), card_name: '시범카드', card_no: '94100000****1234' }
    sale.tenders = [{ method: sale.method, amount: sale.total }]
  } else if (how < 0.85 || restarting) {
    const cash = 1000 * Math.max(1, Math.floor(sale.total / 2000))
    sale.method = 'mixed'
    sale.cardInfo = {
      split_payments: [{ method: 'cash', amount: cash }, { method: 'card', amount: sale.total - cash, approval_no: String(++approval) }],
      split_total: sale.total, split_paid_total: sale.total,
    }
    sale.tenders = [{ method: 'cash', amount: cash }, { method: 'card', amount: sale.total - cash }]
  } else {
    // What other counters are debiting meanwhile is not there to spend.
    const account = pick(PREPAID)
    if ((ledger.balances.get(account.id) ?? 0) - (debiting.get(account.id) ?? 0) < sale.total) return sell(c, scenario)
    sale.method = 'store_prepaid'
    sale.tenders = [{ method: 'store_prepaid', amount: sale.total }]
    debiting.set(account.id, (debiting.get(account.id) ?? 0) + sale.total)
    try {
      return await guarded(() => sellPrepaid(c, sale, account, scenario))
    } finally {
      debiting.set(account.id, debiting.get(account.id) - sale.total)
    }
  }
  return create(c, sale, null, scenario)
}

// The balance is debited first, the order carries the debit, and the debit is linked to it.
async function sellPrepaid(c, sale, account, scenario) {
  const debit = await rpc(c, 'pos_use_store_prepaid', {
    p_user_id: account.id, p_store_id: S, p_amount: sale.total, p_order_id: null, p_reason: 'POS 매장 선결제 결제', ...c.proofs,
  })
  if (!debit?.success) {
    differences.add({ where: scenario, figure: 'prepaid debit', expected: 'success', actual: JSON.stringify(debit) })
    return null
  }
  sale.cardInfo = { store_prepaid_transaction_id: debit.transaction_id, store_prepaid_amount: sale.total }
  const stored = await create(c, sale, account.id, scenario)
  if (stored) {
    await rpc(c, 'pos_link_store_prepaid_use', { p_txn_id: debit.transaction_id, p_order_id: stored.id, p_store_id: S, ...c.proofs })
  }
  return stored
}

async function create(c, sale, prepaidUserId, scenario) {
  const answer = await createOrder(c, sale)
  if (!answer?.success) {
    differences.add({ where: scenario, figure: 'order refused', expected: 'success', actual: JSON.stringify(answer).slice(0, 200) })
    return null
  }
  return record(answer, sale, prepaidUserId)
}

// The acknowledged order in the ledger, with what a refund of it needs.
function record(answer, sale, prepaidUserId = null) {
  counts.orders += 1
  const createdAt = answer.receipt_snapshot?.captured_at ?? new Date().toISOString()
  ledger.sale({
    id: answer.order_id, day: today, hour: koreaHour(createdAt), lines: sale.lines, subtotal: sale.subtotal,
    discount: sale.discount, total: sale.total, tenders: sale.tenders, memberId: sale.memberId,
    earnsStamps: Boolean(sale.memberId) && sale.discount === 0, prepaidUserId,
  })
  const stored = ledger.orders.get(answer.order_id)
  Object.assign(stored, { createdAt: Date.parse(createdAt), number: answer.order_number, method: sale.method, request: sale })
  return stored
}

// The same order sent again, and the same client order id twice at once:
// each answer names the one order, and nothing more is stored.
async function replays(c, scenario) {
  const sale = await sell(c, scenario)
  if (!sale) return
  const again = await createOrder(c, sale.request)
  counts.replays += 1
  differences.value(`${scenario}: replay`, 'order id', sale.id, again?.order_id)
  differences.value(`${scenario}: replay`, 'stamps added', 0, again?.stamp?.added ?? 0)

  const twin = newSale()
  twin.method = 'cash'
  twin.tenders = [{ method: 'cash', amount: twin.total }]
  const [a, b] = await Promise.all([createOrder(c, twin), createOrder(c, twin)])
  counts.doubles += 1
  if (!a?.success || !b?.success || a.order_id !== b.order_id) {
    differences.add({ where: `${scenario}: same id twice at once`, figure: 'answers', expected: 'one order, twice', actual: `${a?.order_id ?? JSON.stringify(a)} / ${b?.order_id ?? JSON.stringify(b)}` })
  }
  // The order is in the ledger once, from whichever answer acknowledged it.
  const stored = [a, b].find((answer) => answer?.success)
  if (stored) record(stored, twin)
}

// ---------------------------------------------------------------- refunding

function kicc(c, phase, operationId, orderId, extra) {
  return c.client.functions.invoke('kicc-cancel', {
    body: {
      orderId, mode: 'refund', reason: '단순변심', staffId: c.staff.id, processedBy: c.staff.name, refundReason: 'change_of_mind',
      phase, operationId, requestFingerprint: `fp-${operationId}`, deviceOrderToken: c.device.token,
      operatorToken: c.proofs.p_operator_token, deviceId: c.device.deviceId, deviceType: 'pos', originPlan: [], originEffects: [],
      ...extra,
    },
  })
}
const bodyOf = async (answer) => (answer.error?.context?.json ? answer.error.context.json().catch(() => ({})) : answer.data)

// The refund dialog's row of the order: its lines with their ids.
async function orderLines(c, sale) {
  const rows = await rpc(c, 'pos_list_order_rows', {
    p_store_id: S, ...c.proofs, p_start: new Date(sale.createdAt - 2000).toISOString(), p_end: new Date(sale.createdAt + 2000).toISOString(),
    p_statuses: null, p_channels: null, p_payment_methods: null, p_search: sale.number, p_limit: 250, p_offset: 0,
  })
  const row = rows.find((r) => r.id === sale.id)
  return row ? [...row.order_items].sort((x, y) => x.line_no - y.line_no) : null
}

// The refund of `sale` as the dialog sends it: prepare, then finalize. The
// ledger takes what the stand-in finalized; `finalizeTwice` retries the
// finalize, which must answer the same.
function refund(c, sale, how, scenario) {
  return guarded(() => refundNow(c, sale, how, scenario))
}

async function refundNow(c, sale, { whole, items = [], finalizeTwice = false }, scenario, operationId = uuid()) {
  const extra = {}
  if (!whole) {
    const rows = await orderLines(c, sale)
    if (!rows) {
      differences.add({ where: scenario, figure: 'order listed for refund', expected: sale.id, actual: '(missing)' })
      return null
    }
    extra.refundItems = items.map((i) => {
      const row = rows[i.lineNo - 1]
      return { orderItemId: row.id, menuName: row.menu_name, quantity: i.quantity, amount: row.unit_price * i.quantity }
    })
    extra.amount = extra.refundItems.reduce((sum, i) => sum + i.amount, 0)
  }
  const prepared = await bodyOf(await kicc(c, 'prepare', operationId, sale.id, extra))
  if (!prepared?.success) return { refused: prepared?.error ?? 'NO_ANSWER', operationId }
  const finalized = await bodyOf(await kicc(c, 'finalize', operationId, sale.id, extra))
  if (!finalized?.success) {
    // Nothing was sent to a terminal: the prepared operation is dropped.
    await kicc(c, 'abandon', operationId, sale.id, {})
    return { refused: finalized?.error ?? 'NO_ANSWER', operationId }
  }
  const expected = whole ? sale.total - sale.refunded : extra.amount
  differences.value(scenario, `refund_amount of order ${sale.id.slice(0, 8)}`, expected, finalized.refund_amount)
  ledger.refund(sale.id, today, { amount: finalized.refund_amount, items, whole: whole || finalized.refund_amount === sale.total - sale.refunded }, scenario)
  counts.refunds += 1
  if (finalizeTwice) {
    counts.retries += 1
    const again = await bodyOf(await kicc(c, 'finalize', operationId, sale.id, extra))
    differences.value(`${scenario}: finalize retried`, 'success', true, again?.success)
    differences.value(`${scenario}: finalize retried`, 'refund_amount', finalized.refund_amount, again?.refund_amount)
  }
  return { refunded: finalized.refund_amount, operationId }
}

// A refund of an earlier sale (this day's or an earlier day's), by a counter
// whose operator may refund.
async function someRefund(refunders, scenario) {
  const candidates = [...ledger.orders.values()].filter((s) => !s.whole && s.total > 0)
  if (candidates.length === 0) return
  const sale = pick(candidates.slice(-400))
  const c = pick(refunders)
  const split = sale.tenders.length > 1
  const undiscounted = sale.discount === 0 && sale.refunded === 0
  const open = sale.lines.map((l, i) => (l.refunded < l.quantity ? i + 1 : 0)).filter(Boolean)
  if (!split && undiscounted && open.length > 0 && chance(0.5)) {
    await refund(c, sale, { whole: false, items: [{ lineNo: pick(open), quantity: 1 }], finalizeTwice: chance(0.2) }, `${scenario}: partial refund (${sale.method})`)
  } else {
    await refund(c, sale, { whole: true, finalizeTwice: chance(0.2) }, `${scenario}: whole refund (${sale.method})`)
  }
}

// Two counters refund the same line, or the whole order, at once: one refund
// goes through, the other is refused.
async function race(refunders, scenario, { whole = false } = {}) {
  const [first, second] = refunders
  const sale = await sell(first, scenario)
  if (!sale) return
  counts.races += 1
  const partial = !whole && sale.tenders.length === 1 && sale.discount === 0
  // All of the first line's units, or the whole order: there is only one of either to refund.
  // The one that goes through sends its finalize again.
  const how = partial ? { whole: false, items: [{ lineNo: 1, quantity: sale.lines[0].quantity }], finalizeTwice: true } : { whole: true, finalizeTwice: true }
  const answers = await Promise.all([refund(first, sale, how, `${scenario}: raced refund`), refund(second, sale, how, `${scenario}: raced refund`)])
  const through = answers.filter((a) => a && a.refunded !== undefined).length
  if (through !== 1) {
    differences.add({ where: `${scenario}: raced ${partial ? 'line' : 'whole'} refund from two counters`, figure: 'refunds finalized', expected: 1,
      actual: `${through} (${answers.map((a) => a?.refused ?? a?.refunded).join(', ')})` })
  }
}

// ---------------------------------------------------------------- prepaid charges

function charge(c, { method = chance(0.5) ? 'cash' : 'card', account = pick(PREPAID), amount = 10000 * (1 + Math.floor(random() * 5)), approvalNo } = {}) {
  const card = method === 'card'
  const body = {
    p_store_id: S, ...c.proofs, p_user_id: account.id, p_amount: amount, p_method: method, p_reason: '', p_name: '',
    p_approval_no: card ? (approvalNo ?? String(++approval)) : null, p_card_no: card ? '94100000****5678' : null,
    p_card_name: card ? '시범카드' : null, p_acquirer: card ? '시범카드사' : null, p_request_id: uuid(),
  }
  return body
}
const sendCharge = (c, body) => c.client.rpc('pos_charge_store_prepaid_customer', body)

// A card charge is credited only on the approval its POS reported as checkout
// evidence, which the interface delivers before it charges: one event each.
async function reportCardEvidence(c, body, scenario) {
  if (body.p_method !== 'card') return
  const eventId = uuid()
  const { data, error } = await c.client.rpc('report_terminal_checkout_events', {
    p_store_id: S, p_channel: 'pos', p_device_order_token: c.proofs.p_device_order_token, p_device_id: c.proofs.p_device_id,
    p_events: [{ event_id: eventId, attempt_id: uuid(), store_id: S, channel: 'pos', method: 'credit', state: 'approved',
      amount: body.p_amount, occurred_at: new Date().toISOString(), approval_no: body.p_approval_no,
      transaction_id: `T${body.p_approval_no}` }],
  })
  if (error || !data?.accepted?.includes(eventId)) {
    differences.add({ where: scenario, figure: 'card evidence', expected: 'accepted', actual: JSON.stringify(error ?? data).slice(0, 160) })
  }
}

function chargeTaken(scenario, body, answer) {
  const row = answer.data ?? {}
  if (answer.error || row.success !== true) {
    differences.add({ where: scenario, figure: 'prepaid charge answer', expected: 'success', actual: JSON.stringify(answer.error ?? row).slice(0, 160) })
    return
  }
  counts.charges += 1
  ledger.charge({ day: today, hour: koreaHour(row.created_at ?? new Date().toISOString()), method: body.p_method, amount: body.p_amount, userId: body.p_user_id })
}

function charges(c, scenario) {
  return guarded(async () => {
    const body = charge(c)
    await reportCardEvidence(c, body, `${scenario}: ${body.p_method} charge`)
    chargeTaken(`${scenario}: ${body.p_method} charge`, body, await sendCharge(c, body))
  })
}

// The faults of card charges: the same charge twice at once, under one
// request id and under two (a retry after a lost answer), is one credit with
// two answers of success; another account's charge whose card company gave
// the same approval number is a credit of its own.
async function chargeFaults(c, scenario) {
  for (const [what, newRequest] of [['same request id', false], ['same approval, two request ids', true]]) {
    const twice = charge(c, { method: 'card' })
    await reportCardEvidence(c, twice, `${scenario}: same card charge twice at once (${what})`)
    const answers = await Promise.all([sendCharge(c, twice), sendCharge(c, newRequest ? { ...twice, p_request_id: uuid() } : twice)])
    const where = `${scenario}: same card charge twice at once (${what})`
    const taken = answers.find((answer) => !answer.error && answer.data?.success === true)
    if (taken) chargeTaken(where, twice, taken)
    for (const answer of answers.filter((x) => x !== taken)) {
      if (answer.error || answer.data?.success !== true) {
        differences.add({ where, figure: 'answers', expected: 'success twice (the one charge)', actual: JSON.stringify(answer.error ?? answer.data).slice(0, 160) })
      } else if (answer.data.transaction_id !== taken.data.transaction_id) {
        differences.add({ where, figure: 'transaction', expected: taken.data.transaction_id, actual: answer.data.transaction_id })
      }
    }
  }
  const first = charge(c, { method: 'card', account: PREPAID[0], amount: 50000 })
  await reportCardEvidence(c, first, `${scenario}: card charge`)
  chargeTaken(`${scenario}: card charge`, first, await sendCharge(c, first))
  const other = charge(c, { method: 'card', account: PREPAID[1], amount: 50000, approvalNo: first.p_approval_no })
  await reportCardEvidence(c, other, `${scenario}: another account's card charge, same approval number`)
  const answer = await sendCharge(c, other)
  if (answer.data?.idempotent) {
    differences.add({ where: `${scenario}: another account's card charge, same approval number`, figure: 'answer', expected: 'a new charge', actual: JSON.stringify(answer.data).slice(0, 160) })
  } else chargeTaken(`${scenario}: another account's card charge, same approval number`, other, answer)
}

// ---------------------------------------------------------------- the stand-in

// Stops the stand-in and starts it again keeping its data, while the
// counters sell: their order calls fail meanwhile and are sent again with the
// same client order ids. What cannot be sent again blindly (a prepaid debit,
// a refund, a charge) runs guarded: the restart waits for those under way,
// and new ones wait for the restart.
let underWay = 0
let quiet = null
async function guarded(work) {
  while (restarting) await restarting
  underWay += 1
  try {
    return await work()
  } finally {
    underWay -= 1
    if (underWay === 0 && quiet) quiet()
  }
}

async function restart() {
  const port = new URL(settings.public_url).port
  const here = new URL('..', import.meta.url).pathname
  let done
  restarting = new Promise((resolve) => { done = resolve })
  while (underWay > 0) await new Promise((resolve) => { quiet = resolve })
  quiet = null
  counts.restarts += 1
  try {
    await promisify(execFile)(`${here}start.sh`, [process.env.HOSTED_SERVICE_BINARY, process.env.HOSTED_STATE_DIR, port, '--keep'])
  } finally {
    restarting = null
    done()
  }
}

function serviceMemory() {
  try {
    const pid = readFileSync(`${process.env.HOSTED_STATE_DIR}/service.pid`, 'utf8').trim()
    const status = readFileSync(`/proc/${pid}/status`, 'utf8')
    const field = (name) => status.match(new RegExp(`${name}:\\s+(\\d+) kB`))?.[1]
    return { rss: Number(field('VmRSS')) / 1024, peak: Number(field('VmHWM')) / 1024 }
  } catch {
    return null
  }
}

// ---------------------------------------------------------------- days

const DAY_MS = 86400000
const isoDate = (ms) => new Date(ms).toISOString().slice(0, 10)
const koreaStart = (date) => `${date}T00:00:00+09:00`
const nextDate = (date) => isoDate(Date.parse(`${date}T00:00:00Z`) + DAY_MS)

// Moves a closed day (its record, the orders rung under it, its prepaid
// movements) back by `days` days.
function moveDayBack(dayId, days) {
  const k = `interval '${days} days'`
  sql(`begin;
    update public.store_prepaid_transactions t set created_at = t.created_at - ${k}
      from public.business_days d where d.id = '${dayId}' and t.store_id = '${S}' and t.created_at >= d.opened_at and t.created_at <= d.closed_at;
    update public.order_payments set paid_at = paid_at - ${k}
      where order_id in (select order_id from pos_private.order_drawers where day_id = '${dayId}');
    update public.orders set created_at = created_at - ${k}, updated_at = updated_at - ${k}
      where id in (select order_id from pos_private.order_drawers where day_id = '${dayId}');
    update public.business_days set business_date = business_date - ${days}, opened_at = opened_at - ${k}, closed_at = closed_at - ${k}
      where id = '${dayId}';
    commit;`)
}

// Every report over the dates sold so far, against the ledger.
async function compareReports(c, label) {
  const dates = ledger.days.filter((d) => d.date).map((d) => d.date)
  const from = dates[0]
  const to = dates.at(-1)
  const window = { p_start: koreaStart(from), p_end: koreaStart(nextDate(to)) }
  const dayOf = new Map(ledger.days.map((d) => [d.index, d.date]))
  const all = ledger.settlement((x) => dayOf.get(x.day), ledger.days.map((d) => d.index))

  const [settlement] = await report(c, 'get_store_settlement', window)
  differences.fields(`${label}: get_store_settlement ${from}..${to}`, all.settlement, settlement)

  const [aggregate] = await report(c, 'get_period_sales_aggregate', window)
  const s = all.settlement
  differences.fields(`${label}: get_period_sales_aggregate`, {
    total_sales: s.net_sales, total_orders: s.total_orders, cash_sales: s.cash_sales, card_sales: s.card_sales,
    easy_sales: s.easy_sales, refund_amount: s.refund_total, refund_count: s.refund_count, cancel_amount: 0, cancel_count: 0,
  }, aggregate)

  const breakdown = await report(c, 'pos_get_daily_tender_channel_breakdown', { p_from: from, p_to: to })
  const byDate = new Map((breakdown ?? []).map((row) => [row.sale_date, row]))
  const series = []
  for (const d of ledger.days.filter((x) => x.date)) {
    const one = ledger.settlement((x) => x.day === d.index, [d.index])
    const row = byDate.get(d.date)
    differences.fields(`${label}: tender breakdown ${d.date}`, one.settlement, row?.settlement)
    differences.value(`${label}: tender breakdown ${d.date}`, 'channels',
      one.posOrders > 0 ? [{ channel: 'pos', order_count: one.posOrders, total_sales: one.posSales }] : [], row?.channels)
    if (one.settlement.total_orders > 0 || one.settlement.net_sales !== 0) {
      series.push({ sale_date: d.date, net_sales_amount: one.settlement.net_sales, order_count: one.settlement.total_orders })
    }
  }
  differences.list(`${label}: get_daily_sales_series`, series, await report(c, 'get_daily_sales_series', window), 'sale_date')

  const hours = []
  for (let h = 0; h < 24; h += 1) {
    const one = ledger.settlement((x) => dayOf.get(x.day) && x.hour === h).settlement
    if (one.total_orders > 0 || one.net_sales !== 0) {
      hours.push({ sale_hour: h, net_sales_amount: one.net_sales, total_quantity: one.total_quantity, order_count: one.total_orders })
    }
  }
  differences.list(`${label}: get_hourly_sales_summary`, hours, await report(c, 'get_hourly_sales_summary', window), 'sale_hour')

  const products = [...all.products].filter(([, p]) => p.quantity !== 0 || p.amount !== 0)
    .map(([name, p]) => ({ menu_name: name, total_quantity: p.quantity, total_amount: p.amount }))
  differences.list(`${label}: get_top_products`, products, await report(c, 'get_top_products', { ...window, p_limit: 50 }), 'menu_name')
}

// Stamp cards, reward coupons and prepaid balances against the ledger.
const stampBase = new Map() // member -> reward coupons issued before the soak
async function compareAccounts(c, label) {
  for (const m of MEMBERS) {
    const total = ledger.stamps.get(m.id)
    const card = await rpc(c, 'pos_lookup_member', { p_phone: m.phone, p_store_id: S, ...c.proofs })
    differences.value(`${label}: stamp card ${m.phone}`, 'stamp_count', total % 10, card?.stamp_count)
    const [[coupons]] = sql(`select count(*) from pos_private.coupon_codes k join pos_private.coupon_offers o on o.id = k.offer_id
                             where k.user_id = '${m.id}' and k.status = 'issued' and o.is_stamp_reward`)
    differences.value(`${label}: reward coupons ${m.phone}`, 'issued since the start', Math.floor(total / 10) - Math.floor(stampBase.get(m.id) / 10),
      Number(coupons) - stampBase.get(`${m.id}:coupons`))
  }
  // Every acknowledged order is stored, once.
  const [[stored]] = sql(`select count(*) from public.orders where store_id = '${S}' and created_at > now() - interval '400 days'`)
  differences.value(`${label}: orders stored`, 'count', ledger.orders.size, Number(stored))
  for (const a of PREPAID) {
    const found = await rpc(c, 'pos_lookup_store_prepaid_customer', { ...c.proofs, p_store_id: S, p_customer_number: a.number })
    differences.value(`${label}: prepaid balance ${a.number}`, 'balance', ledger.balances.get(a.id), found?.prepaid_balance)
  }
}

async function closeDay(c, index, dayId, businessDate, targetDate) {
  const drawer = ledger.drawer(index)
  ledger.days[index].closeCash = drawer.expected_cash
  const closed = await rpc(c, 'pos_daily_close', { p_store_id: S, ...c.proofs, p_closing_data: { close_cash: drawer.expected_cash } })
  const label = `day ${index + 1} close`
  if (!closed?.success) {
    differences.add({ where: label, figure: 'close', expected: 'success', actual: JSON.stringify(closed) })
    return
  }
  const summary = closed.summary
  differences.fields(`${label}: drawer`, drawer, summary.drawer)
  differences.fields(`${label}: summary`, { expected_cash: drawer.expected_cash, cash_diff: 0, close_cash: drawer.expected_cash }, summary)
  const one = ledger.settlement((x) => x.day === index, [index]).settlement
  differences.fields(`${label}: summary`, {
    total_sales: one.net_sales, total_orders: one.total_orders, cash_sales: one.cash_sales, card_sales: one.card_sales,
    easy_sales: one.easy_sales, prepaid_sales: one.prepaid_sales, total_refunds: one.refund_total, cash_refund: one.cash_refund,
    card_refund: one.card_refund, easy_refund: one.easy_refund, discount_total: one.discount_total,
    sales_date_expected_cash: one.expected_cash,
  }, summary)
  const shift = Math.round((Date.parse(`${businessDate}T00:00:00Z`) - Date.parse(`${targetDate}T00:00:00Z`)) / DAY_MS)
  moveDayBack(dayId, shift)
  ledger.days[index].date = targetDate
  for (const sale of ledger.orders.values()) if (sale.day === index) sale.createdAt -= shift * DAY_MS
}

// ---------------------------------------------------------------- the run

async function main() {
  // The soak's month starts clean: the seed's sales go two years back.
  sql(`update public.orders set created_at = created_at - interval '2 years' where store_id = '${S}';
       update public.order_payments set paid_at = paid_at - interval '2 years' where store_id = '${S}';
       update public.manual_sales set created_at = created_at - interval '2 years' where store_id = '${S}';
       update public.store_prepaid_transactions set created_at = created_at - interval '2 years' where store_id = '${S}';
       insert into pos_private.coupon_codes (code, offer_id, status, expires_at)
       select 'SOAKP' || lpad(g::text, 7, '0'), '5b1c0de0-0000-4000-8000-0000000c0001', 'issued', now() + interval '60 days'
       from generate_series(1, ${DAYS * ORDERS_PER_DAY}) g;
       insert into pos_private.coupon_codes (code, offer_id, status)
       select 'SOAKB' || lpad(g::text, 7, '0'), '5b1c0de0-0000-4000-8000-0000000c0004', 'issued'
       from generate_series(1, ${DAYS * ORDERS_PER_DAY}) g;`)
  const counters = []
  for (const staff of STAFF) counters.push(await counter(staff))
  const [owner, manager] = counters
  const refunders = [owner, manager]

  for (const m of MEMBERS) {
    const card = await rpc(owner, 'pos_lookup_member', { p_phone: m.phone, p_store_id: S, ...owner.proofs })
    ledger.stamps.set(m.id, card.stamp_count)
    stampBase.set(m.id, card.stamp_count)
    const [[coupons]] = sql(`select count(*) from pos_private.coupon_codes k join pos_private.coupon_offers o on o.id = k.offer_id
                             where k.user_id = '${m.id}' and k.status = 'issued' and o.is_stamp_reward`)
    stampBase.set(`${m.id}:coupons`, Number(coupons))
  }
  for (const a of PREPAID) {
    const found = await rpc(owner, 'pos_lookup_store_prepaid_customer', { ...owner.proofs, p_store_id: S, p_customer_number: a.number })
    ledger.balances.set(a.id, found.prepaid_balance)
  }

  const started = performance.now()
  const firstTarget = Date.parse(`${isoDate(Date.now() + 9 * 3600000)}T00:00:00Z`) - DAYS * DAY_MS
  for (let d = 0; d < DAYS; d += 1) {
    today = d
    const opened = await rpc(owner, 'pos_daily_open', { p_store_id: S, ...owner.proofs, p_opening_cash: FLOAT })
    if (!opened?.success) throw new Error(`opening day ${d + 1}: ${JSON.stringify(opened)}`)
    ledger.openDay(d, FLOAT)
    const [[dayId]] = sql(`select id from public.business_days where store_id = '${S}' and closed_at is null`)
    const scenario = `day ${d + 1}`
    const before = differences.rows.length

    // Each counter sells its share; the refunders also refund now and then.
    // On day 2 (and every tenth day) the stand-in restarts halfway through
    // the day, while the counters go on selling.
    const share = Math.ceil(ORDERS_PER_DAY / counters.length)
    let restartAfter = d === 1 || (d > 0 && d % 10 === 0) ? counts.orders + Math.floor(ORDERS_PER_DAY / 2) : Infinity
    let restarted = Promise.resolve()
    await Promise.all(counters.map(async (c, n) => {
      for (let i = 0; i < share; i += 1) {
        if (counts.orders >= restartAfter) {
          restartAfter = Infinity
          restarted = restart()
        }
        // While the stand-in restarts the counters go on selling (what may
        // not be sent again blindly waits for it or is left for later).
        const what = random()
        if (what < 0.02) await replays(c, scenario)
        else if (what < 0.03 && n < 2 && !restarting) await race(n === 0 ? refunders : [manager, owner], scenario)
        else await sell(c, scenario)
        if (n < 2 && chance(0.08) && !restarting) await someRefund(refunders, scenario)
        if (n === 1 && chance(0.01) && !restarting) await charges(c, scenario)
      }
    }))
    await restarted
    // Every day at least one raced refund of a line and one of a whole order.
    await Promise.all([race(refunders, scenario), race([manager, owner], scenario, { whole: true })])
    await chargeFaults(manager, scenario)
    await closeDay(owner, d, dayId, opened.business_date, isoDate(firstTarget + d * DAY_MS))
    ledger.faults.splice(0).forEach((f) => differences.add({ where: f.scenario, figure: f.figure, expected: f.expected, actual: f.actual }))
    await compareReports(owner, `day ${d + 1}`)
    await compareAccounts(owner, `day ${d + 1}`)
    const found = differences.rows.length - before
    console.log(`day ${d + 1} (${ledger.days[d].date}): ${counts.orders} orders so far, ${counts.refunds} refunds; ${found} difference(s) this day`)
  }
  const seconds = (performance.now() - started) / 1000

  const sorted = [...createTimes].sort((a, b) => a - b)
  const ms = (v) => `${v.toFixed(1)} ms`
  console.log(`\n${DAYS} days, ${counts.orders} orders in ${seconds.toFixed(1)} s: ${(counts.orders / seconds).toFixed(1)} orders/s with ${counters.length} counters`)
  console.log(`pos_create_order: p50 ${ms(percentile(sorted, 50))}, p99 ${ms(percentile(sorted, 99))}, max ${ms(sorted.at(-1))}`)
  for (const [name, times] of reportTimes) {
    const t = [...times].sort((a, b) => a - b)
    console.log(`${name}: ${t.length} calls, p50 ${ms(percentile(t, 50))}, max ${ms(t.at(-1))}`)
  }
  const memory = serviceMemory()
  if (memory) console.log(`stand-in memory: ${memory.rss.toFixed(1)} MiB resident, peak ${memory.peak.toFixed(1)} MiB`)
  console.log(`refunds ${counts.refunds} (${counts.retries} finalize retries), raced ${counts.races}, replays ${counts.replays}, same id twice at once ${counts.doubles}, ` +
              `prepaid charges ${counts.charges}, restarts ${counts.restarts} (${counts.resent} calls sent again)`)
  if (differences.rows.length > 0) {
    console.log(`\n${differences.rows.length} difference(s) from the ledger:`)
    differences.print()
    process.exit(1)
  }
  console.log('0 differences from the ledger')
  process.exit(0)
}

main().catch((failure) => {
  console.error(failure)
  process.exit(2)
})
