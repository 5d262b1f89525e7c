-- A business day is the day that was opened, until it is closed, whatever
-- the date: cafés close after midnight. The day's status, its close and its
-- figures follow the open day rather than the calendar, a second day cannot
-- be opened while one is open, and a closed day's record (its float, count,
-- expected cash, difference and who closed it) is kept: opening again starts
-- a record of its own.

-- Several records per date (a day closed and opened again); at most one
-- open day per store.
-- Where two days of a store were left open (a new day opened after midnight
-- beside the old one), the older ones are closed as a day without heartbeat
-- would be, so that at most one stays open.
update public.business_days d
set closed_at = d.last_heartbeat_at, close_reason = 'auto_stale'
where d.closed_at is null
  and exists (select 1 from public.business_days n
              where n.store_id = d.store_id and n.closed_at is null and n.opened_at > d.opened_at);
alter table public.business_days add column if not exists id uuid not null default gen_random_uuid();
alter table public.business_days drop constraint if exists business_days_pkey;
alter table public.business_days add primary key (id);
create index if not exists business_days_store_date on public.business_days (store_id, business_date, opened_at);
create unique index if not exists business_days_one_open_day on public.business_days (store_id) where closed_at is null;

-- The store's open day, or none.
create or replace function pos_private.open_business_day(p_store_id uuid) returns public.business_days
language sql stable security definer set search_path = '' as $$
  select * from public.business_days where store_id = p_store_id and closed_at is null;
$$;

-- The time window whose orders make the figures of business date p_date:
-- its calendar day in Korea, stretched to the close of a day of that date
-- that ran past midnight (to no end while it is open), and starting after
-- the close of an earlier date's day that ran into it. Windows of
-- consecutive dates never overlap.
create or replace function pos_private.business_date_window(p_store_id uuid, p_date date,
                                                            out window_start timestamptz, out window_end timestamptz)
language sql stable security definer set search_path = '' as $$
  select
    greatest(p_date::timestamp at time zone 'Asia/Seoul',
             (select max(closed_at) from public.business_days where store_id = p_store_id and business_date < p_date)),
    case
      when exists (select 1 from public.business_days where store_id = p_store_id and business_date = p_date and closed_at is null)
        then 'infinity'::timestamptz
      else greatest((p_date + 1)::timestamp at time zone 'Asia/Seoul',
                    (select max(closed_at) from public.business_days where store_id = p_store_id and business_date = p_date))
    end;
$$;

-- The settlement of business date p_date, through p_until: its window's
-- orders, and the floats and counts of that date's days only (a window that
-- runs past midnight must not take the next date's float).
create or replace function pos_private.business_date_settlement(p_store_id uuid, p_date date,
                                                                p_until timestamptz default 'infinity')
returns jsonb
language sql stable security definer set search_path = '' as $$
  with w as (
    select * from pos_private.business_date_window(p_store_id, p_date)
  ), s as (
    select pos_private.store_settlement(p_store_id, w.window_start, greatest(w.window_start, least(w.window_end, p_until))) as v from w
  ), d as (
    select coalesce(sum(open_cash), 0) as open_cash, coalesce(sum(close_cash), 0) as close_cash
    from public.business_days where store_id = p_store_id and business_date = p_date
  )
  select s.v || jsonb_build_object('open_cash', d.open_cash, 'close_cash', d.close_cash,
                                   'expected_cash', (s.v ->> 'expected_cash')::bigint - (s.v ->> 'open_cash')::bigint + d.open_cash)
  from s, d;
$$;

-- The day's state as the POS reads it: the open day whatever its date, else
-- the latest day of the date asked for.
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
  v_day := pos_private.open_business_day(p_store_id);
  if v_day.id is null then
    select * into v_day from public.business_days where store_id = p_store_id and business_date = p_date
    order by opened_at desc limit 1;
  end if;
  if v_day.id is null then
    return jsonb_build_object('success', true, 'found', false);
  end if;
  return jsonb_build_object('success', true, 'found', true, 'summary', jsonb_build_object(
    'business_date', v_day.business_date, 'opened_at', v_day.opened_at, 'closed_at', v_day.closed_at,
    'open_cash', v_day.open_cash, 'close_reason', v_day.close_reason));
end
$$;

-- Opens a business day dated today (Korea time) with the counted float. While
-- a day is open, whatever its date, it answers that the store is open; a
-- closed day keeps its record and a new one begins.
create or replace function public.pos_daily_open(
  p_store_id uuid, p_staff_id uuid, p_opening_cash integer, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_today date := pos_private.korea_today();
begin
  if p_opening_cash is null or p_opening_cash < 0 then
    return jsonb_build_object('success', false, 'error', '시재금이 올바르지 않습니다.', 'code', 'INVALID_OPENING_CASH');
  end if;
  perform pos_private.close_stale_business_days(p_store_id);
  -- One opening at a time per store: the row lock orders concurrent openings.
  perform 1 from public.stores where id = p_store_id for update;
  if (pos_private.open_business_day(p_store_id)).id is not null then
    return jsonb_build_object('success', false, 'error', '이미 영업 중입니다.', 'code', 'ALREADY_OPEN');
  end if;
  insert into public.business_days (store_id, business_date, opened_by, open_cash)
  values (p_store_id, v_today, v_staff.id, p_opening_cash);
  return jsonb_build_object('success', true, 'business_date', v_today);
end
$$;

-- Closes the open day, whatever its date, with the counted cash. The
-- figures are those of the day's business date (through the close); the
-- expected cash is the server's own: this day's float and the cash taken
-- since it opened (after an earlier close of the same date, only what
-- followed that close). A day already closed answers its close again: the
-- latest day of today, or one that ran past midnight into today.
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
  v_window record;
  v_cash_since timestamptz;
  v_figures jsonb;
  v_drawer jsonb;
  v_expected integer;
  v_already boolean := false;
begin
  if jsonb_typeof(p_closing_data) is distinct from 'object' or jsonb_typeof(p_closing_data -> 'close_cash') is distinct from 'number'
     or (p_closing_data ->> 'close_cash') !~ '^[0-9]{1,10}$' or (p_closing_data ->> 'close_cash')::bigint > 2147483647 then
    return jsonb_build_object('success', false, 'error', '마감 시재금이 올바르지 않습니다.', 'code', 'INVALID_CLOSING_DATA');
  end if;
  v_close_cash := (p_closing_data ->> 'close_cash')::integer;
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
  select * into v_window from pos_private.business_date_window(p_store_id, v_day.business_date);
  v_figures := pos_private.business_date_settlement(p_store_id, v_day.business_date, coalesce(v_day.closed_at, now()));
  if not v_already then
    -- The drawer was counted at this day's opening: only the cash since then
    -- (or since the date's window began) is on top of this day's float.
    v_cash_since := greatest(v_window.window_start,
      coalesce((select max(closed_at) from public.business_days
                where store_id = p_store_id and business_date = v_day.business_date and id <> v_day.id), '-infinity'));
    v_drawer := pos_private.store_settlement(p_store_id, v_cash_since, now());
    v_expected := (v_drawer ->> 'expected_cash')::integer - (v_drawer ->> 'open_cash')::integer + v_day.open_cash;
    update public.business_days
    set closed_at = now(), closed_by = v_staff.id, close_reason = 'manual', close_cash = v_close_cash,
        expected_cash = v_expected, cash_diff = v_close_cash - v_expected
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
      'stamp_discount', v_figures -> 'stamp_discount'));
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
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_from is null or p_to is null or p_to < p_from or p_to - p_from > 400 then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return (
    select jsonb_agg(jsonb_build_object(
             'sale_date', to_char(d, 'YYYY-MM-DD'),
             'settlement', pos_private.business_date_settlement(p_store_id, x.d),
             'channels', pos_private.store_channel_sales(p_store_id, w.window_start, w.window_end))
           order by d)
    from generate_series(p_from, p_to, interval '1 day') g(t), lateral (select t::date as d) x,
         lateral pos_private.business_date_window(p_store_id, x.d) w);
end
$$;
