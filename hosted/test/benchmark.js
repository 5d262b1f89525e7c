// Benchmark of the stand-in on loopback (not a test): remote procedure round
// trips per second with 1 and 8 concurrent callers, and the delay from a
// committed change to its arrival at a realtime subscriber. Bounded in calls
// and time. Run through hosted/bench.sh.
import { pairedDevice, seed, signedInClient, sqlAsync, waitFor } from './support.js'

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]

async function procedureRoundTrips(callers, callsPerCaller) {
  const clients = await Promise.all(Array.from({ length: callers }, () => signedInClient()))
  const device = await pairedDevice(clients[0].client)
  const latencies = []
  const started = performance.now()
  await Promise.all(clients.map(async ({ client }) => {
    for (let i = 0; i < callsPerCaller; i += 1) {
      const t = performance.now()
      const { error } = await client.rpc('get_store_staff_list', {
        p_store_id: seed.storeId, p_device_order_token: device.token, p_device_type: 'pos',
      })
      if (error) throw new Error(error.message)
      latencies.push(performance.now() - t)
    }
  }))
  const seconds = (performance.now() - started) / 1000
  latencies.sort((a, b) => a - b)
  return { callers, calls: latencies.length, perSecond: latencies.length / seconds, p50: percentile(latencies, 50), p99: percentile(latencies, 99) }
}

async function realtimeDelivery(changes) {
  const { client } = await signedInClient()
  const delays = []
  const channel = client.channel(`bench:${seed.storeId}`)
  channel.on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'stores', filter: `id=eq.${seed.storeId}` },
    (change) => delays.push(Date.now() - Date.parse(change.new.updated_at)))
  await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()))
  for (let i = 0; i < changes; i += 1) {
    // Not awaited: the change must be able to arrive while psql is still ending.
    const update = sqlAsync(`update stores set updated_at = clock_timestamp() where id = '${seed.storeId}'`)
    await waitFor(() => delays.length === i + 1, { what: `change ${i + 1}` })
    await update
  }
  await client.removeAllChannels()
  delays.sort((a, b) => a - b)
  return { changes: delays.length, p50: percentile(delays, 50), p99: percentile(delays, 99), max: delays.at(-1) }
}

const fmt = (n) => n.toFixed(1)
for (const [callers, calls] of [[1, 1000], [8, 500]]) {
  const r = await procedureRoundTrips(callers, calls)
  console.log(`procedure round trips: ${r.callers} caller(s), ${r.calls} calls: ${fmt(r.perSecond)}/s, p50 ${fmt(r.p50)} ms, p99 ${fmt(r.p99)} ms`)
}
const d = await realtimeDelivery(100)
console.log(`realtime delivery, commit to subscriber: ${d.changes} changes: p50 ${d.p50} ms, p99 ${d.p99} ms, max ${d.max} ms`)
process.exit(0)
