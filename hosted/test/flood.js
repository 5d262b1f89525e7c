// Floods of the stand-in (not a test): each attack runs from loopback
// addresses of its own while an interface client on 127.0.0.1 reads the
// store's menu as the interface does; the script prints how long that read
// takes at rest and during each attack, and what the attack got back. Run
// through hosted/bench.sh --flood.
import { httpsRequest, realtimeSocket, tlsSocket } from './attackers.js'
import { percentile, realtimeDelivery } from './measures.js'
import { pairedClient, seed, signToken } from './support.js'

const SAMPLE_MS = 4000
const fmt = (n) => (n === undefined ? '-' : n.toFixed(1))
const deep = (levels) => '['.repeat(levels) + '1' + ']'.repeat(levels)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const address = (n) => `127.0.${Math.floor(n / 250) + 1}.${(n % 250) + 2}`

const { client: reader } = await pairedClient()

async function normalReads(ms) {
  const latencies = []
  let failures = 0
  const end = Date.now() + ms
  while (Date.now() < end) {
    const t = performance.now()
    const { error } = await reader.from('menus').select('id, price, store_menu_status(is_sold_out, stock_quantity)')
      .eq('store_menu_status.store_id', seed.storeId)
    if (error) failures += 1
    else latencies.push(performance.now() - t)
    await sleep(20)
  }
  latencies.sort((a, b) => a - b)
  return { reads: latencies.length, failures, p50: percentile(latencies, 50), p99: percentile(latencies, 99), max: latencies.at(-1) }
}

// Runs `loops` copies of `once` until stopped; counts the answers by kind.
function repeat(loops, once) {
  const answers = new Map()
  let running = true
  const count = (kind) => answers.set(kind, (answers.get(kind) ?? 0) + 1)
  const all = Promise.all(Array.from({ length: loops }, async (_, i) => {
    while (running) {
      try {
        count(await once(i))
      } catch (e) {
        count(e.code ?? 'error')
      }
    }
  }))
  return { answers, stop: async () => { running = false; await all } }
}

const summary = (answers) => [...answers].map(([k, v]) => `${k}×${v}`).join(', ')

const attacks = [
  ['JSON bodies nested 100,000 deep, 16 at a time', async () => {
    const body = `{"p_token":${deep(100_000)}}`
    const r = repeat(16, async (i) => {
      const res = await httpsRequest({ method: 'POST', path: '/rest/v1/rpc/verify_device_token', body, localAddress: address(i) })
      return String(res.status)
    })
    return { stop: r.stop, report: () => summary(r.answers) }
  }],
  ['reads with sixteen nested inner embeds, 16 at a time', async () => {
    let select = '*'
    for (let i = 0; i < 16; i += 1) select = `${i % 2 ? 'menus' : 'store_menu_status'}!inner(${select})`
    const path = `/rest/v1/menus?select=id,${encodeURIComponent(select)}`
    const r = repeat(16, async (i) => String((await httpsRequest({ path, localAddress: address(20 + i) })).status))
    return { stop: r.stop, report: () => summary(r.answers) }
  }],
  ['idle connections, 200 from each of 8 addresses', async () => {
    const held = []
    let refused = 0
    await Promise.all(Array.from({ length: 8 }, async (_, a) => {
      for (let i = 0; i < 200; i += 1) {
        try {
          const s = await tlsSocket({ localAddress: address(40 + a) })
          s.on('error', () => {})
          held.push(s)
        } catch {
          refused += 1
        }
      }
    }))
    return { stop: async () => held.forEach((s) => s.destroy()), report: () => `${held.length} held, ${refused} refused` }
  }],
  ['20 realtime readers that stop reading, 64 KB broadcasts without pause', async () => {
    const readers = await Promise.all(Array.from({ length: 20 }, (_, i) => realtimeSocket({ localAddress: address(60 + i) })))
    for (const r of readers) await r.join('flood')
    readers.forEach((r) => r.socket.pause())
    const sender = await realtimeSocket({ localAddress: address(90) })
    await sender.join('flood')
    const payload = { type: 'broadcast', event: 'fill', payload: { text: 'x'.repeat(64 * 1024) } }
    let sent = 0
    let running = true
    const pump = (async () => {
      while (running) {
        for (let i = 0; i < 50; i += 1) sender.push('flood', 'broadcast', payload)
        sent += 50
        await sleep(50)
      }
    })()
    return {
      stop: async () => {
        running = false
        await pump
        readers.forEach((r) => r.socket.resume())
        await sleep(500)
        sender.socket.destroy()
        readers.forEach((r) => r.socket.destroy())
      },
      report: () => `${(sent * 64 / 1024).toFixed(0)} MB broadcast; readers closed: ${readers.filter((r) => r.socket.readableEnded || r.socket.destroyed).length}/20`,
    }
  }],
  ['pairing code guesses from 8 sessions', async () => {
    const tokens = []
    for (let i = 0; i < 8; i += 1) {
      const res = await httpsRequest({ method: 'POST', path: '/auth/v1/signup', body: '{}', localAddress: address(100 + i) })
      tokens.push(JSON.parse(res.body).access_token)
    }
    const r = repeat(8, async (i) => {
      const res = await httpsRequest({ method: 'POST', path: '/rest/v1/rpc/verify_device_token', localAddress: address(100 + i),
        headers: { Authorization: `Bearer ${tokens[i]}` }, body: JSON.stringify({ p_token: `MIR-${Math.random().toString(36).slice(2, 8).toUpperCase()}` }) })
      const answer = JSON.parse(res.body)
      return answer.code ?? (answer.success ? 'paired' : 'wrong code')
    })
    return { stop: r.stop, report: () => summary(r.answers) }
  }],
  ['anonymous sign-ups with 1 KB and 4 MB of metadata', async () => {
    const small = JSON.stringify({ data: { note: 'x'.repeat(900) } })
    const large = JSON.stringify({ data: { note: 'x'.repeat(4 * 1024 * 1024 - 100) } })
    const r = repeat(8, async (i) => {
      const res = await httpsRequest({ method: 'POST', path: '/auth/v1/signup', body: i === 0 ? large : small, localAddress: address(120 + (i % 2)) })
      return String(res.status)
    })
    return { stop: r.stop, report: () => summary(r.answers) }
  }],
]

// 2,000 anonymous sessions on 400 sockets (a socket holds 10 channels): each
// tries the store's orders (refused without pairing) and then waits on the
// head office's menu.
async function idleSubscribers() {
  const sockets = []
  let refused = 0
  let joined = 0
  const now = Math.floor(Date.now() / 1000)
  for (let s = 0; s < 400; s += 1) {
    const socket = await realtimeSocket({ localAddress: address(140 + s) })
    sockets.push(socket)
    const replies = []
    for (let j = 0; j < 5; j += 1) {
      const token = signToken({ role: 'authenticated', aud: 'authenticated', sub: crypto.randomUUID(), session_id: crypto.randomUUID(), exp: now + 3600 })
      const changes = (table) => ({ postgres_changes: [{ event: '*', schema: 'public', table }] })
      const orders = socket.reply(socket.push(`orders-${j}`, 'phx_join', { config: changes('orders'), access_token: token }), 30_000)
      replies.push(orders.then((r) => { if (r.status !== 'ok') refused += 1 }))
      replies.push(socket.reply(socket.push(`menus-${j}`, 'phx_join', { config: changes('menus'), access_token: token }), 30_000)
        .then((r) => { if (r.status === 'ok') joined += 1 }))
    }
    await Promise.all(replies)
  }
  const heartbeat = setInterval(() => sockets.forEach((s) => s.push('phoenix', 'heartbeat', {})), 20_000)
  return {
    stop: async () => {
      clearInterval(heartbeat)
      sockets.forEach((s) => s.socket.destroy())
    },
    report: () => `${joined} sessions waiting on menus, ${refused} refused the orders`,
  }
}

console.log(`normal read: the menu with the store's statuses, by a paired session on 127.0.0.1; ${SAMPLE_MS / 1000} s per row`)
const rest = await normalReads(SAMPLE_MS)
console.log(`at rest: ${rest.reads} reads, p50 ${fmt(rest.p50)} ms, p99 ${fmt(rest.p99)} ms, max ${fmt(rest.max)} ms`)
for (const [name, start] of attacks) {
  const attack = await start()
  await sleep(500)
  const during = await normalReads(SAMPLE_MS)
  await attack.stop()
  console.log(`${name}: ${during.reads} reads (${during.failures} failed), p50 ${fmt(during.p50)} ms, p99 ${fmt(during.p99)} ms, ` +
    `max ${fmt(during.max)} ms; the attack got: ${attack.report()}`)
  await sleep(1000)
}

const quiet = await realtimeDelivery(30)
const idle = await idleSubscribers()
const crowded = await realtimeDelivery(30)
const reads = await normalReads(SAMPLE_MS)
await idle.stop()
console.log(`2,000 anonymous sessions on 400 sockets (${idle.report()}): store change to its paired subscriber p50 ${fmt(crowded.p50)} ms, ` +
  `p99 ${fmt(crowded.p99)} ms (without them: p50 ${fmt(quiet.p50)} ms, p99 ${fmt(quiet.p99)} ms); ` +
  `normal read meanwhile p50 ${fmt(reads.p50)} ms, p99 ${fmt(reads.p99)} ms`)
process.exit(0)
