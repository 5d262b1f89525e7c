// The report procedures on a busy store (not a test): builds a store with 500
// orders a day for 400 days (cash, card, simple pay, store prepaid and split
// sales, full and partial refunds, cancellations, a closed business day each
// day), fills the kept report figures with year settlements (each call's
// time), prints each report's time over 1, 31 and 400 days, and the latency of
// a counter call of another store (a cash sale at the seed store) at rest and
// while 64 loops ask the busy store for its year. Run through
// hosted/bench.sh --reports.
import { percentile } from './measures.js'
import { pairedDevice, seed, signedInClient, sql } from './support.js'

const BUSY = '5b1c0de0-0000-4000-8000-0000000000f1'
const BUSY_CODE = 'MIR-BUSY01'
const BUSY_OWNER = '5b1c0de0-0000-4000-8000-0000000000f2'
const REPORT_LOOPS = 64
const SAMPLE_MS = 20_000
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const fmt = (n) => (n === undefined ? '-' : n.toFixed(0))

function buildBusyStore() {
  const started = Date.now()
  // Rows are written directly, without the realtime and snapshot triggers.
  sql(`set session_replication_role = replica;
    insert into stores (id, name) values ('${BUSY}', '바쁜 매장') on conflict do nothing;
    insert into staff (id, store_id, name, role, pin_hash)
    values ('${BUSY_OWNER}', '${BUSY}', '바쁜 점주', 'owner', extensions.crypt('2580', extensions.gen_salt('bf'))) on conflict do nothing;
    insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
    values (pos_private.digest_hex('${BUSY_CODE}'), '${BUSY}', null, null) on conflict do nothing;
    insert into orders (id, store_id, order_number, status, channel, subtotal, discount, total, created_at, refund_status)
    select md5('${BUSY}' || g)::uuid, '${BUSY}', 'B' || g,
           case when g % 100 = 7 then 'cancelled' when g % 50 = 3 then 'refunded' else 'completed' end,
           (array['pos', 'pos', 'pos', 'kiosk', 'app'])[1 + g % 5],
           4000 + (g % 7) * 500, case when g % 10 = 0 then 500 else 0 end,
           4000 + (g % 7) * 500 - case when g % 10 = 0 then 500 else 0 end,
           ((current_date - 400 + g / 500)::timestamp + interval '8 hours' + (g % 500) * interval '100 seconds') at time zone 'Asia/Seoul',
           case when g % 50 = 13 then 'partial' end
    from generate_series(0, 400 * 500 - 1) g;
    insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
    select o.id, o.store_id, l, case l when 1 then '아메리카노' else '쿠키' end, case l when 1 then 1 + g % 3 else 1 end,
           0, case l when 1 then o.subtotal - 500 * (g % 2) else 500 end
    from orders o, lateral (select substr(o.order_number, 2)::integer as g) x, generate_series(1, 1 + g % 2) l
    where o.store_id = '${BUSY}';
    insert into order_payments (order_id, store_id, method, amount, card_info, paid_at, kicc_raw_response)
    select o.id, o.store_id, m, o.total,
           case m when 'mixed' then jsonb_build_object('split_payments', jsonb_build_array(
             jsonb_build_object('method', 'card', 'amount', o.total - 1000), jsonb_build_object('method', 'cash', 'amount', 1000))) end,
           o.created_at,
           case when o.refund_status = 'partial'
                then '{"cancel_history": [{"requested_amount": 1000, "refund_items": [{"menu_name": "쿠키", "quantity": 1, "amount": 500}]}]}'::jsonb end
    from orders o, lateral (select substr(o.order_number, 2)::integer as g) x,
         lateral (select case when g % 20 < 5 then 'cash' when g % 20 < 14 then 'card' when g % 20 < 17 then 'easy'
                              when g % 20 = 17 then 'store_prepaid' else 'mixed' end as m) y
    where o.store_id = '${BUSY}';
    insert into business_days (store_id, business_date, opened_at, open_cash, last_heartbeat_at, closed_at, close_reason, close_cash)
    select '${BUSY}', d, (d + interval '8 hours') at time zone 'Asia/Seoul', 100000,
           (d + interval '22 hours 30 minutes') at time zone 'Asia/Seoul', (d + interval '22 hours 30 minutes') at time zone 'Asia/Seoul',
           'manual', 100000
    from generate_series(current_date - 400, current_date - 1, interval '1 day') g, lateral (select g::date as d) x;`)
  sql('analyze')
  return Date.now() - started
}

async function operatorClient(code, staffId, pin) {
  const { client } = await signedInClient({ storeId: null })
  const device = await pairedDevice(client, code)
  const { data, error } = await client.rpc('create_device_operator_session', {
    p_store_id: device.storeId, p_staff_id: staffId, p_pin: pin, p_client_channel: 'pos',
    p_device_id: device.deviceId, p_device_order_token: device.token,
  })
  if (error || !data?.operator_token) throw new Error(`operator session: ${JSON.stringify(error ?? data)}`)
  const proofs = { p_device_order_token: device.token, p_operator_token: data.operator_token, p_device_id: device.deviceId, p_staff_id: staffId }
  return { client, device, proofs }
}

const korea = (daysAgo) => new Date(Date.now() + 9 * 3600_000 - daysAgo * 86_400_000).toISOString().slice(0, 10)
const windowOf = (days) => ({ start: `${korea(days)}T00:00:00+09:00`, end: `${korea(0)}T00:00:00+09:00`, from: korea(days), to: korea(1) })

const reports = [
  ['get_store_settlement', (w) => ({ p_start: w.start, p_end: w.end })],
  ['pos_get_daily_tender_channel_breakdown', (w) => ({ p_from: w.from, p_to: w.to })],
  ['get_hourly_sales_summary', (w) => ({ p_start: w.start, p_end: w.end })],
  ['get_daily_sales_series', (w) => ({ p_start: w.start, p_end: w.end })],
  ['get_period_sales_aggregate', (w) => ({ p_start: w.start, p_end: w.end })],
  ['get_top_products', (w) => ({ p_start: w.start, p_end: w.end, p_limit: 10 })],
]

async function timed(call) {
  const t = performance.now()
  const { error } = await call()
  return { ms: performance.now() - t, error: error?.code ?? error?.message }
}

console.log(`building the busy store: ${fmt(buildBusyStore() / 1000)} s`)
// How fast this machine is at the moment (the figures below scale with it):
// one plain sum over the busy store's orders, less a psql round trip.
const took = (statement) => { const t = performance.now(); sql(statement); return performance.now() - t }
const calibration = took(`select count(*), sum(total) from orders where store_id = '${BUSY}'`) - took('select 1')
console.log(`a plain sum over the busy store's 200,000 orders: ${fmt(calibration)} ms`)
const owner = await operatorClient(BUSY_CODE, BUSY_OWNER, '2580')
const report = (name, args) => owner.client.rpc(name, { p_store_id: BUSY, ...args, ...owner.proofs })

// The reports keep the figures of business dates that have ended, and a year
// written straight into the tables has none yet: the first year reports fill
// them, each as much as its time allows (computing the rest live), until a
// call finds every ended date kept. The table below is then the reports' time
// on a store whose past dates are kept, as on a store that runs day by day.
const keptDates = () => Number(sql(`select count(*) from pos_private.kept_date_figures where store_id = '${BUSY}'`)[0][0])
const fills = []
for (let before = -1; keptDates() !== before && fills.length < 20;) {
  before = keptDates()
  const { ms, error } = await timed(() => report('get_store_settlement', { p_start: windowOf(400).start, p_end: windowOf(400).end }))
  fills.push(error ? `${fmt(ms)} (${error})` : fmt(ms))
}
console.log(`filling the kept figures with year settlements: ${fills.join(', ')} ms; ${keptDates()} dates kept`)

console.log('\nreport procedure                          1 day     31 days    400 days   (median of 3, ms)')
for (const [name, args] of reports) {
  const cells = []
  for (const days of [1, 31, 400]) {
    const runs = []
    for (let i = 0; i < 3; i += 1) runs.push(await timed(() => report(name, args(windowOf(days)))))
    runs.sort((a, b) => a.ms - b.ms)
    cells.push(runs[1].error ? `${fmt(runs[1].ms)} (${runs[1].error})` : fmt(runs[1].ms))
  }
  console.log(`${name.padEnd(40)} ${cells.map((c) => c.padStart(10)).join(' ')}`)
}

// The counter: a cash sale at the seed store, one after the other, with the
// device proof (and the operator's, where the procedure takes it).
const counter = await operatorClient(seed.pairingCode, seed.cashier.id, seed.cashier.pin)
const sale = (proofs) => counter.client.rpc('pos_create_order', {
  p_store_id: seed.storeId, p_staff_id: seed.cashier.id,
  p_items: [{ menu_id: null, menu_name: '라떼', quantity: 1, unit_price: 4500, total_price: 4500, selected_options: [] }],
  p_subtotal: 4500, p_discount: 0, p_total: 4500, p_payment_method: 'cash', p_client_order_id: crypto.randomUUID(), ...proofs,
})
// The proofs the schema's pos_create_order takes: the device's token with its
// id, else (an older schema) the token alone.
const deviceProofs = { p_device_order_token: counter.proofs.p_device_order_token, p_device_id: counter.proofs.p_device_id }
const saleProofs = (await sale(counter.proofs)).error?.code !== 'PGRST202' ? counter.proofs
  : (await sale(deviceProofs)).error?.code !== 'PGRST202' ? deviceProofs
  : { p_device_order_token: counter.proofs.p_device_order_token }
async function counterSales(ms) {
  const latencies = []
  const failures = new Map()
  const end = Date.now() + ms
  while (Date.now() < end) {
    const { ms: took, error } = await timed(() => sale(saleProofs))
    if (error) failures.set(error, (failures.get(error) ?? 0) + 1)
    else latencies.push(took)
    await sleep(50)
  }
  latencies.sort((a, b) => a - b)
  const failed = [...failures].map(([k, v]) => `${k}×${v}`).join(', ') || 'none'
  return `${latencies.length} sales, p50 ${fmt(percentile(latencies, 50))} ms, p99 ${fmt(percentile(latencies, 99))} ms, max ${fmt(latencies.at(-1))} ms; failed: ${failed}`
}

console.log(`\ncounter sale at rest: ${await counterSales(5000)}`)
const answers = new Map()
let running = true
const loops = Promise.all(Array.from({ length: REPORT_LOOPS }, async () => {
  const year = windowOf(400)
  while (running) {
    const { error } = await timed(() => report('pos_get_daily_tender_channel_breakdown', { p_from: year.from, p_to: year.to }))
    const kind = error ?? 'ok'
    answers.set(kind, (answers.get(kind) ?? 0) + 1)
  }
}))
await sleep(1000)
console.log(`counter sale during ${REPORT_LOOPS} loops of the busy store's year: ${await counterSales(SAMPLE_MS)}`)
running = false
await loops
console.log(`the report loops got: ${[...answers].map(([k, v]) => `${k}×${v}`).join(', ')}`)
process.exit(0)
