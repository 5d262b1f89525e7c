-- Sales figures for the reports (per hour, per day, per product, per period),
-- sales paid outside the POS that owners and managers record by hand (they
-- count in the day's settlement as transfer or other manual sales), the past
-- orders' helpers (active order number conflicts, the refund events of an
-- order for reprinting their receipts), and pages of 250 orders.
-- Every figure is computed here from the store's own rows; days and hours are
-- those of Korea.

create table if not exists public.manual_sales (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  client_sale_id uuid,
  amount integer not null check (amount > 0 and amount <= 100000000),
  method text not null check (method in ('transfer', 'other')),
  memo text check (char_length(memo) <= 100),
  staff_id uuid not null references public.staff (id),
  created_at timestamptz not null default now(),
  voided_at timestamptz,
  voided_by uuid references public.staff (id),
  void_reason text check (char_length(void_reason) <= 100),
  unique (store_id, client_sale_id)
);
create index if not exists manual_sales_store_created_idx on public.manual_sales (store_id, created_at);
select pos_private.allow_store_reads('public.manual_sales');

-- The acting staff member, when an owner or a manager; anyone else is refused.
create or replace function pos_private.require_manual_sales_staff(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid)
returns public.staff
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
begin
  if v_staff.role not in ('owner', 'manager') then
    raise exception 'MANUAL_SALES_MANAGER_REQUIRED' using errcode = '42501';
  end if;
  return v_staff;
end
$$;

-- A report window: both ends given, in order, at most 400 days long.
create or replace function pos_private.require_report_window(p_start timestamptz, p_end timestamptz) returns void
language plpgsql immutable as $$
begin
  if p_start is null or p_end is null or p_end <= p_start or p_end - p_start > interval '400 days' then
    raise exception 'INVALID_REPORT_WINDOW' using errcode = '22023';
  end if;
end
$$;

-- The settlement of the orders (kept as it was) plus the manual sales that
-- are not voided: they raise gross and net sales and fill the manual fields.
alter function pos_private.store_settlement(uuid, timestamptz, timestamptz) rename to store_settlement_of_orders;

create or replace function pos_private.store_settlement(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  with orders as (
    select pos_private.store_settlement_of_orders(p_store_id, p_start, p_end) as s
  ), manual as (
    select coalesce(sum(amount) filter (where method = 'transfer'), 0) as transfer,
           coalesce(sum(amount) filter (where method = 'other'), 0) as other
    from public.manual_sales
    where store_id = p_store_id and created_at >= p_start and created_at < p_end and voided_at is null
  )
  select o.s || jsonb_build_object(
    'gross_sales', (o.s ->> 'gross_sales')::bigint + m.transfer + m.other,
    'net_sales', (o.s ->> 'net_sales')::bigint + m.transfer + m.other,
    'manual_transfer_sales', m.transfer, 'manual_other_sales', m.other, 'manual_sales_total', m.transfer + m.other)
  from orders o, manual m;
$$;

-- What was sold in a window, one row per sale: the store's orders that were
-- neither cancelled nor refunded (with their item count) and the manual sales
-- not voided (no orders, no items).
create or replace function pos_private.store_sales(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns table (sold_at timestamptz, amount integer, orders integer, quantity integer)
language sql stable security definer set search_path = '' as $$
  select o.created_at, o.total, 1,
         coalesce((select sum(i.quantity) from public.order_items i where i.order_id = o.id), 0)::integer
  from public.orders o
  where o.store_id = p_store_id and o.created_at >= p_start and o.created_at < p_end
    and o.status not in ('cancelled', 'refunded')
  union all
  select m.created_at, m.amount, 0, 0
  from public.manual_sales m
  where m.store_id = p_store_id and m.created_at >= p_start and m.created_at < p_end and m.voided_at is null;
$$;

-- Net sales and item quantities per Korea hour of the window, hours with sales only.
create or replace function public.get_hourly_sales_summary(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_hour', h, 'net_sales_amount', sales, 'total_quantity', quantity, 'order_count', orders)
                     order by h)
    from (select extract(hour from sold_at at time zone 'Asia/Seoul')::integer as h,
                 sum(amount) as sales, sum(quantity) as quantity, sum(orders) as orders
          from pos_private.store_sales(p_store_id, p_start, p_end) group by 1) x), '[]'::jsonb);
end
$$;

-- The products sold in the window, by sales then name; at most p_limit (1 to 1000).
create or replace function public.get_top_products(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_limit integer default 10, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('menu_name', name, 'total_quantity', quantity, 'total_amount', amount)
                     order by amount desc, name)
    from (select i.menu_name as name, sum(i.quantity) as quantity, sum(i.total_price) as amount
          from public.order_items i join public.orders o on o.id = i.order_id
          where o.store_id = p_store_id and o.created_at >= p_start and o.created_at < p_end
            and o.status not in ('cancelled', 'refunded')
          group by i.menu_name
          order by amount desc, name
          limit least(greatest(coalesce(p_limit, 10), 1), 1000)) x), '[]'::jsonb);
end
$$;

-- The sums of a period, as one row of the settlement's own figures.
create or replace function public.get_period_sales_aggregate(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_s jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  v_s := pos_private.store_settlement(p_store_id, p_start, p_end);
  return jsonb_build_array(jsonb_build_object(
    'total_sales', v_s -> 'net_sales', 'total_orders', v_s -> 'total_orders',
    'cash_sales', v_s -> 'cash_sales', 'card_sales', v_s -> 'card_sales', 'easy_sales', v_s -> 'easy_sales',
    'refund_amount', v_s -> 'refund_total', 'refund_count', v_s -> 'refund_count',
    'cancel_amount', v_s -> 'cancel_amount', 'cancel_count', v_s -> 'cancel_count'));
end
$$;

-- Net sales and orders per Korea date of the window, dates with sales only.
create or replace function public.get_daily_sales_series(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('sale_date', to_char(d, 'YYYY-MM-DD'), 'net_sales_amount', sales, 'order_count', orders)
                     order by d)
    from (select (sold_at at time zone 'Asia/Seoul')::date as d, sum(amount) as sales, sum(orders) as orders
          from pos_private.store_sales(p_store_id, p_start, p_end) group by 1) x), '[]'::jsonb);
end
$$;

-- Records a manual sale; a second call with the same client key answers the first sale.
create or replace function public.pos_add_manual_sale(
  p_store_id uuid, p_amount integer, p_method text, p_memo text default null, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null,
  p_client_sale_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_manual_sales_staff(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_memo text := nullif(btrim(coalesce(p_memo, '')), '');
  v_id uuid;
begin
  if p_amount is null or p_amount <= 0 or p_amount > 100000000 then
    return jsonb_build_object('success', false, 'error', '금액이 올바르지 않습니다.');
  end if;
  if coalesce(p_method, '') not in ('transfer', 'other') then
    return jsonb_build_object('success', false, 'error', '결제수단이 올바르지 않습니다.');
  end if;
  if char_length(coalesce(v_memo, '')) > 100 then
    return jsonb_build_object('success', false, 'error', '메모는 100자까지 입력할 수 있습니다.');
  end if;
  insert into public.manual_sales (store_id, client_sale_id, amount, method, memo, staff_id)
  values (p_store_id, p_client_sale_id, p_amount, p_method, v_memo, v_staff.id)
  on conflict (store_id, client_sale_id) do nothing
  returning id into v_id;
  if v_id is null then
    select id into v_id from public.manual_sales where store_id = p_store_id and client_sale_id = p_client_sale_id;
    return jsonb_build_object('success', true, 'id', v_id, 'replayed', true);
  end if;
  return jsonb_build_object('success', true, 'id', v_id, 'replayed', false);
end
$$;

-- The store's manual sales of the window (voided ones included), oldest first, at most 500.
create or replace function public.pos_list_manual_sales(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_manual_sales_staff(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', m.id, 'amount', m.amount, 'method', m.method, 'memo', m.memo,
                                        'staff_name', s.name, 'created_at', m.created_at, 'voided_at', m.voided_at)
                     order by m.created_at, m.id)
    from (select * from public.manual_sales
          where store_id = p_store_id and created_at >= p_start and created_at < p_end
          order by created_at, id limit 500) m
    left join public.staff s on s.id = m.staff_id), '[]'::jsonb);
end
$$;

-- Voids a manual sale of the store once; voiding it again changes nothing.
create or replace function public.pos_void_manual_sale(
  p_store_id uuid, p_id uuid, p_reason text default null, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_manual_sales_staff(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_sale public.manual_sales;
begin
  select * into v_sale from public.manual_sales where id = p_id and store_id = p_store_id for update;
  if not found then
    return jsonb_build_object('success', false, 'error', '수기 매출을 찾지 못했습니다.');
  end if;
  if v_sale.voided_at is not null then
    return jsonb_build_object('success', false, 'error', '이미 취소된 수기 매출입니다.');
  end if;
  update public.manual_sales
  set voided_at = now(), voided_by = v_staff.id, void_reason = left(nullif(btrim(coalesce(p_reason, '')), ''), 100)
  where id = p_id;
  return jsonb_build_object('success', true);
end
$$;

-- Whether another order of the store that is still in the queue carries the number.
create or replace function public.pos_has_active_order_number_conflict(
  p_store_id uuid, p_order_number text, p_exclude_order_id uuid default null, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns boolean
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return exists (
    select 1 from public.orders
    where store_id = p_store_id and order_number = btrim(coalesce(p_order_number, ''))
      and status in ('pending', 'accepted', 'preparing', 'ready')
      and (p_exclude_order_id is null or id <> p_exclude_order_id));
end
$$;

-- The refunds of an order as receipt events, newest first: each refund kept
-- in its payments' refund history, with its items and terminal evidence.
-- Staff who may refund only.
create or replace function public.pos_list_order_refund_receipts(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
begin
  if not pos_private.staff_may_refund(v_staff) then
    raise exception 'REFUND_PERMISSION_REQUIRED' using errcode = '42501';
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'event_id', p.id::text || ':' || e.n,
             'refunded_at', e.entry ->> 'cancelled_at',
             'amount', coalesce((e.entry ->> 'requested_amount')::integer, 0),
             'reason', coalesce(e.entry ->> 'refund_reason', e.entry ->> 'reason'),
             'reason_memo', e.entry ->> 'reason_memo',
             'payment_cancel_id', e.entry ->> 'payment_cancel_id',
             'is_full', coalesce((e.entry ->> 'remain_amount')::integer, 0) = 0,
             'requires_manual_reconciliation', coalesce((e.entry ->> 'requires_manual_reconciliation')::boolean, false),
             'items', coalesce(e.entry -> 'refund_items', '[]'::jsonb),
             'refund_approval_no', e.entry ->> 'refund_approval_no',
             'refund_transaction_id', e.entry ->> 'refund_transaction_id',
             'refund_transaction_date', e.entry ->> 'refund_transaction_date',
             'refund_evidence', coalesce(e.entry -> 'refund_evidence', '[]'::jsonb))
           order by e.entry ->> 'cancelled_at' desc, p.id, e.n desc)
    from public.order_payments p
    join public.orders o on o.id = p.order_id and o.store_id = p_store_id
    cross join lateral jsonb_array_elements(
      case when jsonb_typeof(p.kicc_raw_response -> 'cancel_history') = 'array' then p.kicc_raw_response -> 'cancel_history'
           else '[]'::jsonb end) with ordinality e(entry, n)
    where p.order_id = p_order_id and p.store_id = p_store_id), '[]'::jsonb);
end
$$;

-- The past orders dialog reads 250 orders a page.
create or replace function public.pos_list_order_rows(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_start timestamptz default null,
  p_end timestamptz default null, p_statuses text[] default null, p_channels text[] default null,
  p_payment_methods text[] default null, p_search text default null, p_limit integer default 50,
  p_offset integer default 0)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_search text := nullif(btrim(coalesce(p_search, '')), '');
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return coalesce((
    select jsonb_agg(pos_private.order_with_details(o) order by o.created_at desc, o.id)
    from (select * from public.orders o
          where o.store_id = p_store_id
            and (p_start is null or o.created_at >= p_start)
            and (p_end is null or o.created_at < p_end)
            and (p_statuses is null or o.status = any (p_statuses))
            and (p_channels is null or o.channel = any (p_channels))
            and (p_payment_methods is null or exists (
                  select 1 from public.order_payments p where p.order_id = o.id and p.method = any (p_payment_methods)))
            and (v_search is null or strpos(o.order_number, v_search) > 0
                 or strpos(coalesce(o.display_number, ''), v_search) > 0)
          order by o.created_at desc, o.id
          limit least(greatest(coalesce(p_limit, 50), 1), 250) offset least(greatest(coalesce(p_offset, 0), 0), 20000)) o), '[]'::jsonb);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
