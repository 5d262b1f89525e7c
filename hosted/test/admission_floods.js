// The floods of admission_load.js, each run in a worker thread of its own:
// the worker sets its flood up, says so, runs it until told to stop, and
// answers what the flood's requests got.
import { isMainThread, parentPort, workerData } from 'node:worker_threads'
import { addressAgent, httpsRequest, json, realtimeSocket } from './attackers.js'
import { operatorClient, saleArguments, saleProofs, sessionsPairedThrough } from './load_fixtures.js'
import { otherStore, pairedClient, seed } from './support.js'

// Store B: a store of its own with a pairing code; admission_load.js adds its cashier.
export const storeB = { ...otherStore('5b1c0de0-0000-4000-8000-0000000000e1'), cashier: '5b1c0de0-0000-4000-8000-0000000000e2', pin: '4321' }
// The catalogue three levels deep, as the client library sends it (without spaces).
export const catalogueSelect = 'a:id,b:name,c:menu_category_mappings(d:category_id,e:menu_categories(id,name,menus!menus_category_id_fkey(id,name)))'
const catalogue = `/rest/v1/menus?select=${encodeURIComponent(catalogueSelect)}`
const member = '5b1c0de0-0000-4000-8000-0000000000c5'
const korea = () => new Date(Date.now() + 9 * 3600_000).toISOString().slice(0, 10)
const bearer = (token) => ({ Authorization: `Bearer ${token}` })
// Agents of `count` loopback addresses 127.0.<net>.1…, `each` connections apiece.
const agents = (net, count, each) => Array.from({ length: count }, (_, i) => addressAgent(`127.0.${net}.${i + 1}`, each))

async function signUpFrom(localAddress) {
  const res = await httpsRequest({ method: 'POST', path: '/auth/v1/signup', body: '{}', localAddress })
  if (res.status !== 200) throw new Error(`sign-up from ${localAddress}: ${res.status} ${res.body}`)
  return json(res).access_token
}

// Each flood: its loops, and the setup that answers one loop's request (a
// label of what it got).
const floods = {
  'forged calls naming store A: 200 connections from 8 addresses, half with the publishable key and forged proofs, half with no key': {
    loops: 200,
    setup: async () => {
      const from = agents(2, 8, 25)
      const today = korea()
      const body = JSON.stringify({
        p_store_id: seed.storeId, p_device_order_token: 'forged', p_operator_token: 'forged', p_device_id: 'forged',
        p_staff_id: seed.manager.id, p_start: `${today}T00:00:00+09:00`, p_end: `${today}T23:59:59+09:00`,
      })
      return async (i) => String((await httpsRequest({
        method: 'POST', path: '/rest/v1/rpc/get_store_settlement', body, agent: from[i % 8], headers: i % 2 ? { apikey: '' } : {},
      })).status)
    },
  },
  'relabelled calls: 64 sessions paired with store B sending its 200-line orders naming store A (twice-named members, a made-up store, A alone, B\'s own)': {
    loops: 64,
    setup: async () => {
      const devices = []
      for (let i = 0; i < 8; i += 1) devices.push(await operatorClient(storeB.code, storeB.cashier, storeB.pin))
      const proofs = await Promise.all(devices.map((d) => saleProofs(d.client, storeB.id, storeB.cashier, d.proofs)))
      const senders = (await Promise.all(devices.map((d) => sessionsPairedThrough(d.device, 8)))).flat()
        .map(({ session }) => session.access_token)
      const from = agents(5, 1, 64)[0]
      const shapes = [
        (args) => `{"p_store_id":"${seed.storeId}",${JSON.stringify(args).slice(1, -1)},"p\\u005fstore_id":"${storeB.id}"}`,
        (args) => `{"p_store_id":"${crypto.randomUUID()}",${JSON.stringify(args).slice(1, -1)},"p\\u005fstore_id":"${storeB.id}"}`,
        (args) => JSON.stringify({ ...args, p_store_id: seed.storeId }),
        (args) => JSON.stringify({ ...args, p_store_id: storeB.id }),
      ]
      let sent = 0
      return async (i) => {
        const { p_store_id: _, ...args } = saleArguments(storeB.id, storeB.cashier, proofs[i % 8], { lines: 200, userId: member })
        const shape = sent++ % shapes.length
        const res = await httpsRequest({ method: 'POST', path: '/rest/v1/rpc/pos_create_order', body: shapes[shape](args), agent: from, headers: bearer(senders[i]) })
        return `shape ${shape + 1}: ${res.status}`
      }
    },
  },
  '200 realtime sockets of one session paired with store B, each joining 100 of B\'s topics, then heartbeats and joins': {
    loops: 200,
    setup: async () => {
      const { session } = await pairedClient({ code: storeB.code, storeId: storeB.id })
      const sockets = []
      for (let i = 0; i < 200; i += 1) sockets.push(await realtimeSocket({ token: session.access_token, localAddress: `127.0.3.${1 + (i % 2)}` }))
      const joined = new Map()
      await Promise.all(sockets.map(async (socket) => {
        for (let t = 0; t < 100; t += 1) {
          const { status } = await socket.join(`store:${storeB.id}:topic-${t}`)
          joined.set(status, (joined.get(status) ?? 0) + 1)
          socket.messages.length = 0
        }
      }))
      console.log(`  the sockets' 20,000 joins got: ${[...joined].map(([k, v]) => `${k}×${v}`).join(', ')}`)
      let joins = 0
      return async (i) => {
        const socket = sockets[i]
        const beat = await socket.reply(socket.push('phoenix', 'heartbeat', {}), 10_000)
        const join = await socket.join(`store:${storeB.id}:again-${joins++ % 1000}`)
        socket.messages.length = 0
        return `heartbeat ${beat.status}, join ${join.status}`
      }
    },
  },
  '200 anonymous readers of the catalogue three levels deep, from 8 addresses': {
    loops: 200,
    setup: async () => {
      const from = agents(4, 8, 25)
      const tokens = await Promise.all(Array.from({ length: 200 }, (_, i) => signUpFrom(`127.0.4.${(i % 8) + 1}`)))
      return async (i) => String((await httpsRequest({ path: catalogue, agent: from[i % 8], headers: bearer(tokens[i]) })).status)
    },
  },
}

export const floodNames = Object.keys(floods)

if (!isMainThread) {
  const { loops, setup } = floods[workerData.name]
  const once = await setup()
  const answers = new Map()
  let running = true
  parentPort.once('message', () => { running = false })
  const all = Promise.all(Array.from({ length: loops }, async (_, i) => {
    while (running) {
      let label
      try {
        label = await once(i)
      } catch (e) {
        label = e.code ?? e.message
      }
      answers.set(label, (answers.get(label) ?? 0) + 1)
      // Lets the stop message in even when every answer comes at once.
      await new Promise((r) => setImmediate(r))
    }
  }))
  parentPort.postMessage('ready')
  await all
  parentPort.postMessage([...answers].map(([k, v]) => `${k}×${v}`).join(', '))
}
