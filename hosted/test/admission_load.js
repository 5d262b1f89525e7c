// Store A's counter under the floods that admission answers (not a test):
// its cashier rings cash sales one after the other, its manager reads the
// closing report (the day's settlement and tender breakdown) again and
// again, and a paired session reads the catalogue, at rest and during each
// flood of admission_floods.js (forged and relabelled calls naming store A,
// 200 realtime sockets of one session, 200 anonymous readers), each from
// a thread of its own. Prints each figure beside the same at rest, with its
// goal, and the machine's load. Run through hosted/bench.sh --admission.
import { loadavg } from 'node:os'
import { Worker } from 'node:worker_threads'
import { catalogueSelect, floodNames, storeB } from './admission_floods.js'
import { cashSale, closingReport, fmt, measure, operatorClient, saleProofs, sleep } from './load_fixtures.js'
import { percentile } from './measures.js'
import { pairedClient, seed, sql } from './support.js'

const SAMPLE_MS = 15_000
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ')

sql(`insert into staff (id, store_id, name, role, pin_hash) values ('${storeB.cashier}', '${storeB.id}', '부하 점원', 'cashier',
       extensions.crypt('${storeB.pin}', extensions.gen_salt('bf'))) on conflict do nothing`)
const cashier = await operatorClient(seed.pairingCode, seed.cashier.id, seed.cashier.pin)
const cashierProofs = await saleProofs(cashier.client, seed.storeId, seed.cashier.id, cashier.proofs)
const manager = await operatorClient(seed.pairingCode, seed.manager.id, seed.manager.pin)
const { client: reader } = await pairedClient()

async function storeA(ms = SAMPLE_MS) {
  const [sales, reports, reads] = await Promise.all([
    measure(ms, 50, () => cashSale(cashier.client, seed.storeId, seed.cashier.id, cashierProofs)),
    measure(ms, 200, () => closingReport(manager, seed.storeId)),
    measure(ms, 100, () => reader.from('menus').select(catalogueSelect)),
  ])
  return { sales, reports, reads }
}

// Each figure of store A with its goal: the p99 of sales and catalogue reads,
// the longest closing report.
const goals = [
  ['counter sale', 'sales', 'p99', 200],
  ['closing report', 'reports', 'max', 2000],
  ['catalogue read of a paired session', 'reads', 'p99', 500],
]
const figure = ({ latencies }, which) => (which === 'max' ? latencies.at(-1) : percentile(latencies, 99))

function report(columns) {
  const [, rest] = columns[0]
  return columns.slice(1).map(([name, figures]) => [`store A during ${name}:`, ...goals.map(([what, key, which, goal]) => {
    const { latencies, failed } = figures[key]
    return `  ${what}: ${latencies.length} answers, p50 ${fmt(percentile(latencies, 50))} ms, ${which} ${fmt(figure(figures[key], which))} ms ` +
      `(at rest ${fmt(figure(rest[key], which))} ms; goal under ${goal} ms), failed: ${failed}`
  })].join('\n')).join('\n')
}

console.log(`load average at the start: ${load()}`)
await storeA(3000) // the first calls fill the service's and the database's caches
const columns = [['at rest', await storeA()]]
for (const name of floodNames) {
  const worker = new Worker(new URL('./admission_floods.js', import.meta.url), { workerData: { name } })
  const next = () => new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject) })
  console.log(`setting up: ${name}`)
  await next()
  await sleep(1000)
  const figures = await storeA()
  worker.postMessage('stop')
  console.log(`  the flood got: ${await next()}`)
  await worker.terminate()
  columns.push([name, figures])
  await sleep(1000)
}
console.log(`load average at the end: ${load()}\n`)
console.log(report(columns))
process.exit(0)
