-- The business day: opening with the cash float, the heartbeat that keeps an
-- open day alive (a day without heartbeats is closed by the server with the
-- reason "auto_stale"), the app-order switch, the closing with the counted
-- cash, the day's settlement figures and the outcome of stranded approval
-- reversals. Every figure is computed here from the store's own orders,
-- payments and day rows; the device only sends what it counted.

create table if not exists public.business_days (
  store_id uuid not null references public.stores (id) on delete cascade,
  business_date date not null,
  opened_at timestamptz not null default now(),
  opened_by uuid references public.staff (id),
  open_cash integer not null default 0 check (open_cash >= 0),
  last_heartbeat_at timestamptz not null default now(),
  closed_at timestamptz,
  closed_by uuid references public.staff (id),
  close_reason text check (close_reason in ('manual', 'auto_stale')),
  close_cash integer check (close_cash >= 0),
  expected_cash integer,
  cash_diff integer,
  primary key (store_id, business_date)
);
select pos_private.allow_store_reads('public.business_days');

alter table public.payment_recovery_items add column if not exists reversal_reported_at timestamptz;
alter table public.payment_recovery_items add column if not exists reversal_succeeded boolean;
alter table public.payment_recovery_items add column if not exists reversal_message text;

-- How long an open day lives without a heartbeat before the server closes it.
create or replace function pos_private.business_day_stale_after() returns interval
language sql immutable as $$ select interval '10 minutes' $$;

-- Closes the store's open days whose heartbeat stopped, at their last heartbeat.
create or replace function pos_private.close_stale_business_days(p_store_id uuid) returns void
language sql security definer set search_path = '' as $$
  update public.business_days
  set closed_at = last_heartbeat_at, close_reason = 'auto_stale'
  where store_id = p_store_id and closed_at is null
    and last_heartbeat_at < now() - pos_private.business_day_stale_after();
$$;

-- The settlement record of the store's orders created in [p_start, p_end).
-- Cancelled and refunded orders are out of the sales; refunded ones are
-- counted as refunds per tender, cancelled ones as cancellations. The cash
-- float is that of the business days whose date lies in the window.
create or replace function pos_private.store_settlement(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  with window_orders as (
    select * from public.orders
    where store_id = p_store_id and created_at >= p_start and created_at < p_end
  ), sold as (
    select * from window_orders where status not in ('cancelled', 'refunded')
  ), sold_payments as (
    select p.method, p.amount, o.channel from public.order_payments p join sold o on o.id = p.order_id
  ), refunded_payments as (
    select p.method, p.amount from public.order_payments p
    join window_orders o on o.id = p.order_id where o.status = 'refunded'
  ), tenders as (
    select
      coalesce(sum(amount) filter (where method = 'cash'), 0) as cash,
      coalesce(sum(amount) filter (where method = 'card'), 0) as card,
      coalesce(sum(amount) filter (where method = 'easy'), 0) as easy,
      coalesce(sum(amount) filter (where method = 'store_prepaid'), 0) as prepaid,
      coalesce(sum(amount) filter (where method = 'point'), 0) as point,
      coalesce(sum(amount) filter (where method = 'group_b2b'), 0) as group_b2b,
      coalesce(sum(amount) filter (where method in ('card', 'easy') and channel = 'app'), 0) as online_card
    from sold_payments
  ), refunds as (
    select
      coalesce(sum(amount) filter (where method = 'cash'), 0) as cash,
      coalesce(sum(amount) filter (where method = 'card'), 0) as card,
      coalesce(sum(amount) filter (where method = 'easy'), 0) as easy,
      coalesce(sum(amount) filter (where method = 'store_prepaid'), 0) as prepaid
    from refunded_payments
  ), sales as (
    select count(*) as orders, coalesce(sum(subtotal), 0) as gross, coalesce(sum(discount), 0) as discount,
           coalesce(sum(total), 0) as net,
           coalesce((select sum(i.quantity) from public.order_items i join sold s on s.id = i.order_id), 0) as quantity
    from sold
  ), days as (
    select coalesce(sum(open_cash), 0) as open_cash, coalesce(sum(close_cash), 0) as close_cash
    from public.business_days
    where store_id = p_store_id
      and business_date >= (p_start at time zone 'Asia/Seoul')::date
      and business_date <= ((p_end - interval '1 microsecond') at time zone 'Asia/Seoul')::date
  )
  select jsonb_build_object(
    'total_orders', s.orders, 'total_quantity', s.quantity,
    'gross_sales', s.gross, 'real_discount', s.discount, 'net_sales', s.net, 'discount_total', s.discount,
    'gifticon_amount', 0, 'point_amount', t.point, 'group_b2b_amount', t.group_b2b, 'stamp_discount', 0,
    'cash_sales', t.cash, 'card_sales', t.card, 'easy_sales', t.easy, 'prepaid_sales', t.prepaid,
    'online_card_sales', t.online_card,
    'refund_total', (select coalesce(sum(total), 0) from window_orders where status = 'refunded'),
    'cash_refund', r.cash, 'card_refund', r.card, 'easy_refund', r.easy, 'prepaid_refund', r.prepaid,
    'refund_count', (select count(*) from window_orders where status = 'refunded'),
    'cancel_amount', (select coalesce(sum(total), 0) from window_orders where status = 'cancelled'),
    'cancel_count', (select count(*) from window_orders where status = 'cancelled'),
    'prepaid_topup_card', 0, 'prepaid_topup_cash', 0,
    'card_vendor_expected', t.card + t.easy - t.online_card,
    'open_cash', d.open_cash, 'close_cash', d.close_cash, 'expected_cash', d.open_cash + t.cash,
    'manual_transfer_sales', 0, 'manual_other_sales', 0, 'manual_sales_total', 0,
    'prepaid_charge_sales_card', 0, 'prepaid_charge_sales_cash', 0, 'prepaid_use_excluded', 0)
  from sales s, tenders t, refunds r, days d;
$$;

-- Orders and sales per channel of the window (sold orders only), largest first.
create or replace function pos_private.store_channel_sales(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('channel', channel, 'order_count', orders, 'total_sales', sales)
                            order by sales desc, channel), '[]'::jsonb)
  from (select channel, count(*) as orders, sum(total) as sales from public.orders
        where store_id = p_store_id and created_at >= p_start and created_at < p_end
          and status not in ('cancelled', 'refunded')
        group by channel) c;
$$;

create or replace function public.get_store_settlement(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_start is null or p_end is null or p_end <= p_start or p_end - p_start > interval '400 days' then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return jsonb_build_array(pos_private.store_settlement(p_store_id, p_start, p_end));
end
$$;

-- One row per business date (Korea time) from p_from to p_to inclusive.
create or replace function public.pos_get_daily_tender_channel_breakdown(
  p_store_id uuid, p_from date, p_to date, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_from is null or p_to is null or p_to < p_from or p_to - p_from > 400 then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return (
    select jsonb_agg(jsonb_build_object(
             'sale_date', to_char(d, 'YYYY-MM-DD'),
             'settlement', pos_private.store_settlement(p_store_id, d::timestamp at time zone 'Asia/Seoul', (d + 1)::timestamp at time zone 'Asia/Seoul'),
             'channels', pos_private.store_channel_sales(p_store_id, d::timestamp at time zone 'Asia/Seoul', (d + 1)::timestamp at time zone 'Asia/Seoul'))
           order by d)
    from generate_series(p_from, p_to, interval '1 day') g(t), lateral (select t::date as d) x);
end
$$;

-- The day's state as the POS reads it at start: opening and closing times, float and close reason.
create or replace function public.pos_get_daily_summary(
  p_store_id uuid, p_date date, p_device_type text default 'pos', p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_day public.business_days;
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'pos'), p_device_id);
  if nullif(btrim(p_operator_token), '') is not null then
    perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  end if;
  perform pos_private.close_stale_business_days(p_store_id);
  select * into v_day from public.business_days where store_id = p_store_id and business_date = p_date;
  if not found then
    return jsonb_build_object('success', true, 'found', false);
  end if;
  return jsonb_build_object('success', true, 'found', true, 'summary', jsonb_build_object(
    'business_date', v_day.business_date, 'opened_at', v_day.opened_at, 'closed_at', v_day.closed_at,
    'open_cash', v_day.open_cash, 'close_reason', v_day.close_reason));
end
$$;

create or replace function public.pos_heartbeat(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.close_stale_business_days(p_store_id);
  update public.business_days set last_heartbeat_at = now()
  where store_id = p_store_id and closed_at is null;
  if not found then
    return jsonb_build_object('success', false, 'error', 'store_is_closed');
  end if;
  return jsonb_build_object('success', true);
end
$$;

create or replace function public.pos_toggle_store_app_orders(
  p_store_id uuid, p_enabled boolean, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_enabled is null then
    return jsonb_build_object('success', false, 'error', 'INVALID_VALUE');
  end if;
  update public.stores set accepts_app_orders = p_enabled, updated_at = now() where id = p_store_id;
  return jsonb_build_object('success', true, 'accepts_app_orders', p_enabled);
end
$$;

-- Opens today's business day (Korea time) with the counted float. A day that
-- is open answers that it is; a day closed earlier today opens again with the
-- new float.
create or replace function public.pos_daily_open(
  p_store_id uuid, p_staff_id uuid, p_opening_cash integer, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_today date := pos_private.korea_today();
  v_day public.business_days;
begin
  if p_opening_cash is null or p_opening_cash < 0 then
    return jsonb_build_object('success', false, 'error', '시재금이 올바르지 않습니다.', 'code', 'INVALID_OPENING_CASH');
  end if;
  perform pos_private.close_stale_business_days(p_store_id);
  select * into v_day from public.business_days where store_id = p_store_id and business_date = v_today for update;
  if found and v_day.closed_at is null then
    return jsonb_build_object('success', false, 'error', '이미 영업 중입니다.', 'code', 'ALREADY_OPEN');
  end if;
  insert into public.business_days (store_id, business_date, opened_by, open_cash)
  values (p_store_id, v_today, v_staff.id, p_opening_cash)
  on conflict (store_id, business_date) do update
    set opened_at = now(), opened_by = excluded.opened_by, open_cash = excluded.open_cash, last_heartbeat_at = now(),
        closed_at = null, closed_by = null, close_reason = null, close_cash = null, expected_cash = null, cash_diff = null;
  return jsonb_build_object('success', true, 'business_date', v_today);
end
$$;

-- Closes today's open day with the counted cash. The expected cash and the
-- difference are the server's own (float plus the day's cash sales), not the
-- device's. A day already closed answers its earlier close again.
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
  v_already boolean := false;
begin
  if jsonb_typeof(p_closing_data) is distinct from 'object' or jsonb_typeof(p_closing_data -> 'close_cash') is distinct from 'number'
     or (p_closing_data ->> 'close_cash') !~ '^[0-9]{1,10}$' or (p_closing_data ->> 'close_cash')::bigint > 2147483647 then
    return jsonb_build_object('success', false, 'error', '마감 시재금이 올바르지 않습니다.', 'code', 'INVALID_CLOSING_DATA');
  end if;
  v_close_cash := (p_closing_data ->> 'close_cash')::integer;
  perform pos_private.close_stale_business_days(p_store_id);
  select * into v_day from public.business_days where store_id = p_store_id and business_date = v_today for update;
  if not found then
    return jsonb_build_object('success', false, 'error', '오늘 영업 개시 이력이 없습니다.', 'code', 'BUSINESS_DAY_NOT_OPEN');
  end if;
  v_figures := pos_private.store_settlement(p_store_id, v_today::timestamp at time zone 'Asia/Seoul', (v_today + 1)::timestamp at time zone 'Asia/Seoul');
  if v_day.closed_at is not null then
    v_already := true;
  else
    update public.business_days
    set closed_at = now(), closed_by = v_staff.id, close_reason = 'manual', close_cash = v_close_cash,
        expected_cash = (v_figures ->> 'expected_cash')::integer,
        cash_diff = v_close_cash - (v_figures ->> 'expected_cash')::integer
    where store_id = p_store_id and business_date = v_today
    returning * into v_day;
  end if;
  return jsonb_build_object('success', true, 'already_closed', v_already, 'close_reason', v_day.close_reason,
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
      'stamp_discount', v_figures -> 'stamp_discount'));
end
$$;

-- The outcome of a stranded approval reversal the server asked for. A
-- reversed approval settles the operation, so the next report lets the POS
-- forget it; a failure is kept with its message.
create or replace function public.pos_record_stranded_approval_reversal(
  p_store_id uuid, p_device_order_token text, p_device_id text, p_operation_id text, p_reversed boolean,
  p_message text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  if p_reversed is null or char_length(coalesce(p_message, '')) > 512 then
    return jsonb_build_object('success', false, 'error', 'INVALID_REVERSAL_OUTCOME');
  end if;
  update public.payment_recovery_items
  set reversal_reported_at = now(), reversal_succeeded = p_reversed, reversal_message = p_message,
      decision = case when p_reversed then 'settled' else decision end
  where store_id = p_store_id and operation_id = p_operation_id and decision in ('reverse', 'settled');
  if not found then
    return jsonb_build_object('success', false, 'error', 'UNKNOWN_OPERATION');
  end if;
  return jsonb_build_object('success', true);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
