// One store's counter and closing report while other stores flood the
// stand-in (not a test). Store A is the seed store: its cashier rings cash
// sales one after the other, and its manager reads the closing report (the
// day's settlement and tender breakdown) again and again. Beside that, one
// flood at a time:
// - 64 anonymous sessions reading the head office's catalogue nested three
//   levels deep;
// - 64 sessions of store B sending 200-line member orders with the tokens of
//   8 paired devices;
// - 64 loops of store C's cashier searching all its orders (a busy store of
//   500 orders a day for 400 days) for a number that matches nothing;
// - 64 loops of store C's year reports.
// Prints store A's sale and report latency (p50/p99) at rest and under each.
// Run through hosted/bench.sh --stores.
import { Worker } from 'node:worker_threads'
import { buildBusyStore, cashSale, closingReport, fmt, operatorClient, saleProofs, sample, sleep } from './load_fixtures.js'
import { floodNames, storeB } from './store_floods.js'
import { seed, sql } from './support.js'

const SAMPLE_MS = 15_000

console.log(`building store C: ${fmt(buildBusyStore() / 1000)} s`)
sql(`insert into staff (id, store_id, name, role, pin_hash) values ('${storeB.cashier}', '${storeB.id}', '부하 점원', 'cashier',
       extensions.crypt('${storeB.pin}', extensions.gen_salt('bf'))) on conflict do nothing`)

// Store A.
const cashier = await operatorClient(seed.pairingCode, seed.cashier.id, seed.cashier.pin)
const cashierProofs = await saleProofs(cashier.client, seed.storeId, seed.cashier.id, cashier.proofs)
const manager = await operatorClient(seed.pairingCode, seed.manager.id, seed.manager.pin)
const sale = () => cashSale(cashier.client, seed.storeId, seed.cashier.id, cashierProofs)
async function storeA() {
  const [sales, reports] = await Promise.all([sample(SAMPLE_MS, 50, sale), sample(SAMPLE_MS, 200, () => closingReport(manager, seed.storeId))])
  return `  counter sales ${sales}\n  closing reports ${reports}`
}

console.log(`store A (the seed store): cash sales one after the other, and the closing report (the day's settlement and tender breakdown); ${SAMPLE_MS / 1000} s each`)
console.log(`at rest:\n${await storeA()}`)
// Each flood runs in a thread of its own, so that its loops do not delay
// store A's calls in this one.
for (const name of floodNames) {
  const worker = new Worker(new URL('./store_floods.js', import.meta.url), { workerData: { name } })
  const next = () => new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject) })
  await next()
  await sleep(1000)
  const figures = await storeA()
  worker.postMessage('stop')
  console.log(`during ${name}:\n${figures}\n  the flood got: ${await next()}`)
  await worker.terminate()
  await sleep(1000)
}
process.exit(0)
