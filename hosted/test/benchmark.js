// Benchmark of the stand-in on loopback (not a test): remote procedure round
// trips per second with 1 and 8 concurrent callers, and the delay from a
// committed change to its arrival at a realtime subscriber. Bounded in calls
// and time. Run through hosted/bench.sh.
import { percentile, realtimeDelivery } from './measures.js'
import { pairedDevice, seed, signedInClient } from './support.js'

async function procedureRoundTrips(callers, callsPerCaller) {
  const clients = await Promise.all(Array.from({ length: callers }, () => signedInClient()))
  const device = await pairedDevice(clients[0].client)
  // Every caller's session is paired through the device, as the interface's are.
  for (const { client } of clients.slice(1)) {
    await client.rpc('pos_bind_session_store', { p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId })
  }
  const latencies = []
  const started = performance.now()
  await Promise.all(clients.map(async ({ client }) => {
    for (let i = 0; i < callsPerCaller; i += 1) {
      const t = performance.now()
      const { error } = await client.rpc('get_store_staff_list', {
        p_store_id: seed.storeId, p_device_order_token: device.token, p_device_id: device.deviceId, p_device_type: 'pos',
      })
      if (error) throw new Error(error.message)
      latencies.push(performance.now() - t)
    }
  }))
  const seconds = (performance.now() - started) / 1000
  latencies.sort((a, b) => a - b)
  return { callers, calls: latencies.length, perSecond: latencies.length / seconds, p50: percentile(latencies, 50), p99: percentile(latencies, 99) }
}

const fmt = (n) => n.toFixed(1)
for (const [callers, calls] of [[1, 1000], [8, 500]]) {
  const r = await procedureRoundTrips(callers, calls)
  console.log(`procedure round trips: ${r.callers} caller(s), ${r.calls} calls: ${fmt(r.perSecond)}/s, p50 ${fmt(r.p50)} ms, p99 ${fmt(r.p99)} ms`)
}
const d = await realtimeDelivery(100)
console.log(`realtime delivery, commit to subscriber: ${d.changes} changes: p50 ${d.p50} ms, p99 ${d.p99} ms, max ${d.max} ms`)
process.exit(0)
