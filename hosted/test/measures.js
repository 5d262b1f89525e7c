// What the benchmark and the flood script measure alike.
import { pairedClient, seed, sqlAsync, waitFor } from './support.js'

export const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]

// The delay from a committed change of the store to its arrival at a
// subscriber paired with the store, `changes` times in a row.
export async function realtimeDelivery(changes) {
  const { client } = await pairedClient()
  const delays = []
  const channel = client.channel(`bench:${seed.storeId}`)
  channel.on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'stores', filter: `id=eq.${seed.storeId}` },
    (change) => delays.push(Date.now() - Date.parse(change.new.updated_at)))
  await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()))
  for (let i = 0; i < changes; i += 1) {
    // Not awaited: the change must be able to arrive while psql is still ending.
    const update = sqlAsync(`update stores set updated_at = clock_timestamp() where id = '${seed.storeId}'`)
    await waitFor(() => delays.length === i + 1, { what: `change ${i + 1}`, timeoutMs: 30_000 })
    await update
  }
  await client.removeAllChannels()
  delays.sort((a, b) => a - b)
  return { changes: delays.length, p50: percentile(delays, 50), p99: percentile(delays, 99), max: delays.at(-1) }
}
