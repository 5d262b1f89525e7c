-- The close answers what it counted, and a close asked again answers it
-- without counting again.
--
-- The close took its time (the day's `closed_at`, where its figures end)
-- from the start of its transaction, and a counter order its `created_at`
-- from the start of its own. A sale begun before the close but reaching the
-- drawer after the close had taken it went to the next day's drawer, rightly,
-- while its time lay before the close's: the close, counting before that sale
-- committed, left it out of its figures, and the same close asked again (and
-- the date's settlement, and the printed report) counted it in. Now both
-- times are read after the drawer lock is held: an order's time when it is
-- written (after it has taken the drawer, shared), the close's after it has
-- taken the drawer exclusively. Every sale whose time is before the close's
-- held the drawer before the close did, so the close waited for it to commit,
-- and counts it from the rows as they stand after its lock; every later sale
-- has a later time. The close keeps the answer it gave.
--
-- A close of a day already closed answered by counting the day again under
-- the drawer's exclusive lock: each repeat stopped the store's sales while it
-- counted. It now answers the kept close, without the lock. A day closed
-- before this rule, or by the server for want of heartbeats, has no kept
-- close: its first repeat counts it (without the lock: a closed day's drawer
-- takes nothing more) and keeps that answer.

-- An order's time is when its row is written: after the drawer is taken.
alter table public.orders alter column created_at set default clock_timestamp();

-- The answer a close gave, kept with its day.
create table if not exists pos_private.day_closes (
  day_id uuid primary key references public.business_days (id) on delete cascade,
  answer jsonb not null
);
revoke all on pos_private.day_closes from public, anon, authenticated;

-- The figures of day p_day's close at p_until: its business date's
-- settlement through then, as the reports give it, and its drawer.
create or replace function pos_private.close_figures(p_day public.business_days, p_until timestamptz)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_figures jsonb := pos_private.business_date_settlement(p_day.store_id, p_day.business_date, p_until);
begin
  return jsonb_build_object(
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
    'drawer', pos_private.drawer_cash(p_day.id, p_until));
end
$$;

-- The close's answer: the closed day's record with its figures.
create or replace function pos_private.close_answer(p_day public.business_days, p_figures jsonb)
returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_build_object('success', true, 'already_closed', false, 'close_reason', p_day.close_reason,
    'business_date', p_day.business_date,
    'summary', jsonb_build_object('closed_at', p_day.closed_at, 'close_cash', p_day.close_cash,
                                  'expected_cash', p_day.expected_cash, 'cash_diff', p_day.cash_diff) || p_figures);
$$;

-- Closes the open day, whatever its date, with the counted cash. The sales
-- figures are those of the day's business date through the close, as the
-- reports give them; the expected cash and the difference are the drawer's
-- (`drawer` says what makes it: the float, the cash of the orders rung under
-- the day, the cash handed back during it, the cash prepaid charges). The
-- answer is kept. A day already closed answers its kept close again (the
-- latest day of today, or one that ran past midnight into today), with
-- `already_closed`.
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
  v_closed_at timestamptz;
  v_figures jsonb;
  v_answer jsonb;
begin
  if jsonb_typeof(p_closing_data) is distinct from 'object' or jsonb_typeof(p_closing_data -> 'close_cash') is distinct from 'number'
     or (p_closing_data ->> 'close_cash') !~ '^[0-9]{1,10}$' or (p_closing_data ->> 'close_cash')::bigint > 2147483647 then
    return jsonb_build_object('success', false, 'error', '마감 시재금이 올바르지 않습니다.', 'code', 'INVALID_CLOSING_DATA');
  end if;
  v_close_cash := (p_closing_data ->> 'close_cash')::integer;
  perform pos_private.close_stale_business_days(p_store_id);
  if (pos_private.open_business_day(p_store_id)).id is not null then
    -- No order or refund records the day while it is counted: those that
    -- took the drawer before are counted (the lock waits for them to
    -- commit), those after go to the next day.
    perform pg_advisory_xact_lock(pos_private.drawer_lock(p_store_id));
    select * into v_day from public.business_days where store_id = p_store_id and closed_at is null for update;
    if found then
      v_closed_at := clock_timestamp();
      v_figures := pos_private.close_figures(v_day, v_closed_at);
      update public.business_days
      set closed_at = v_closed_at, closed_by = v_staff.id, close_reason = 'manual', close_cash = v_close_cash,
          expected_cash = (v_figures #>> '{drawer,expected_cash}')::integer,
          cash_diff = v_close_cash - (v_figures #>> '{drawer,expected_cash}')::integer
      where id = v_day.id
      returning * into v_day;
      v_answer := pos_private.close_answer(v_day, v_figures);
      insert into pos_private.day_closes (day_id, answer) values (v_day.id, v_answer);
      return v_answer;
    end if;
    -- Closed meanwhile by another close, which kept its answer.
  end if;
  select * into v_day from public.business_days
  where store_id = p_store_id and closed_at is not null
    and (business_date = v_today or closed_at >= v_today::timestamp at time zone 'Asia/Seoul')
  order by opened_at desc limit 1;
  if not found then
    return jsonb_build_object('success', false, 'error', '오늘 영업 개시 이력이 없습니다.', 'code', 'BUSINESS_DAY_NOT_OPEN');
  end if;
  select answer into v_answer from pos_private.day_closes where day_id = v_day.id;
  if not found then
    insert into pos_private.day_closes (day_id, answer)
    values (v_day.id, pos_private.close_answer(v_day, pos_private.close_figures(v_day, v_day.closed_at)))
    on conflict (day_id) do nothing;
    select answer into v_answer from pos_private.day_closes where day_id = v_day.id;
  end if;
  return v_answer || jsonb_build_object('already_closed', true);
end
$$;

revoke all on function pos_private.close_figures(public.business_days, timestamptz) from public, anon, authenticated;
revoke all on function pos_private.close_answer(public.business_days, jsonb) from public, anon, authenticated;
grant execute on function pos_private.close_figures(public.business_days, timestamptz) to service_role;
grant execute on function pos_private.close_answer(public.business_days, jsonb) to service_role;
