// The report procedures on a busy store (not a test): builds a store with 500
// orders a day for 400 days (cash, card, simple pay, store prepaid and split
// sales, full and partial refunds, cancellations, a closed business day each
// day), fills the kept report figures with year settlements (each call's
// time), prints each report's time over 1, 31 and 400 days, and the latency of
// a counter call of another store (a cash sale at the seed store) at rest and
// while 64 loops ask the busy store for its year. Run through
// hosted/bench.sh --reports.
import { BUSY, BUSY_CODE, BUSY_OWNER, buildBusyStore, cashSale, fmt, operatorClient, saleProofs, sample, sleep, timed } from './load_fixtures.js'
import { seed, sql } from './support.js'

const REPORT_LOOPS = 64
const SAMPLE_MS = 20_000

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

// The counter: a cash sale at the seed store, one after the other.
const counter = await operatorClient(seed.pairingCode, seed.cashier.id, seed.cashier.pin)
const proofs = await saleProofs(counter.client, seed.storeId, seed.cashier.id, counter.proofs)
const sale = () => cashSale(counter.client, seed.storeId, seed.cashier.id, proofs)
const counterSales = (ms) => sample(ms, 50, sale)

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
