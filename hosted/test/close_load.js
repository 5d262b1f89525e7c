// The day's close (not a test), in one run:
// - the close of a day of 300 counter sales, at rest, and of the same day
//   with one more sale refunded 1 won at a time, 10,000 times (median and
//   worst of 5 days each, through the client library);
// - the counter's cash sales (one after the other) at rest once that day is
//   closed, and while four sessions of the store ask for the closed day's
//   close again and again.
// Run through hosted/bench.sh --close.
import { cashSale, fmt, operatorClient, sample, sleep, timed } from './load_fixtures.js'
import { percentile } from './measures.js'
import { sql } from './support.js'

const STORE = '5b1c0de0-0000-4000-8000-0000000000e1'
const CODE = 'MIR-CLOSE9'
const OWNER = '5b1c0de0-0000-4000-8000-0000000000e2'
const DAYS = 5
const SALES = 300
const REFUNDS = 10_000
const REPEATERS = 4
const SAMPLE_MS = 15_000

sql(`insert into stores (id, name) values ('${STORE}', '마감 부하 매장') on conflict do nothing;
  insert into staff (id, store_id, name, role, pin_hash)
  values ('${OWNER}', '${STORE}', '마감 점주', 'owner', extensions.crypt('2580', extensions.gen_salt('bf'))) on conflict do nothing;
  insert into device_pairing_codes (code_hash, store_id, max_uses, expires_at)
  values (pos_private.digest_hex('${CODE}'), '${STORE}', null, null) on conflict do nothing`)
// Every row here is written after the drawer rule came in (0064): no day
// counts refunds that recorded no drawer by their time.
sql(`update pos_private.drawer_rule set since = '-infinity'`)
const owner = await operatorClient(CODE, OWNER, '2580')
const call = (session, name, args) => session.client.rpc(name, { p_store_id: STORE, ...args, ...session.proofs })
const checked = async (answer) => {
  const { data, error } = await answer
  if (error || data?.success === false) throw new Error(JSON.stringify(error ?? data))
  return data
}

// Opens a day whose drawer holds 300 counter sales (cash, card and simple
// pay, as the counter records them), written straight into the tables; with
// `refunds`, one more 100,000 cash sale with that many 1-won refunds.
async function dayOfSales(refunds) {
  await checked(call(owner, 'pos_daily_open', { p_opening_cash: 100000 }))
  sql(`with day as (select id from business_days where store_id = '${STORE}' and closed_at is null),
    o as (
      insert into orders (store_id, order_number, display_number, status, channel, pickup_type, subtotal, discount, total, payment_method)
      select '${STORE}', 'C' || g, lpad(g::text, 3, '0'), 'completed', 'pos', 'store', 4500, 0, 4500,
             (array['cash', 'card', 'card'])[1 + g % 3]
      from generate_series(1, ${SALES}) g
      returning id, payment_method),
    i as (insert into order_items (order_id, store_id, line_no, menu_name, quantity, unit_price, total_price)
          select id, '${STORE}', 1, '라떼', 1, 4500, 4500 from o),
    p as (insert into order_payments (order_id, store_id, method, amount, card_info)
          select id, '${STORE}', payment_method, 4500,
                 case when payment_method = 'card' then '{"kicc_terminal": {"payment_method": "credit"}}'::jsonb end from o)
    insert into pos_private.order_drawers (order_id, store_id, day_id) select o.id, '${STORE}', day.id from o, day`)
  if (refunds) {
    const sale = await checked(cashSale(owner.client, STORE, OWNER, owner.proofs))
    sql(`update order_payments set kicc_raw_response = jsonb_build_object('cancel_history',
           (select jsonb_agg(jsonb_build_object('cancelled_at', now(), 'requested_amount', 1, 'revise_type_code', '32'))
            from generate_series(1, ${refunds})))
         where order_id = '${sale.order_id}';
         update orders set refund_status = 'partial' where id = '${sale.order_id}'`)
  }
  sql('analyze')
}

// The closed day and its rows moved back a date each time, so that every day
// is closed on a date of its own sales only.
function moveBack(days) {
  sql(`update business_days set business_date = business_date - ${days}, opened_at = opened_at - interval '${days} days',
         closed_at = closed_at - interval '${days} days', last_heartbeat_at = last_heartbeat_at - interval '${days} days'
       where store_id = '${STORE}' and business_date = pos_private.korea_today();
       update orders set created_at = created_at - interval '${days} days'
       where store_id = '${STORE}' and created_at >= pos_private.korea_today()::timestamp at time zone 'Asia/Seoul'`)
}

async function closes(refunds, dateOffset) {
  const times = []
  const failures = []
  for (let day = 0; day < DAYS; day += 1) {
    await dayOfSales(refunds)
    const { ms, error } = await timed(() => call(owner, 'pos_daily_close', { p_staff_id: OWNER, p_closing_data: { close_cash: 0 } }))
    if (error) {
      // A close that failed leaves its day open: the server closes it.
      failures.push(`${error} after ${fmt(ms)} ms`)
      sql(`update business_days set closed_at = now(), close_reason = 'manual' where store_id = '${STORE}' and closed_at is null`)
    } else {
      times.push(ms)
    }
    moveBack(dateOffset + day)
  }
  times.sort((a, b) => a - b)
  const failed = failures.length ? `; failed: ${failures.join(', ')}` : ''
  return `median ${fmt(percentile(times, 50))} ms, worst ${fmt(times.at(-1))} ms (${times.map(fmt).join(', ')})${failed}`
}

console.log(`the close of a day of ${SALES} counter sales, ${DAYS} days each`)
console.log(`  at rest: ${await closes(0, 1)}`)
console.log(`  with one more sale refunded 1 won at a time, ${REFUNDS.toLocaleString('en')} times: ${await closes(REFUNDS, 1 + DAYS)}`)

// The last day again, closed: what the counter sells now goes to the next day's drawer.
await dayOfSales(0)
await checked(call(owner, 'pos_daily_close', { p_staff_id: OWNER, p_closing_data: { close_cash: 0 } }))
const cashier = await operatorClient(CODE, OWNER, '2580')
const sale = () => cashSale(cashier.client, STORE, OWNER, cashier.proofs)
console.log(`\nthe counter's cash sales one after the other, ${SAMPLE_MS / 1000} s each, the day of ${SALES} sales closed`)
console.log(`  at rest: ${await sample(SAMPLE_MS, 50, sale)}`)
const repeaters = await Promise.all(Array.from({ length: REPEATERS }, () => operatorClient(CODE, OWNER, '2580')))
let repeating = true
const repeats = []
const loops = repeaters.map(async (session) => {
  while (repeating) {
    const { ms, error } = await timed(() => call(session, 'pos_daily_close', { p_staff_id: OWNER, p_closing_data: { close_cash: 0 } }))
    repeats.push(error ? Infinity : ms)
  }
})
await sleep(500)
const during = await sample(SAMPLE_MS, 50, sale)
repeating = false
await Promise.all(loops)
repeats.sort((a, b) => a - b)
console.log(`  while ${REPEATERS} sessions ask for the closed day's close again: ${during}`)
console.log(`  (the repeated closes: ${repeats.length}, p50 ${fmt(percentile(repeats, 50))} ms, p99 ${fmt(percentile(repeats, 99))} ms)`)
process.exit(0)
