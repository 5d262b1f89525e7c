// The floods of store_load.js, each run in a worker thread of its own: the
// worker sets its flood up, says so, runs it until told to stop, and answers
// what the flood's calls got.
import { isMainThread, parentPort, workerData } from 'node:worker_threads'
import { BUSY, BUSY_CODE, BUSY_OWNER, cashSale, operatorClient, saleProofs, sessionsPairedThrough, timed } from './load_fixtures.js'
import { otherStore, signedInClient } from './support.js'

const LOOPS = 64
const korea = (daysAgo) => new Date(Date.now() + 9 * 3600_000 - daysAgo * 86_400_000).toISOString().slice(0, 10)

// Store B: a store of its own with a pairing code; store_load.js adds its cashier.
export const storeB = { ...otherStore('5b1c0de0-0000-4000-8000-0000000000b7'), cashier: '5b1c0de0-0000-4000-8000-0000000000b8', pin: '4321' }
const member = '5b1c0de0-0000-4000-8000-0000000000c5'

const sessions = (count) => Promise.all(Array.from({ length: count }, async () => (await signedInClient({ storeId: null })).client))

const floods = {
  '64 anonymous sessions reading the catalogue three levels deep': async () => {
    const readers = await sessions(LOOPS)
    const select = 'a:id, b:name, c:menu_category_mappings(d:category_id, e:menu_categories(id, name, menus!menus_category_id_fkey(id, name)))'
    return (i) => readers[i].from('menus').select(select)
  },
  '64 sessions of store B sending 200-line member orders with 8 devices\' tokens': async () => {
    const devices = []
    for (let i = 0; i < 8; i += 1) devices.push(await operatorClient(storeB.code, storeB.cashier, storeB.pin))
    const proofs = await Promise.all(devices.map((d) => saleProofs(d.client, storeB.id, storeB.cashier, d.proofs)))
    const senders = (await Promise.all(devices.map((d) => sessionsPairedThrough(d.device, LOOPS / 8)))).flat()
    return (i) => cashSale(senders[i].client, storeB.id, storeB.cashier, proofs[i % 8], { lines: 200, userId: member })
  },
  '64 loops of store C\'s cashier searching all its orders for a number that matches nothing': async () => {
    const owner = await operatorClient(BUSY_CODE, BUSY_OWNER, '2580')
    const searchers = (await sessionsPairedThrough(owner.device, 16)).map(({ client }) => client)
    return (i) => searchers[i % 16].rpc('pos_list_order_rows', {
      p_store_id: BUSY, ...owner.proofs, p_start: null, p_end: null, p_statuses: null, p_channels: null,
      p_payment_methods: null, p_search: 'NOMATCH', p_limit: 50, p_offset: 0,
    })
  },
  '64 loops of store C\'s year reports': async () => {
    const owner = await operatorClient(BUSY_CODE, BUSY_OWNER, '2580')
    const readers = (await sessionsPairedThrough(owner.device, 16)).map(({ client }) => client)
    const year = { from: korea(400), to: korea(1), start: `${korea(400)}T00:00:00+09:00`, end: `${korea(0)}T00:00:00+09:00` }
    return (i) => (i % 2
      ? readers[i % 16].rpc('pos_get_daily_tender_channel_breakdown', { p_store_id: BUSY, ...owner.proofs, p_from: year.from, p_to: year.to })
      : readers[i % 16].rpc('get_store_settlement', { p_store_id: BUSY, ...owner.proofs, p_start: year.start, p_end: year.end }))
  },
}

export const floodNames = Object.keys(floods)

if (!isMainThread) {
  const once = await floods[workerData.name]()
  const answers = new Map()
  let running = true
  parentPort.once('message', () => { running = false })
  const loops = Promise.all(Array.from({ length: LOOPS }, async (_, i) => {
    while (running) {
      const { error } = await timed(() => once(i))
      answers.set(error ?? 'ok', (answers.get(error ?? 'ok') ?? 0) + 1)
      // Lets the stop message in even when every answer comes at once.
      await new Promise((r) => setImmediate(r))
    }
  }))
  parentPort.postMessage('ready')
  await loops
  parentPort.postMessage([...answers].map(([k, v]) => `${k}×${v}`).join(', '))
}
