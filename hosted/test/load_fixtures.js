// A busy store for the load scripts (not a test): 500 orders a day for 400
// days (cash, card, simple pay, store prepaid and split sales, full and
// partial refunds, cancellations, a closed business day each day), written
// straight into the tables; an operator session of a store's device; a
// counter cash sale; a call's time, and a call's latency over a while.
import { percentile } from './measures.js'
import { pairedDevice, signedInClient, sql } from './support.js'

export const BUSY = '5b1c0de0-0000-4000-8000-0000000000f1'
export const BUSY_CODE = 'MIR-BUSY01'
export const BUSY_OWNER = '5b1c0de0-0000-4000-8000-0000000000f2'

// Milliseconds it took.
export function buildBusyStore() {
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

export async function operatorClient(code, staffId, pin) {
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

// `count` signed-in clients whose sessions are paired through the device, as
// the interface pairs its session: the store's own sessions, not anonymous ones.
export async function sessionsPairedThrough(device, count) {
  const clients = []
  for (let i = 0; i < count; i += 1) {
    const { client, session } = await signedInClient({ storeId: null })
    const { data, error } = await client.rpc('pos_bind_session_store', {
      p_store_id: device.storeId, p_device_order_token: device.token, p_device_id: device.deviceId })
    if (error || !data.success) throw new Error(`binding a session: ${JSON.stringify(error ?? data)}`)
    clients.push({ client, session })
  }
  return clients
}

// The arguments of a counter cash sale of `lines` lines of one 4,500-won
// latte each, to a member when `userId` is given.
export function saleArguments(storeId, staffId, proofs, { lines = 1, userId = null } = {}) {
  const items = Array.from({ length: lines }, () =>
    ({ menu_id: null, menu_name: '라떼', quantity: 1, unit_price: 4500, total_price: 4500, selected_options: [] }))
  return {
    p_store_id: storeId, p_staff_id: staffId, p_items: items, p_subtotal: 4500 * lines, p_discount: 0, p_total: 4500 * lines,
    p_payment_method: 'cash', p_client_order_id: crypto.randomUUID(), ...(userId ? { p_user_id: userId } : {}), ...proofs,
  }
}

export function cashSale(client, storeId, staffId, proofs, options) {
  return client.rpc('pos_create_order', saleArguments(storeId, staffId, proofs, options))
}

// The proofs this schema's pos_create_order takes: the operator's with the
// device's token and id, else the token with its id, else (an older schema)
// the token alone. Makes one sale with each it tries.
export async function saleProofs(client, storeId, staffId, proofs) {
  const device = { p_device_order_token: proofs.p_device_order_token, p_device_id: proofs.p_device_id }
  for (const candidate of [proofs, device]) {
    if ((await cashSale(client, storeId, staffId, candidate)).error?.code !== 'PGRST202') return candidate
  }
  return { p_device_order_token: proofs.p_device_order_token }
}

// The closing print's reads of the store's Korean day, as its manager (an
// operatorClient): the day's settlement, then its tender breakdown.
export async function closingReport(manager, storeId) {
  const day = (ahead) => new Date(Date.now() + 9 * 3600_000 + ahead * 86_400_000).toISOString().slice(0, 10)
  const args = { p_store_id: storeId, ...manager.proofs }
  const settlement = await manager.client.rpc('get_store_settlement', {
    ...args, p_start: `${day(0)}T00:00:00+09:00`, p_end: `${day(1)}T00:00:00+09:00` })
  if (settlement.error) return settlement
  return manager.client.rpc('pos_get_daily_tender_channel_breakdown', { ...args, p_from: day(0), p_to: day(0) })
}

// A call's time, and its failure: the error's code, or the `error` of a
// `success: false` answer.
export async function timed(call) {
  const t = performance.now()
  const { data, error } = await call()
  const refusal = data && typeof data === 'object' && data.success === false ? data.error ?? 'refused' : undefined
  return { ms: performance.now() - t, error: error?.code ?? error?.message ?? refusal }
}

export const fmt = (n) => (n === undefined ? '-' : n.toFixed(0))
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// Runs `call` one after the other (with a pause) until `ms` passed: the
// latencies of its answers (sorted) and its failures by kind.
export async function measure(ms, pause, call) {
  const latencies = []
  const failures = new Map()
  const end = Date.now() + ms
  while (Date.now() < end) {
    const { ms: took, error } = await timed(call)
    if (error) failures.set(error, (failures.get(error) ?? 0) + 1)
    else latencies.push(took)
    await sleep(pause)
  }
  latencies.sort((a, b) => a - b)
  return { latencies, failed: [...failures].map(([k, v]) => `${k}×${v}`).join(', ') || 'none' }
}

// The same as one line: answers, p50, p99, max and failures.
export async function sample(ms, pause, call) {
  const { latencies, failed } = await measure(ms, pause, call)
  return `${latencies.length}, p50 ${fmt(percentile(latencies, 50))} ms, p99 ${fmt(percentile(latencies, 99))} ms, max ${fmt(latencies.at(-1))} ms (failed: ${failed})`
}
