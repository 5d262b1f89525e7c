-- The settlement and the sales reports in one pass over the rows of their
-- range. They were computed one day (or one hour) at a time, each day calling
-- a stack of functions that read the day's orders, payments, items, manual
-- sales and prepaid movements again, and each payment through a function
-- call of its own: a year of an almost empty store cost about two seconds,
-- a busy store's year ran into the statement limit. Now all windows of a
-- report are read in one statement: each source table once over the range,
-- through its index on store and time, and each order, payment and line once.
--
-- Refunds count by what was refunded. An order refunded in full is out of
-- the sales, as before. An order refunded in part stays sold for what is
-- left: its refunds (the amounts in its payments' refund history) come off
-- its gross and net sales, its channel's sales and its tender lines, and
-- count under refunds; the lines its refunds name come off the quantities.
-- A partial refund is taken from the order's tender lines in the order in
-- which the money goes back: store prepaid balance first (the refund gives
-- it back to the customer), then cash, points, group payment, simple pay,
-- card. Refunds count in the window of the order they refund, as full
-- refunds always did.

-- A report over a long range reads the store's payments and items in one
-- sweep: by store, not across every store's rows.
create index if not exists order_payments_store_idx on public.order_payments (store_id);
create index if not exists order_items_store_idx on public.order_items (store_id);

-- The tenders of one payment: a mixed payment's lines, else the payment
-- itself. Unchanged, but without its own settings so that the planner
-- inlines it into the reports instead of calling it once per payment (it
-- reads no table, and the functions it uses are the catalogue's own).
create or replace function pos_private.payment_tenders(p_method text, p_amount integer, p_card_info jsonb)
returns table (method text, amount integer)
language sql immutable as $$
  select p_method, p_amount
  where p_method <> 'mixed' or jsonb_typeof(p_card_info -> 'split_payments') is distinct from 'array'
  union all
  select s ->> 'method', (s ->> 'amount')::integer
  from jsonb_array_elements(case when p_method = 'mixed' and jsonb_typeof(p_card_info -> 'split_payments') = 'array'
                                 then p_card_info -> 'split_payments' else '[]'::jsonb end) s
  where jsonb_typeof(s) = 'object' and (s ->> 'amount') ~ '^[0-9]{1,9}$'
$$;

-- The refunds kept in a payment's refund history (`cancel_history` of its
-- `kicc_raw_response`): each one's amount and the lines it names.
create or replace function pos_private.payment_refunds(p_kicc_raw_response jsonb)
returns table (amount bigint, lines jsonb)
language sql immutable as $$
  select (e ->> 'requested_amount')::bigint,
         case jsonb_typeof(e -> 'refund_items') when 'array' then e -> 'refund_items' else '[]'::jsonb end
  from jsonb_array_elements(case when jsonb_typeof(p_kicc_raw_response -> 'cancel_history') = 'array'
                                 then p_kicc_raw_response -> 'cancel_history' else '[]'::jsonb end) e
  where jsonb_typeof(e) = 'object' and (e ->> 'requested_amount') ~ '^[0-9]{1,9}$'
$$;

-- The menu lines those refunds name: menu name, quantity and amount.
create or replace function pos_private.payment_refunded_lines(p_kicc_raw_response jsonb)
returns table (menu_name text, quantity bigint, amount bigint)
language sql immutable as $$
  select l ->> 'menu_name', (l ->> 'quantity')::bigint,
         case when (l ->> 'amount') ~ '^[0-9]{1,9}$' then (l ->> 'amount')::bigint else 0 end
  from pos_private.payment_refunds(p_kicc_raw_response) r
  cross join lateral jsonb_array_elements(r.lines) l
  where jsonb_typeof(l) = 'object' and (l ->> 'quantity') ~ '^[0-9]{1,9}$'
$$;

-- The settlement record and the channel sales of each window
-- [p_starts[i], p_ends[i]), numbered from 1 in the order given, which is the
-- order of their starts. The cash float is that of the business days whose
-- date lies in the window.
-- The span of all windows bounds the orders read, so that the planner sees
-- whether a day or a year is asked for (order by order through the indexes,
-- or one sweep of the store's rows); the plan is not compiled (compiling it
-- cost more than running it).
create or replace function pos_private.window_settlements(p_store_id uuid, p_starts timestamptz[], p_ends timestamptz[])
returns table (window_no integer, settlement jsonb, channels jsonb)
language plpgsql stable security definer set search_path = '' set jit = off as $fn$
declare
  v_from timestamptz := p_starts[1];
  v_to timestamptz := (select max(e) from unnest(p_ends) e);
begin
  return query
  with windows as materialized (
    select w.n::integer as n, w.s, w.e from unnest(p_starts, p_ends) with ordinality w(s, e, n)
  ), overruns as materialized (
    -- The part of a window that runs past the start of the next one (a
    -- business day still open): its rows belong to that window as well.
    select w.n, greatest(w.s, x.s) as s, w.e
    from windows w join windows x on x.n = w.n + 1
    where w.e > x.s
  ), window_orders as materialized (
    -- Each row of the span goes to the window whose start is the last at or
    -- before it (a binary search over the starts), if that window has not
    -- ended; the overruns add the rows of the windows that run on.
    select o.n, o.id, o.status, o.channel, o.subtotal::bigint as subtotal, o.discount::bigint as discount,
           o.total::bigint as total, o.created_at
    from (select width_bucket(o.created_at, p_starts) as n, o.* from public.orders o
          where o.store_id = p_store_id and o.created_at >= v_from and o.created_at < v_to) o
    where o.created_at < p_ends[o.n]
    union all
    select x.n, o.id, o.status, o.channel, o.subtotal, o.discount, o.total, o.created_at
    from overruns x
    join public.orders o on o.store_id = p_store_id and o.created_at >= x.s and o.created_at < x.e
    where o.created_at >= v_from and o.created_at < v_to
  ), payments as materialized (
    select o.n, o.id as order_id, o.status, o.total, o.channel, o.created_at,
           p.method, p.amount, p.card_info, p.paid_at, p.kicc_raw_response
    from window_orders o
    join public.order_payments p on p.order_id = o.id and p.store_id = p_store_id
    where o.status <> 'cancelled'
  ), partly_refunded as (
    -- The orders (not refunded in full) with refunds in their history, and how much.
    select p.n, p.order_id, least(min(p.total), sum(r.amount)) as refunded
    from payments p cross join lateral pos_private.payment_refunds(p.kicc_raw_response) r
    where p.status <> 'refunded'
    group by p.n, p.order_id
  ), facts as materialized (
    select o.*,
           case o.status when 'refunded' then o.total when 'cancelled' then 0 else coalesce(h.refunded, 0) end as refunded,
           o.status not in ('cancelled', 'refunded') as sold
    from window_orders o left join partly_refunded h on h.n = o.n and h.order_id = o.id
  ), lines as (
    -- Each tender line and what was refunded of it: all of it for an order
    -- refunded in full, nothing for an order without refunds, and for a
    -- partial refund its share in the order above.
    select p.n, p.status <> 'refunded' as sold, p.channel, p.created_at, t.method, t.amount::bigint as amount,
           case when p.status = 'refunded' then t.amount::bigint else 0 end as refunded
    from payments p cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
    where not exists (select 1 from partly_refunded h where h.n = p.n and h.order_id = p.order_id)
    union all
    select p.n, true, p.channel, p.created_at, t.method, t.amount,
           least(t.amount, greatest(0, h.refunded - coalesce(sum(t.amount) over (
             partition by p.n, p.order_id
             order by case t.method when 'store_prepaid' then 0 when 'cash' then 1 when 'point' then 2
                                    when 'group_b2b' then 3 when 'easy' then 4 when 'card' then 5 else 6 end,
                      p.paid_at, t.method, t.amount
             rows between unbounded preceding and 1 preceding), 0)))
    from payments p join partly_refunded h on h.n = p.n and h.order_id = p.order_id
    cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  ), tenders as (
    select n,
      coalesce(sum(amount - refunded) filter (where sold and method = 'cash'), 0) as cash,
      coalesce(sum(amount - refunded) filter (where sold and method = 'card'), 0) as card,
      coalesce(sum(amount - refunded) filter (where sold and method = 'easy'), 0) as easy,
      coalesce(sum(amount - refunded) filter (where sold and method = 'store_prepaid'), 0) as prepaid,
      coalesce(sum(amount - refunded) filter (where sold and method = 'point'), 0) as point,
      coalesce(sum(amount - refunded) filter (where sold and method = 'group_b2b'), 0) as group_b2b,
      coalesce(sum(amount - refunded) filter (where sold and method in ('card', 'easy') and channel = 'app'), 0) as online_card,
      -- A store prepaid line of a sale made from the switch-over on draws on
      -- a balance that counted as sales when it was charged.
      coalesce(sum(amount - refunded) filter (where sold and method = 'store_prepaid'
        and created_at >= (select charge_sales_from from pos_private.prepaid_settings)), 0) as use_excluded,
      coalesce(sum(refunded) filter (where method = 'cash'), 0) as cash_refund,
      coalesce(sum(refunded) filter (where method = 'card'), 0) as card_refund,
      coalesce(sum(refunded) filter (where method = 'easy'), 0) as easy_refund,
      coalesce(sum(refunded) filter (where method = 'store_prepaid'), 0) as prepaid_refund
    from lines group by n
  ), sales as (
    select n,
      count(*) filter (where sold) as orders,
      coalesce(sum(subtotal - refunded) filter (where sold), 0) as gross,
      coalesce(sum(discount) filter (where sold), 0) as discount,
      coalesce(sum(total - refunded) filter (where sold), 0) as net,
      coalesce(sum(refunded), 0) as refund_total,
      count(*) filter (where status = 'refunded' or refunded > 0) as refund_count,
      coalesce(sum(total) filter (where status = 'cancelled'), 0) as cancel_amount,
      count(*) filter (where status = 'cancelled') as cancel_count
    from facts group by n
  ), quantities as (
    select n, sum(quantity) as quantity from (
      select f.n, i.quantity::bigint
      from facts f join public.order_items i on i.order_id = f.id and i.store_id = p_store_id
      where f.sold
      union all
      select p.n, -l.quantity
      from payments p join facts f on f.n = p.n and f.id = p.order_id and f.sold
      cross join lateral pos_private.payment_refunded_lines(p.kicc_raw_response) l) q
    group by n
  ), channels as (
    select n, jsonb_agg(jsonb_build_object('channel', channel, 'order_count', orders, 'total_sales', sales)
                        order by sales desc, channel) as list
    from (select n, channel, count(*) as orders, sum(total - refunded) as sales from facts where sold group by n, channel) c
    group by n
  ), manual_sales as (
    select m.created_at as at, m.amount, m.method from public.manual_sales m
    where m.store_id = p_store_id and m.created_at >= v_from and m.created_at < v_to and m.voided_at is null
  ), manual as (
    select n,
      coalesce(sum(amount) filter (where method = 'transfer'), 0) as transfer,
      coalesce(sum(amount) filter (where method = 'other'), 0) as other
    from (select width_bucket(m.at, p_starts) as n, m.amount, m.method from manual_sales m
          where m.at < p_ends[width_bucket(m.at, p_starts)]
          union all
          select x.n, m.amount, m.method from overruns x join manual_sales m on m.at >= x.s and m.at < x.e) m
    group by n
  ), prepaid_movements as (
    -- Each prepaid charge, and each cancellation of one (the charge's amount
    -- taken back, under the charge's method).
    select c.created_at as at, c.payment_method as method, c.counts_as_sales, c.amount::bigint as amount
    from public.store_prepaid_transactions c
    where c.store_id = p_store_id and c.kind = 'charge' and c.created_at >= v_from and c.created_at < v_to
    union all
    select r.created_at, c.payment_method, c.counts_as_sales, -c.amount::bigint
    from public.store_prepaid_transactions r
    join public.store_prepaid_transactions c on c.id = r.reverses_transaction_id and c.kind = 'charge'
    where r.store_id = p_store_id and r.kind = 'refund' and r.created_at >= v_from and r.created_at < v_to
  ), charges as (
    select width_bucket(c.at, p_starts) as n, c.method, c.counts_as_sales, c.amount from prepaid_movements c
    where c.at < p_ends[width_bucket(c.at, p_starts)]
    union all
    select x.n, c.method, c.counts_as_sales, c.amount from overruns x join prepaid_movements c on c.at >= x.s and c.at < x.e
  ), prepaid as (
    select n,
      coalesce(sum(amount) filter (where method = 'card'), 0) as topup_card,
      coalesce(sum(amount) filter (where method = 'cash'), 0) as topup_cash,
      coalesce(sum(amount) filter (where method = 'card' and counts_as_sales), 0) as charge_sales_card,
      coalesce(sum(amount) filter (where method = 'cash' and counts_as_sales), 0) as charge_sales_cash
    from charges group by n
  ), days as (
    select w.n, coalesce(sum(d.open_cash), 0) as open_cash, coalesce(sum(d.close_cash), 0) as close_cash
    from windows w
    join public.business_days d
      on d.store_id = p_store_id
     and d.business_date >= (w.s at time zone 'Asia/Seoul')::date
     and d.business_date <= ((w.e - interval '1 microsecond') at time zone 'Asia/Seoul')::date
    group by w.n
  ), figures as (
    select w.n,
      coalesce(s.orders, 0) as orders, coalesce(q.quantity, 0) as quantity,
      coalesce(s.gross, 0) as gross, coalesce(s.discount, 0) as discount, coalesce(s.net, 0) as net,
      coalesce(s.refund_total, 0) as refund_total, coalesce(s.refund_count, 0) as refund_count,
      coalesce(s.cancel_amount, 0) as cancel_amount, coalesce(s.cancel_count, 0) as cancel_count,
      coalesce(t.cash, 0) as cash, coalesce(t.card, 0) as card, coalesce(t.easy, 0) as easy,
      coalesce(t.prepaid, 0) as prepaid, coalesce(t.point, 0) as point, coalesce(t.group_b2b, 0) as group_b2b,
      coalesce(t.online_card, 0) as online_card, coalesce(t.use_excluded, 0) as use_excluded,
      coalesce(t.cash_refund, 0) as cash_refund, coalesce(t.card_refund, 0) as card_refund,
      coalesce(t.easy_refund, 0) as easy_refund, coalesce(t.prepaid_refund, 0) as prepaid_refund,
      coalesce(m.transfer, 0) as transfer, coalesce(m.other, 0) as other,
      coalesce(p.topup_card, 0) as topup_card, coalesce(p.topup_cash, 0) as topup_cash,
      coalesce(p.charge_sales_card, 0) as charge_sales_card, coalesce(p.charge_sales_cash, 0) as charge_sales_cash,
      coalesce(d.open_cash, 0) as open_cash, coalesce(d.close_cash, 0) as close_cash,
      coalesce(c.list, '[]'::jsonb) as channels
    from windows w
    left join sales s on s.n = w.n
    left join tenders t on t.n = w.n
    left join quantities q on q.n = w.n
    left join channels c on c.n = w.n
    left join manual m on m.n = w.n
    left join prepaid p on p.n = w.n
    left join days d on d.n = w.n
  )
  -- Manual sales and prepaid charges that count as sales raise gross and net
  -- sales, uses of a balance counted when charged lower them, so that the
  -- tenders still add up to the net sales.
  select f.n, jsonb_build_object(
    'total_orders', f.orders, 'total_quantity', f.quantity,
    'gross_sales', f.gross + f.transfer + f.other + f.charge_sales_card + f.charge_sales_cash - f.use_excluded,
    'real_discount', f.discount,
    'net_sales', f.net + f.transfer + f.other + f.charge_sales_card + f.charge_sales_cash - f.use_excluded,
    'discount_total', f.discount,
    'gifticon_amount', 0, 'point_amount', f.point, 'group_b2b_amount', f.group_b2b, 'stamp_discount', 0,
    'cash_sales', f.cash, 'card_sales', f.card, 'easy_sales', f.easy, 'prepaid_sales', f.prepaid,
    'online_card_sales', f.online_card,
    'refund_total', f.refund_total, 'cash_refund', f.cash_refund, 'card_refund', f.card_refund,
    'easy_refund', f.easy_refund, 'prepaid_refund', f.prepaid_refund, 'refund_count', f.refund_count,
    'cancel_amount', f.cancel_amount, 'cancel_count', f.cancel_count,
    'prepaid_topup_card', f.topup_card, 'prepaid_topup_cash', f.topup_cash,
    'card_vendor_expected', f.card + f.easy - f.online_card + f.topup_card,
    'open_cash', f.open_cash, 'close_cash', f.close_cash, 'expected_cash', f.open_cash + f.cash + f.topup_cash,
    'manual_transfer_sales', f.transfer, 'manual_other_sales', f.other, 'manual_sales_total', f.transfer + f.other,
    'prepaid_charge_sales_card', f.charge_sales_card, 'prepaid_charge_sales_cash', f.charge_sales_cash,
    'prepaid_use_excluded', f.use_excluded),
    f.channels
  from figures f
  order by f.n;
end
$fn$;

-- The settlement record of one window, and its sales per channel (sold
-- orders, less their partial refunds), largest first.
create or replace function pos_private.store_settlement(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select settlement from pos_private.window_settlements(p_store_id, array[p_start], array[p_end]);
$$;

create or replace function pos_private.store_channel_sales(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select channels from pos_private.window_settlements(p_store_id, array[p_start], array[p_end]);
$$;

-- The windows of the business dates p_from to p_to, one row per date, as
-- `business_date_window` gives each (computed for all dates at once).
create or replace function pos_private.business_date_windows(p_store_id uuid, p_from date, p_to date)
returns table (business_date date, window_start timestamptz, window_end timestamptz)
language sql stable security definer set search_path = '' as $$
  with dates as (
    select g::date as d from generate_series(p_from::timestamp, p_to::timestamp, interval '1 day') g
  ), days as (
    select b.business_date as d, max(b.closed_at) as closed, bool_or(b.closed_at is null) as open
    from public.business_days b
    where b.store_id = p_store_id and b.business_date between p_from and p_to
    group by b.business_date
  ), earlier as (
    select max(b.closed_at) as closed, coalesce(bool_or(b.closed_at is null), false) as open from public.business_days b
    where b.store_id = p_store_id and b.business_date < p_from
  )
  -- While a day of an earlier date is still open, every sale is that day's:
  -- the later dates' windows are empty (they start at infinity), so a day
  -- run past midnight is never counted under today's date as well.
  select w.d, w.window_start, greatest(w.window_start, w.window_end)
  from (
    select x.d,
           case when e.open or coalesce(bool_or(days.open) over (order by x.d rows between unbounded preceding and 1 preceding), false)
                  then 'infinity'::timestamptz
                else greatest(x.d::timestamp at time zone 'Asia/Seoul', e.closed,
                              max(days.closed) over (order by x.d rows between unbounded preceding and 1 preceding)) end as window_start,
           case when coalesce(days.open, false) then 'infinity'::timestamptz
                else greatest((x.d + 1)::timestamp at time zone 'Asia/Seoul', days.closed) end as window_end
    from dates x left join days on days.d = x.d cross join earlier e
  ) w
  order by w.d;
$$;

-- The settlement and channel sales of each business date p_from to p_to,
-- through p_until: its window's rows, and the floats and counts of that
-- date's days only (a window that runs past midnight must not take the next
-- date's float), with the window the figures cover.
create or replace function pos_private.business_date_settlements(p_store_id uuid, p_from date, p_to date,
                                                                 p_until timestamptz default 'infinity')
returns table (business_date date, settlement jsonb, channels jsonb, window_start timestamptz, window_end timestamptz)
language sql stable security definer set search_path = '' as $$
  with w as materialized (
    select (row_number() over (order by x.business_date))::integer as n, x.business_date, x.window_start,
           greatest(x.window_start, least(x.window_end, p_until)) as window_end
    from pos_private.business_date_windows(p_store_id, p_from, p_to) x
  ), s as (
    select * from pos_private.window_settlements(p_store_id,
      (select array_agg(window_start order by n) from w), (select array_agg(window_end order by n) from w))
  ), d as (
    select b.business_date, sum(b.open_cash) as open_cash, coalesce(sum(b.close_cash), 0) as close_cash
    from public.business_days b
    where b.store_id = p_store_id and b.business_date between p_from and p_to
    group by b.business_date
  )
  select w.business_date,
         s.settlement || jsonb_build_object(
           'open_cash', coalesce(d.open_cash, 0), 'close_cash', coalesce(d.close_cash, 0),
           'expected_cash', (s.settlement ->> 'expected_cash')::bigint - (s.settlement ->> 'open_cash')::bigint
                            + coalesce(d.open_cash, 0)),
         s.channels, w.window_start, w.window_end
  from w join s on s.window_no = w.n left join d on d.business_date = w.business_date
  order by w.business_date;
$$;

-- The business day's helpers read one date through the functions above.
create or replace function pos_private.business_date_window(p_store_id uuid, p_date date,
                                                            out window_start timestamptz, out window_end timestamptz)
language sql stable security definer set search_path = '' as $$
  select w.window_start, w.window_end from pos_private.business_date_windows(p_store_id, p_date, p_date) w;
$$;

create or replace function pos_private.business_date_settlement(p_store_id uuid, p_date date,
                                                                p_until timestamptz default 'infinity')
returns jsonb
language sql stable security definer set search_path = '' as $$
  select s.settlement from pos_private.business_date_settlements(p_store_id, p_date, p_date, p_until) s;
$$;

-- The acting member when an owner or a manager; anyone else is refused.
create or replace function pos_private.require_report_reader(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid)
returns public.staff
language sql security definer set search_path = '' as $$
  select pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id,
                                           array['owner', 'manager'], 'OWNER_OR_MANAGER_REQUIRED');
$$;

-- The acting member for day settlement rows p_from..p_to: owners and
-- managers for any range; other members for the current business date alone
-- (today in Korea, or the date of the store's latest day: one still open past
-- midnight, or the one just closed, whose closing report reads it).
create or replace function pos_private.require_settlement_reader(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_from date, p_to date)
returns public.staff
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
begin
  if v_staff.role in ('owner', 'manager') then
    return v_staff;
  end if;
  if p_from is not distinct from p_to
     and (p_from = pos_private.korea_today()
          or p_from = (select business_date from public.business_days where store_id = p_store_id
                       order by opened_at desc limit 1)) then
    return v_staff;
  end if;
  raise exception 'OWNER_OR_MANAGER_REQUIRED' using errcode = '42501',
    detail = 'Other members read the settlement of the current business date only';
end
$$;

-- One row per business date from p_from to p_to inclusive, each with the
-- figures of its window: a day open past midnight keeps its orders after
-- midnight under its own date.
create or replace function public.pos_get_daily_tender_channel_breakdown(
  p_store_id uuid, p_from date, p_to date, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_settlement_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id, p_from, p_to);
  if p_from is null or p_to is null or p_to < p_from or p_to - p_from > 400 then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return (
    select jsonb_agg(jsonb_build_object('sale_date', to_char(s.business_date, 'YYYY-MM-DD'),
                                        'settlement', s.settlement, 'channels', s.channels,
                                        -- The time the date's figures cover: no start while an earlier
                                        -- date's day is still open, no end while its own day is.
                                        'window_start', case when s.window_start < 'infinity' then s.window_start end,
                                        'window_end', case when s.window_end < 'infinity' then s.window_end end)
                     order by s.business_date)
    from pos_private.business_date_settlements(p_store_id, p_from, p_to) s);
end
$$;

-- The window [p_start, p_end) cut into Korea hours or Korea dates, each piece
-- a window of its own (the first and last cut to the window's ends).
create or replace function pos_private.korea_periods(p_start timestamptz, p_end timestamptz, p_step interval)
returns table (period_start timestamptz, period_end timestamptz, korea_start timestamp)
language sql immutable set search_path = '' as $$
  select greatest(g at time zone 'Asia/Seoul', p_start), least((g + p_step) at time zone 'Asia/Seoul', p_end), g
  from generate_series(date_trunc(case p_step when interval '1 hour' then 'hour' else 'day' end, p_start at time zone 'Asia/Seoul'),
                       p_end at time zone 'Asia/Seoul' - interval '1 microsecond', p_step) g;
$$;

-- The settlement of each Korea hour or date of the window, with the start of that period in Korea time.
create or replace function pos_private.period_settlements(p_store_id uuid, p_start timestamptz, p_end timestamptz, p_step interval)
returns table (korea_start timestamp, settlement jsonb)
language sql stable security definer set search_path = '' as $$
  with p as materialized (
    select (row_number() over (order by korea_start))::integer as n, * from pos_private.korea_periods(p_start, p_end, p_step)
  )
  select p.korea_start, s.settlement
  from p join pos_private.window_settlements(p_store_id,
    (select array_agg(period_start order by n) from p), (select array_agg(period_end order by n) from p)) s
    on s.window_no = p.n;
$$;

-- Net sales, item quantities and orders per Korea hour of the window, hours with sales only.
create or replace function public.get_hourly_sales_summary(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_hour', h, 'net_sales_amount', sales, 'total_quantity', quantity, 'order_count', orders)
                     order by h)
    from (select extract(hour from korea_start)::integer as h, sum((settlement ->> 'net_sales')::bigint) as sales,
                 sum((settlement ->> 'total_quantity')::bigint) as quantity, sum((settlement ->> 'total_orders')::bigint) as orders
          from pos_private.period_settlements(p_store_id, p_start, p_end, interval '1 hour')
          group by 1) x
    where orders > 0 or sales <> 0), '[]'::jsonb);
end
$$;

-- Net sales and orders per Korea date of the window, dates with sales only.
create or replace function public.get_daily_sales_series(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_date', to_char(korea_start, 'YYYY-MM-DD'),
                                        'net_sales_amount', (settlement ->> 'net_sales')::bigint,
                                        'order_count', (settlement ->> 'total_orders')::bigint)
                     order by korea_start)
    from pos_private.period_settlements(p_store_id, p_start, p_end, interval '1 day')
    where (settlement ->> 'total_orders')::bigint > 0 or (settlement ->> 'net_sales')::bigint <> 0), '[]'::jsonb);
end
$$;

-- The products sold in the window, by sales then name; at most p_limit (1 to
-- 1000). The lines that partial refunds name come off their products.
create or replace function public.get_top_products(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_limit integer default 10, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    with sold as materialized (
      select o.id from public.orders o
      where o.store_id = p_store_id and o.created_at >= p_start and o.created_at < p_end
        and o.status not in ('cancelled', 'refunded')
    ), lines as (
      select i.menu_name as name, i.quantity::bigint as quantity, i.total_price::bigint as amount
      from sold s join public.order_items i on i.order_id = s.id
      union all
      select l.menu_name, -l.quantity, -l.amount
      from sold s join public.order_payments p on p.order_id = s.id
      cross join lateral pos_private.payment_refunded_lines(p.kicc_raw_response) l
    )
    select jsonb_agg(jsonb_build_object('menu_name', name, 'total_quantity', quantity, 'total_amount', amount)
                     order by amount desc, name)
    from (select name, sum(quantity) as quantity, sum(amount) as amount from lines
          group by name having sum(quantity) > 0
          order by amount desc, name
          limit least(greatest(coalesce(p_limit, 10), 1), 1000)) x), '[]'::jsonb);
end
$$;

-- Replaced by the functions above.
drop function if exists pos_private.store_sales(uuid, timestamptz, timestamptz);
drop function if exists pos_private.store_sales_without_prepaid(uuid, timestamptz, timestamptz);
drop function if exists pos_private.store_settlement_without_prepaid(uuid, timestamptz, timestamptz);
drop function if exists pos_private.store_settlement_of_orders(uuid, timestamptz, timestamptz);
drop function if exists pos_private.store_prepaid_figures(uuid, timestamptz, timestamptz);
drop function if exists pos_private.store_prepaid_movements(uuid, timestamptz, timestamptz);

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
