-- Counter orders and store prepaid payments: order creation that a replay of
-- the offline queue can repeat without making a second order, the order read
-- by its client key, the debit of a customer's store prepaid balance and its
-- link to the order, and the report of payment operations still open on a POS.

alter table public.orders add column if not exists display_number text;
alter table public.orders add column if not exists staff_id uuid references public.staff (id);
alter table public.orders add column if not exists device_row_id uuid references public.store_devices (id);
alter table public.orders add column if not exists subtotal integer not null default 0;
alter table public.orders add column if not exists discount integer not null default 0;
alter table public.orders add column if not exists payment_method text;
alter table public.orders add column if not exists user_id uuid;
alter table public.orders add column if not exists barcode_code text;
alter table public.orders add column if not exists printed_code text;
alter table public.orders add column if not exists user_coupon_code text;
alter table public.orders add column if not exists stamp_coupon_ids jsonb not null default '[]'::jsonb;

create table if not exists public.order_items (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  line_no integer not null,
  menu_id uuid,
  menu_name text not null,
  quantity integer not null check (quantity between 1 and 999),
  unit_price integer not null check (unit_price >= 0),
  total_price integer not null check (total_price >= 0),
  selected_options jsonb not null default '[]'::jsonb,
  special_request text,
  unique (order_id, line_no)
);

create table if not exists public.order_payments (
  id uuid primary key default gen_random_uuid(),
  order_id uuid not null references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  method text not null,
  amount integer not null check (amount >= 0),
  card_info jsonb,
  paid_at timestamptz not null default now()
);
create index if not exists order_payments_order_idx on public.order_payments (order_id);

-- The last order number handed out per store and business day (Korea time).
create table if not exists pos_private.order_counters (
  store_id uuid not null references public.stores (id) on delete cascade,
  business_date date not null,
  last_number integer not null,
  primary key (store_id, business_date)
);

create table if not exists public.store_prepaid_accounts (
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null,
  customer_name text,
  customer_phone text,
  balance integer not null default 0 check (balance between 0 and 2147483647),
  deleted_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (store_id, user_id)
);

-- Every change of a prepaid balance, written in the same transaction as the balance.
create table if not exists public.store_prepaid_transactions (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null,
  kind text not null check (kind in ('charge', 'use', 'restore')),
  amount integer not null check (amount > 0),
  balance_after integer not null check (balance_after >= 0),
  order_id uuid references public.orders (id),
  reason text,
  staff_id uuid references public.staff (id),
  device_row_id uuid references public.store_devices (id),
  created_at timestamptz not null default now(),
  foreign key (store_id, user_id) references public.store_prepaid_accounts (store_id, user_id)
);
create index if not exists store_prepaid_transactions_user_idx on public.store_prepaid_transactions (store_id, user_id, created_at);

-- What each POS last reported as still open in its payment journals, and what
-- headquarters decided of it ("settled": the POS may forget it; "reverse": the
-- POS cancels the approval at its terminal).
create table if not exists public.payment_recovery_items (
  store_id uuid not null references public.stores (id) on delete cascade,
  operation_id text not null,
  device_row_id uuid references public.store_devices (id),
  item jsonb not null,
  decision text check (decision in ('settled', 'reverse')),
  first_reported_at timestamptz not null default now(),
  last_reported_at timestamptz not null default now(),
  primary key (store_id, operation_id)
);

select pos_private.allow_store_reads('public.order_items');
select pos_private.allow_store_reads('public.order_payments');
select pos_private.allow_store_reads('public.store_prepaid_accounts');
select pos_private.allow_store_reads('public.store_prepaid_transactions');
select pos_private.allow_store_reads('public.payment_recovery_items');

-- The answer of a stored order, the same for its first creation and every replay.
create or replace function pos_private.created_order_answer(p_order public.orders)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'success', true, 'order_id', p_order.id, 'order_number', p_order.order_number,
    'display_number', p_order.display_number, 'client_order_id', p_order.client_order_id,
    'receipt_snapshot', null, 'postpay_stamp_claim', null,
    'stamp', jsonb_build_object('success', false, 'added', 0, 'current_count', 0, 'target_count', 0,
                                'is_completed', false, 'duplicate', true))
$$;

-- The order with its lines and payments, as the order queue reads it.
create or replace function pos_private.order_with_details(p_order public.orders)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select to_jsonb(p_order) - 'device_row_id'
    || jsonb_build_object(
      'order_items', coalesce((select jsonb_agg(to_jsonb(i) - 'store_id' order by i.line_no)
                               from public.order_items i where i.order_id = p_order.id), '[]'::jsonb),
      'payments', coalesce((select jsonb_agg(to_jsonb(p) - 'store_id' order by p.paid_at)
                            from public.order_payments p where p.order_id = p_order.id), '[]'::jsonb))
$$;

-- Creates a counter order once per client order id. The device order token
-- proves the device and its store; the staff member must be active in that
-- store (a replay may come hours later, after the operator session ended, so
-- it is not asked for). A second call with the same client order id answers
-- the first order unchanged; a different order under a key already used is
-- refused with ORDERS_CLIENT_ORDER_ID_UNIQUE.
create or replace function public.pos_create_order(
  p_store_id uuid, p_staff_id uuid, p_items jsonb, p_subtotal integer, p_discount integer, p_total integer,
  p_payment_method text, p_user_id uuid default null, p_card_info jsonb default null, p_used_points integer default 0,
  p_prepaid_card_id uuid default null, p_order_prefix text default null, p_client_order_id uuid default null,
  p_barcode_code text default null, p_pickup_type text default 'store', p_printed_code text default null,
  p_user_coupon_code text default null, p_stamp_coupon_ids jsonb default '[]'::jsonb,
  p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', null);
  v_order public.orders;
  v_item jsonb;
  v_line integer := 0;
  v_sum bigint := 0;
  v_date date := (now() at time zone 'Asia/Seoul')::date;
  v_number integer;
  v_display text;
begin
  if not exists (select 1 from public.staff where id = p_staff_id and store_id = p_store_id and is_active) then
    raise exception 'STAFF_STORE_MISMATCH' using errcode = '42501', detail = 'The staff member is not active in this store';
  end if;
  if p_client_order_id is null then
    return jsonb_build_object('success', false, 'error', 'CLIENT_ORDER_ID_REQUIRED');
  end if;

  select * into v_order from public.orders where client_order_id = p_client_order_id;
  if found then
    if v_order.store_id = p_store_id and v_order.total = p_total and v_order.channel = 'pos' then
      return pos_private.created_order_answer(v_order);
    end if;
    return jsonb_build_object('success', false, 'error', 'ORDERS_CLIENT_ORDER_ID_UNIQUE');
  end if;

  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) not between 1 and 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
  end if;
  if coalesce(p_payment_method, '') not in ('card', 'easy', 'cash', 'store_prepaid', 'mixed', 'point', 'group_b2b')
     or coalesce(p_pickup_type, '') not in ('takeout', 'store') then
    return jsonb_build_object('success', false, 'error', 'INVALID_ORDER');
  end if;
  if coalesce(p_used_points, 0) <> 0 or p_prepaid_card_id is not null then
    return jsonb_build_object('success', false, 'error', 'INVALID_ORDER');
  end if;
  if p_card_info is not null and (jsonb_typeof(p_card_info) <> 'object' or octet_length(p_card_info::text) > 65536) then
    return jsonb_build_object('success', false, 'error', 'INVALID_ORDER');
  end if;
  if jsonb_typeof(coalesce(p_stamp_coupon_ids, '[]'::jsonb)) <> 'array' or jsonb_array_length(coalesce(p_stamp_coupon_ids, '[]'::jsonb)) > 50
     or char_length(coalesce(p_order_prefix, '')) > 8 or char_length(coalesce(p_barcode_code, '')) > 128
     or char_length(coalesce(p_printed_code, '')) > 128 or char_length(coalesce(p_user_coupon_code, '')) > 128 then
    return jsonb_build_object('success', false, 'error', 'INVALID_ORDER');
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    if jsonb_typeof(v_item) <> 'object'
       or jsonb_typeof(v_item -> 'menu_name') <> 'string' or char_length(v_item ->> 'menu_name') not between 1 and 200
       or jsonb_typeof(v_item -> 'quantity') <> 'number' or (v_item ->> 'quantity') !~ '^[0-9]{1,3}$'
       or (v_item ->> 'quantity')::integer < 1
       or jsonb_typeof(v_item -> 'unit_price') <> 'number' or (v_item ->> 'unit_price') !~ '^[0-9]{1,9}$'
       or jsonb_typeof(v_item -> 'total_price') <> 'number' or (v_item ->> 'total_price') !~ '^[0-9]{1,10}$'
       or char_length(coalesce(v_item ->> 'special_request', '')) > 500 then
      return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
    end if;
    v_sum := v_sum + (v_item ->> 'total_price')::bigint;
  end loop;
  if p_subtotal is null or p_discount is null or p_total is null or p_discount < 0 or p_total < 0
     or v_sum <> p_subtotal or p_total <> p_subtotal - p_discount then
    return jsonb_build_object('success', false, 'error', 'INVALID_TOTAL');
  end if;

  insert into pos_private.order_counters as c (store_id, business_date, last_number)
  values (p_store_id, v_date, 1)
  on conflict (store_id, business_date) do update set last_number = c.last_number + 1
  returning last_number into v_number;
  v_display := lpad(v_number::text, 3, '0');

  insert into public.orders (
    store_id, order_number, display_number, client_order_id, status, channel, pickup_type, total, subtotal, discount,
    payment_method, user_id, staff_id, device_row_id, barcode_code, printed_code, user_coupon_code, stamp_coupon_ids)
  values (
    p_store_id, coalesce(nullif(btrim(p_order_prefix), ''), '') || v_display, v_display, p_client_order_id, 'pending',
    'pos', p_pickup_type, p_total, p_subtotal, p_discount, p_payment_method, p_user_id, p_staff_id, v_device.id,
    p_barcode_code, p_printed_code, p_user_coupon_code, coalesce(p_stamp_coupon_ids, '[]'::jsonb))
  on conflict (client_order_id) do nothing
  returning * into v_order;
  if not found then
    -- A concurrent call with the same key won; answer its order.
    select * into v_order from public.orders where client_order_id = p_client_order_id;
    if v_order.store_id = p_store_id and v_order.total = p_total then
      return pos_private.created_order_answer(v_order);
    end if;
    return jsonb_build_object('success', false, 'error', 'ORDERS_CLIENT_ORDER_ID_UNIQUE');
  end if;

  for v_item in select value from jsonb_array_elements(p_items) loop
    v_line := v_line + 1;
    insert into public.order_items (order_id, store_id, line_no, menu_id, menu_name, quantity, unit_price, total_price,
                                    selected_options, special_request)
    values (v_order.id, p_store_id, v_line,
            case when (v_item ->> 'menu_id') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                 then (v_item ->> 'menu_id')::uuid end,
            v_item ->> 'menu_name', (v_item ->> 'quantity')::integer, (v_item ->> 'unit_price')::integer,
            (v_item ->> 'total_price')::integer,
            case when jsonb_typeof(v_item -> 'selected_options') = 'array' then v_item -> 'selected_options' else '[]'::jsonb end,
            nullif(v_item ->> 'special_request', ''));
  end loop;
  insert into public.order_payments (order_id, store_id, method, amount, card_info)
  values (v_order.id, p_store_id, p_payment_method, p_total, p_card_info);
  return pos_private.created_order_answer(v_order);
end
$$;

-- One order of the device's store, by client order id, database id or order
-- number; null when there is none. The device proof comes first; an operator
-- token, when one is sent, must be a live session of that device.
create or replace function public.pos_read_order(
  p_store_id uuid, p_client_order_id uuid default null, p_order_id uuid default null, p_order_number text default null,
  p_device_order_token text default null, p_operator_token text default null, p_device_id text default null,
  p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
begin
  if nullif(btrim(p_operator_token), '') is not null then
    perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  else
    perform pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  end if;
  if p_client_order_id is not null then
    select * into v_order from public.orders where store_id = p_store_id and client_order_id = p_client_order_id;
  elsif p_order_id is not null then
    select * into v_order from public.orders where store_id = p_store_id and id = p_order_id;
  elsif nullif(btrim(p_order_number), '') is not null then
    select * into v_order from public.orders
    where store_id = p_store_id and order_number = btrim(p_order_number) order by created_at desc limit 1;
  end if;
  if v_order.id is null then
    return null;
  end if;
  return pos_private.order_with_details(v_order);
end
$$;

-- Debits a customer's store prepaid balance, the ledger row in the same
-- transaction. Answers {success, transaction_id, used_amount, new_balance},
-- or {success: false, error} with PREPAID_ACCOUNT_NOT_FOUND (no account, or a
-- deleted one) or INSUFFICIENT_PREPAID_BALANCE, nothing being debited.
create or replace function public.pos_use_store_prepaid(
  p_user_id uuid, p_store_id uuid, p_amount integer, p_order_id uuid default null, p_reason text default null,
  p_device_order_token text default null, p_operator_token text default null, p_device_id text default null,
  p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_account public.store_prepaid_accounts;
  v_id uuid;
begin
  if p_amount is null or p_amount < 1 or char_length(coalesce(p_reason, '')) > 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_AMOUNT');
  end if;
  if p_order_id is not null and not exists (select 1 from public.orders where id = p_order_id and store_id = p_store_id) then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = p_user_id for update;
  if not found or v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_NOT_FOUND');
  end if;
  if v_account.balance < p_amount then
    return jsonb_build_object('success', false, 'error', 'INSUFFICIENT_PREPAID_BALANCE', 'balance', v_account.balance);
  end if;
  update public.store_prepaid_accounts set balance = balance - p_amount, updated_at = now()
  where store_id = p_store_id and user_id = p_user_id returning * into v_account;
  insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, order_id, reason, staff_id, device_row_id)
  values (p_store_id, p_user_id, 'use', p_amount, v_account.balance, p_order_id, nullif(btrim(p_reason), ''), v_staff.id, v_device.id)
  returning id into v_id;
  return jsonb_build_object('success', true, 'transaction_id', v_id, 'used_amount', p_amount, 'new_balance', v_account.balance);
end
$$;

-- Links a debit to the order it paid for, once. Answers {success, linked} the
-- first time and {success, already_linked} for the same link again; a debit
-- linked to another order is refused.
create or replace function public.pos_link_store_prepaid_use(
  p_txn_id uuid, p_order_id uuid, p_store_id uuid, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_txn public.store_prepaid_transactions;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_txn from public.store_prepaid_transactions
  where id = p_txn_id and store_id = p_store_id and kind = 'use' for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_NOT_FOUND');
  end if;
  if not exists (select 1 from public.orders where id = p_order_id and store_id = p_store_id) then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  if v_txn.order_id = p_order_id then
    return jsonb_build_object('success', true, 'already_linked', true);
  end if;
  if v_txn.order_id is not null then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_ALREADY_LINKED');
  end if;
  update public.store_prepaid_transactions set order_id = p_order_id where id = p_txn_id;
  return jsonb_build_object('success', true, 'linked', true);
end
$$;

-- Keeps what a POS reports as still open in its payment journals (at most 64
-- items) and answers what it may forget and what it should reverse: settled
-- are the operations headquarters marked so and the orders whose client order
-- id is stored for this store with that amount.
create or replace function public.pos_report_payment_recovery_pending(
  p_store_id uuid, p_device_order_token text, p_device_id text, p_items jsonb)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_item jsonb;
  v_ids text[] := '{}';
  v_settled jsonb;
  v_reverse jsonb;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) > 64 or octet_length(p_items::text) > 262144 then
    return jsonb_build_object('success', false, 'error', 'INVALID_RECOVERY_ITEMS');
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    continue when jsonb_typeof(v_item) <> 'object' or jsonb_typeof(v_item -> 'operation_id') <> 'string'
      or char_length(v_item ->> 'operation_id') not between 1 and 128;
    v_ids := v_ids || (v_item ->> 'operation_id');
    insert into public.payment_recovery_items (store_id, operation_id, device_row_id, item)
    values (p_store_id, v_item ->> 'operation_id', v_device.id, v_item)
    on conflict (store_id, operation_id) do update
      set item = excluded.item, device_row_id = excluded.device_row_id, last_reported_at = now();
  end loop;
  select coalesce(jsonb_agg(r.operation_id), '[]'::jsonb) into v_settled
  from public.payment_recovery_items r
  where r.store_id = p_store_id and r.operation_id = any (v_ids)
    and (r.decision = 'settled'
         or exists (select 1 from public.orders o
                    where o.store_id = p_store_id
                      and o.client_order_id::text = lower(r.item ->> 'client_order_id')
                      and o.total::text = r.item ->> 'amount'));
  select coalesce(jsonb_agg(r.operation_id), '[]'::jsonb) into v_reverse
  from public.payment_recovery_items r
  where r.store_id = p_store_id and r.operation_id = any (v_ids) and r.decision = 'reverse'
    and not (v_settled ? r.operation_id);
  return jsonb_build_object('success', true, 'settled_operation_ids', v_settled, 'reversal_operation_ids', v_reverse);
end
$$;

-- The helpers stay private (new functions of the schema are not executable by default).
grant execute on function pos_private.created_order_answer(public.orders) to service_role;
grant execute on function pos_private.order_with_details(public.orders) to service_role;
revoke execute on function public.pos_create_order(uuid, uuid, jsonb, integer, integer, integer, text, uuid, jsonb, integer, uuid, text, uuid, text, text, text, text, jsonb, text) from public, anon;
grant execute on function public.pos_create_order(uuid, uuid, jsonb, integer, integer, integer, text, uuid, jsonb, integer, uuid, text, uuid, text, text, text, text, jsonb, text) to authenticated, service_role;
revoke execute on function public.pos_read_order(uuid, uuid, uuid, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_read_order(uuid, uuid, uuid, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_use_store_prepaid(uuid, uuid, integer, uuid, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_use_store_prepaid(uuid, uuid, integer, uuid, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_link_store_prepaid_use(uuid, uuid, uuid, text, text, text, uuid) from public, anon;
grant execute on function public.pos_link_store_prepaid_use(uuid, uuid, uuid, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_report_payment_recovery_pending(uuid, text, text, jsonb) from public, anon;
grant execute on function public.pos_report_payment_recovery_pending(uuid, text, text, jsonb) to authenticated, service_role;
