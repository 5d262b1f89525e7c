-- Sales reports are for owners and managers: the screens that show them
-- (the sales report, the sales aggregate of the settings) open for them only,
-- and the server holds the same line. Every member who may open and close the
-- day still reads the settlement of the day at hand: the running figures of
-- the counter and the closing report are built from it.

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

-- The report procedures as they were, each with its reader's check in place
-- of the plain operator check.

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

create or replace function public.get_period_sales_aggregate(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_s jsonb;
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  v_s := pos_private.store_settlement(p_store_id, p_start, p_end);
  return jsonb_build_array(jsonb_build_object(
    'total_sales', v_s -> 'net_sales', 'total_orders', v_s -> 'total_orders',
    'cash_sales', v_s -> 'cash_sales', 'card_sales', v_s -> 'card_sales', 'easy_sales', v_s -> 'easy_sales',
    'refund_amount', v_s -> 'refund_total', 'refund_count', v_s -> 'refund_count',
    'cancel_amount', v_s -> 'cancel_amount', 'cancel_count', v_s -> 'cancel_count'));
end
$$;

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

create or replace function public.get_store_settlement(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_start is null or p_end is null or p_end <= p_start or p_end - p_start > interval '400 days' then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return jsonb_build_array(pos_private.store_settlement(p_store_id, p_start, p_end));
end
$$;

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
                                        'settlement', s.settlement, 'channels', s.channels)
                     order by s.business_date)
    from pos_private.business_date_settlements(p_store_id, p_from, p_to) s);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
