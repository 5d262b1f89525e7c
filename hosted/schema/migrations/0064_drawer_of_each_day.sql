-- Each business day's drawer counts the cash that went into it and out of it,
-- whenever it was rung.
--
-- The close took the expected cash from the time window of the day: a cash
-- sale whose transaction began before the close and committed after it was
-- in neither drawer, a sale rung after the evening close (the next day opened
-- on the next date) in none either, and cash handed back today for
-- yesterday's order came off yesterday's figures, so that an honest close
-- showed a shortage.
--
-- Now each counter order records the day it was rung under, and each refund
-- (an entry of a payment's refund history) the day whose drawer paid it out,
-- both under a lock of the store's drawer that the orders and refunds take
-- shared and the open and the close take exclusively: what the close counts
-- is every order and refund recorded for its day, none missing and none
-- twice. What is rung or handed back while no day is open goes to the next
-- day's drawer (its opening takes it). Orders that were not rung at the
-- counter (kiosk, app, rows written otherwise) keep their rule: they count in
-- the drawer of the day whose time they fall in, as the prepaid cash charges
-- do.
--
-- A day's expected cash = its float + the cash of its orders (all of it, for
-- an order later refunded or cancelled through a refund that is recorded)
-- - the cash of its refunds + the cash prepaid charges of its time. The sales
-- reports keep counting a refund on its order's date; the close answers both
-- and says which is which.

-- The store's drawer lock: shared by orders and refunds while they record
-- their day, exclusive for the open and the close.
create or replace function pos_private.drawer_lock(p_store_id uuid)
returns bigint
language sql immutable set search_path = '' as $$
  select hashtextextended('drawer:' || p_store_id::text, 0);
$$;

-- The day whose drawer a counter order's cash went into; null: rung while
-- no day was open, taken by the next opening.
create table if not exists pos_private.order_drawers (
  order_id uuid primary key references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  day_id uuid references public.business_days (id) on delete cascade
);
create index if not exists order_drawers_day_idx on pos_private.order_drawers (day_id);
create index if not exists order_drawers_waiting_idx on pos_private.order_drawers (store_id) where day_id is null;

-- The day whose drawer paid out each refund (entry_no: its place in the
-- payment's refund history, from 1); null: taken by the next opening.
create table if not exists pos_private.refund_drawers (
  payment_id uuid not null references public.order_payments (id) on delete cascade,
  entry_no integer not null,
  store_id uuid not null references public.stores (id) on delete cascade,
  day_id uuid references public.business_days (id) on delete cascade,
  primary key (payment_id, entry_no)
);
create index if not exists refund_drawers_day_idx on pos_private.refund_drawers (day_id);
create index if not exists refund_drawers_waiting_idx on pos_private.refund_drawers (store_id) where day_id is null;

-- What the old rule had counted in a day left open when this rule came in,
-- beyond what this rule finds for it (refunds kept on their order's time).
create table if not exists pos_private.drawer_carried (
  day_id uuid primary key references public.business_days (id) on delete cascade,
  amount bigint not null
);

-- When this rule came in: refunds before it recorded no day.
create table if not exists pos_private.drawer_rule (
  one boolean primary key default true check (one),
  since timestamptz not null
);
insert into pos_private.drawer_rule (since) values (now()) on conflict do nothing;

revoke all on pos_private.order_drawers, pos_private.refund_drawers, pos_private.drawer_carried, pos_private.drawer_rule
  from public, anon, authenticated;

-- The day the store's drawer takes cash for now: the open day, else none
-- (the next one). Takes the drawer lock shared, held to the end of the
-- transaction, so that no close counts meanwhile.
create or replace function pos_private.current_drawer_day(p_store_id uuid)
returns uuid
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock_shared(pos_private.drawer_lock(p_store_id));
  return (pos_private.open_business_day(p_store_id)).id;
end
$$;

-- The cash of a refund history entry: what it moved of the order's cash
-- tender lines, refunds taking the lines in the order the settlement takes
-- them (store prepaid balance first, then cash, points, group payment,
-- simple pay, card), entries in their order.
create or replace function pos_private.refund_entry_cash(p_payment_id uuid, p_entry_no integer)
returns bigint
language sql stable security definer set search_path = '' as $$
  with pay as (
    select p.order_id, p.kicc_raw_response from public.order_payments p where p.id = p_payment_id
  ), tenders as (
    select t.method, t.amount::bigint as amount,
           coalesce(sum(t.amount) over (order by case t.method when 'store_prepaid' then 0 when 'cash' then 1 when 'point' then 2
                                                  when 'group_b2b' then 3 when 'easy' then 4 when 'card' then 5 else 6 end,
                                             p.paid_at, t.method, t.amount
                                        rows between unbounded preceding and 1 preceding), 0) as before
    from pay join public.order_payments p on p.order_id = pay.order_id
    cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  ), refunded as (
    -- What the entries up to this one, and up to the one before, refunded in all.
    select coalesce(sum(r.amount) filter (where r.n <= p_entry_no), 0) as upto,
           coalesce(sum(r.amount) filter (where r.n < p_entry_no), 0) as before
    from pay cross join lateral (
      select (e ->> 'requested_amount')::bigint as amount, n
      from jsonb_array_elements(case when jsonb_typeof(pay.kicc_raw_response -> 'cancel_history') = 'array'
                                     then pay.kicc_raw_response -> 'cancel_history' else '[]'::jsonb end) with ordinality h(e, n)
      where jsonb_typeof(e) = 'object' and (e ->> 'requested_amount') ~ '^[0-9]{1,9}$') r
  )
  select coalesce(sum(least(t.amount, greatest(0, r.upto - t.before)) - least(t.amount, greatest(0, r.before - t.before)))
                  filter (where t.method = 'cash'), 0)::bigint
  from refunded r cross join tenders t;
$$;

-- A refund joins a payment's history: it records the drawer that pays it out.
create or replace function pos_private.record_refund_drawers()
returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_old integer := case when jsonb_typeof(old.kicc_raw_response -> 'cancel_history') = 'array'
                        then jsonb_array_length(old.kicc_raw_response -> 'cancel_history') else 0 end;
  v_new integer := case when jsonb_typeof(new.kicc_raw_response -> 'cancel_history') = 'array'
                        then jsonb_array_length(new.kicc_raw_response -> 'cancel_history') else 0 end;
  v_day uuid;
begin
  if v_new > v_old then
    v_day := pos_private.current_drawer_day(new.store_id);
    insert into pos_private.refund_drawers (payment_id, entry_no, store_id, day_id)
    select new.id, n, new.store_id, v_day from generate_series(v_old + 1, v_new) n
    on conflict do nothing;
  end if;
  return null;
end
$$;

drop trigger if exists order_payments_refund_drawers on public.order_payments;
create trigger order_payments_refund_drawers after update of kicc_raw_response on public.order_payments
  for each row execute function pos_private.record_refund_drawers();

-- An order changed (a refund or cancel marks it before its payment's history
-- grows) takes the drawer lock shared first: every writer takes the drawer
-- lock before the report figures' lock, as the open and the close do.
create or replace function pos_private.orders_take_drawer_lock()
returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock_shared(pos_private.drawer_lock(new.store_id));
  return new;
end
$$;

drop trigger if exists orders_drawer_lock on public.orders;
create trigger orders_drawer_lock before update of status, refund_status on public.orders
  for each row execute function pos_private.orders_take_drawer_lock();

-- Where the time of day p_day's drawer begins, for what counts by its time:
-- the window of its date, or the close of an earlier day of that date (up to
-- p_until).
create or replace function pos_private.drawer_time_start(p_day public.business_days, p_until timestamptz)
returns timestamptz
language sql stable security definer set search_path = '' as $$
  select greatest((select window_start from pos_private.business_date_window(p_day.store_id, p_day.business_date)),
    coalesce((select max(closed_at) from public.business_days
              where store_id = p_day.store_id and business_date = p_day.business_date and id <> p_day.id
                and closed_at <= p_until), '-infinity'));
$$;

-- The cash in and out of day p_day_id's drawer, through p_until:
-- {open_cash, cash_in, cash_out, prepaid_topup_cash, carried, expected_cash}.
-- Orders and refunds recorded for the day count whatever their time; orders
-- and refunds that recorded none (not rung at the counter, or before this
-- rule) count by their time from the day's start (the window of its date, or
-- the close of an earlier day of that date) as the cash prepaid charges do.
create or replace function pos_private.drawer_cash(p_day_id uuid, p_until timestamptz)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_day public.business_days;
  v_since timestamptz;
  v_rule timestamptz := (select since from pos_private.drawer_rule);
  v_in bigint;
  v_out bigint;
  v_topup bigint;
  v_carried bigint;
begin
  select * into v_day from public.business_days where id = p_day_id;
  v_since := pos_private.drawer_time_start(v_day, coalesce(v_day.closed_at, p_until));
  with orders_in as (
    select o.id, o.status from pos_private.order_drawers d join public.orders o on o.id = d.order_id
    where d.day_id = p_day_id
    union all
    select o.id, o.status from public.orders o
    where o.store_id = v_day.store_id and o.created_at >= v_since and o.created_at < p_until
      and not exists (select 1 from pos_private.order_drawers d where d.order_id = o.id)
  )
  -- A refunded or cancelled order took its cash in only when a recorded
  -- refund gave it back (the refund counts it out); one marked so without
  -- a refund history never took it in.
  select coalesce(sum(t.amount), 0) into v_in
  from orders_in o join public.order_payments p on p.order_id = o.id
  cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  where t.method = 'cash'
    and (o.status not in ('cancelled', 'refunded')
         or exists (select 1 from public.order_payments h where h.order_id = o.id
                    and jsonb_typeof(h.kicc_raw_response -> 'cancel_history') = 'array'
                    and jsonb_array_length(h.kicc_raw_response -> 'cancel_history') > 0));
  select coalesce(sum(pos_private.refund_entry_cash(r.payment_id, r.entry_no)), 0) into v_out
  from pos_private.refund_drawers r where r.day_id = p_day_id;
  if v_since < v_rule then
    v_out := v_out + coalesce((
      select sum(pos_private.refund_entry_cash(p.id, h.n::integer))
      from public.order_payments p
      cross join lateral jsonb_array_elements(p.kicc_raw_response -> 'cancel_history') with ordinality h(e, n)
      where p.store_id = v_day.store_id and jsonb_typeof(p.kicc_raw_response -> 'cancel_history') = 'array'
        and jsonb_typeof(h.e) = 'object' and (h.e ->> 'cancelled_at') is not null
        and (h.e ->> 'cancelled_at')::timestamptz >= v_since and (h.e ->> 'cancelled_at')::timestamptz < p_until
        and not exists (select 1 from pos_private.refund_drawers r where r.payment_id = p.id and r.entry_no = h.n)), 0);
  end if;
  v_topup := (pos_private.store_settlement(v_day.store_id, v_since, greatest(v_since, p_until)) ->> 'prepaid_topup_cash')::bigint;
  v_carried := coalesce((select amount from pos_private.drawer_carried where day_id = p_day_id), 0);
  return jsonb_build_object('open_cash', v_day.open_cash, 'cash_in', v_in, 'cash_out', v_out, 'prepaid_topup_cash', v_topup,
                            'carried', v_carried, 'expected_cash', v_day.open_cash + v_in - v_out + v_topup + v_carried);
end
$$;

-- A day left open when this rule came in keeps the expected cash the old
-- rule gave it so far.
do $$
declare
  v_day public.business_days;
  v_old jsonb;
begin
  for v_day in select * from public.business_days where closed_at is null loop
    v_old := pos_private.store_settlement(v_day.store_id, pos_private.drawer_time_start(v_day, now()), now());
    insert into pos_private.drawer_carried (day_id, amount)
    values (v_day.id, (v_old ->> 'expected_cash')::bigint - (v_old ->> 'open_cash')::bigint + v_day.open_cash
                      - (pos_private.drawer_cash(v_day.id, now()) ->> 'expected_cash')::bigint)
    on conflict (day_id) do nothing;
  end loop;
end
$$;

-- Opens a business day dated today (Korea time) with the counted float; it
-- takes the cash rung and handed back while no day was open. While a day is
-- open, whatever its date, it answers that the store is open; a closed day
-- keeps its record and a new one begins. The ended dates before it are kept
-- first.
create or replace function public.pos_daily_open(
  p_store_id uuid, p_staff_id uuid, p_opening_cash integer, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_today date := pos_private.korea_today();
  v_day uuid;
begin
  if p_opening_cash is null or p_opening_cash < 0 then
    return jsonb_build_object('success', false, 'error', '시재금이 올바르지 않습니다.', 'code', 'INVALID_OPENING_CASH');
  end if;
  -- The drawer first (before the report figures' lock, as every writer).
  perform pg_advisory_xact_lock(pos_private.drawer_lock(p_store_id));
  perform pos_private.close_stale_business_days(p_store_id);
  -- One opening at a time per store: the row lock orders concurrent openings.
  perform 1 from public.stores where id = p_store_id for update;
  if (pos_private.open_business_day(p_store_id)).id is not null then
    return jsonb_build_object('success', false, 'error', '이미 영업 중입니다.', 'code', 'ALREADY_OPEN');
  end if;
  perform pos_private.keep_ended_dates_before(p_store_id, v_today);
  insert into public.business_days (store_id, business_date, opened_by, open_cash)
  values (p_store_id, v_today, v_staff.id, p_opening_cash)
  returning id into v_day;
  update pos_private.order_drawers set day_id = v_day where store_id = p_store_id and day_id is null;
  update pos_private.refund_drawers set day_id = v_day where store_id = p_store_id and day_id is null;
  return jsonb_build_object('success', true, 'business_date', v_today);
end
$$;

-- Closes the open day, whatever its date, with the counted cash. The sales
-- figures are those of the day's business date (through the close), as the
-- reports give them; the expected cash and the difference are the drawer's
-- (`drawer` says what makes it: the float, the cash of the orders rung under
-- the day, the cash handed back during it, the cash prepaid charges). A day
-- already closed answers its close again: the latest day of today, or one
-- that ran past midnight into today.
create or replace function public.pos_daily_close(
  p_store_id uuid, p_staff_id uuid, p_closing_data jsonb, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_today date := pos_private.korea_today();
  v_day public.business_days;
  v_close_cash integer;
  v_figures jsonb;
  v_drawer jsonb;
  v_already boolean := false;
begin
  if jsonb_typeof(p_closing_data) is distinct from 'object' or jsonb_typeof(p_closing_data -> 'close_cash') is distinct from 'number'
     or (p_closing_data ->> 'close_cash') !~ '^[0-9]{1,10}$' or (p_closing_data ->> 'close_cash')::bigint > 2147483647 then
    return jsonb_build_object('success', false, 'error', '마감 시재금이 올바르지 않습니다.', 'code', 'INVALID_CLOSING_DATA');
  end if;
  v_close_cash := (p_closing_data ->> 'close_cash')::integer;
  -- No order or refund records the day while it is counted: those begun
  -- before are counted (the lock waits for them), those after go to the next day.
  perform pg_advisory_xact_lock(pos_private.drawer_lock(p_store_id));
  perform pos_private.close_stale_business_days(p_store_id);
  select * into v_day from public.business_days where store_id = p_store_id and closed_at is null for update;
  if not found then
    v_already := true;
    select * into v_day from public.business_days
    where store_id = p_store_id
      and (business_date = v_today or closed_at >= v_today::timestamp at time zone 'Asia/Seoul')
    order by opened_at desc limit 1;
    if not found then
      return jsonb_build_object('success', false, 'error', '오늘 영업 개시 이력이 없습니다.', 'code', 'BUSINESS_DAY_NOT_OPEN');
    end if;
  end if;
  v_figures := pos_private.business_date_settlement(p_store_id, v_day.business_date, coalesce(v_day.closed_at, now()));
  v_drawer := pos_private.drawer_cash(v_day.id, coalesce(v_day.closed_at, now()));
  if not v_already then
    update public.business_days
    set closed_at = now(), closed_by = v_staff.id, close_reason = 'manual', close_cash = v_close_cash,
        expected_cash = (v_drawer ->> 'expected_cash')::integer,
        cash_diff = v_close_cash - (v_drawer ->> 'expected_cash')::integer
    where id = v_day.id
    returning * into v_day;
  end if;
  return jsonb_build_object('success', true, 'already_closed', v_already, 'close_reason', v_day.close_reason,
    'business_date', v_day.business_date,
    'summary', jsonb_build_object(
      'closed_at', v_day.closed_at, 'close_cash', v_day.close_cash, 'expected_cash', v_day.expected_cash,
      'cash_diff', v_day.cash_diff,
      'total_sales', v_figures -> 'net_sales', 'total_orders', v_figures -> 'total_orders',
      'cash_sales', v_figures -> 'cash_sales', 'card_sales', v_figures -> 'card_sales',
      'easy_sales', v_figures -> 'easy_sales', 'prepaid_sales', v_figures -> 'prepaid_sales',
      'point_sales', v_figures -> 'point_amount', 'group_b2b_sales', v_figures -> 'group_b2b_amount',
      'total_refunds', v_figures -> 'refund_total', 'cash_refund', v_figures -> 'cash_refund',
      'card_refund', v_figures -> 'card_refund', 'easy_refund', v_figures -> 'easy_refund',
      'discount_total', v_figures -> 'discount_total', 'gifticon_discount', v_figures -> 'gifticon_amount',
      'stamp_discount', v_figures -> 'stamp_discount',
      -- The business date's own figure (its floats, cash sales and charges,
      -- refunds on their orders' date), as the day settlement gives it.
      'sales_date_expected_cash', v_figures -> 'expected_cash',
      -- What the drawer held: expected_cash = open_cash + cash_in - cash_out
      -- + prepaid_topup_cash + carried.
      'drawer', jsonb_build_object(
        'open_cash', v_drawer -> 'open_cash', 'cash_in', v_drawer -> 'cash_in', 'cash_out', v_drawer -> 'cash_out',
        'prepaid_topup_cash', v_drawer -> 'prepaid_topup_cash', 'carried', v_drawer -> 'carried',
        'expected_cash', v_day.expected_cash)));
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
