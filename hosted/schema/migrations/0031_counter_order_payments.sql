-- What a counter order says it was paid with is checked before it is stored,
-- and a store prepaid debit is put back only for what it was.
--
-- A "mixed" order's lines were stored as sent: a 1,000-won order carrying a
-- 50,000,000-won cash line was prepared a cash receipt for that sum and
-- raised the day's cash. Its lines now must be cash, card, simple pay or
-- store prepaid, each a whole positive amount, adding up to the total.
--
-- The restore of a store prepaid balance took any delta: any operator could
-- mint balance. A restore now names the debit it puts back, of this store and
-- customer, for exactly its amount, once, and only while the debit did not
-- become an order; an order binds the debits it names when it is stored.
--
-- A replay of an order under the same client order id answered the first
-- order whenever the total matched; it now must be the same order (lines,
-- amounts, tender, pickup, customer and codes).
--
-- Orders sent at once with one printed coupon all got its discount (the
-- coupon was marked used by the first, the others only left a refused row);
-- an order whose coupon another order already used is now refused, so its
-- payment is given back instead of the discount being given twice.

alter table public.orders add column if not exists request_digest text;

-- The digest of what makes a counter order this order, for replays.
create or replace function pos_private.counter_order_digest(
  p_items jsonb, p_subtotal integer, p_discount integer, p_total integer, p_payment_method text, p_pickup_type text,
  p_user_id uuid, p_barcode_code text, p_printed_code text, p_user_coupon_code text, p_stamp_coupon_ids jsonb)
returns text
language sql immutable set search_path = '' as $$
  select md5(jsonb_build_array(
    (select jsonb_agg(jsonb_build_array(
              case when (i ->> 'menu_id') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                   then lower(i ->> 'menu_id') end,
              i -> 'menu_name', i -> 'quantity', i -> 'unit_price', i -> 'total_price',
              case when jsonb_typeof(i -> 'selected_options') = 'array' then i -> 'selected_options' else '[]'::jsonb end,
              nullif(i ->> 'special_request', ''))
              order by n)
     from jsonb_array_elements(p_items) with ordinality e(i, n)),
    p_subtotal, p_discount, p_total, p_payment_method, p_pickup_type, p_user_id, p_barcode_code, p_printed_code,
    p_user_coupon_code, coalesce(p_stamp_coupon_ids, '[]'::jsonb))::text)
$$;

-- The store prepaid debits a payment names, with the amount each paid: the
-- debit of a store prepaid order pays its total; a mixed order's prepaid
-- lines each name their own.
create or replace function pos_private.named_prepaid_debits(p_method text, p_total integer, p_card_info jsonb)
returns table (transaction_id text, amount integer)
language sql immutable set search_path = '' as $$
  select p_card_info ->> 'store_prepaid_transaction_id', p_total
  where p_method = 'store_prepaid'
  union all
  select s ->> 'store_prepaid_transaction_id', (s ->> 'amount')::integer
  from jsonb_array_elements(case when p_method = 'mixed' and jsonb_typeof(p_card_info -> 'split_payments') = 'array'
                                 then p_card_info -> 'split_payments' else '[]'::jsonb end) s
  where s ->> 'method' = 'store_prepaid'
$$;

-- Why the payment a counter order carries cannot be stored, or null. A mixed
-- payment's lines must add up to the total; every store prepaid debit named
-- must be a debit of this store for that amount, not yet bound to an order
-- nor put back, named once. The debits are locked until the order is stored.
create or replace function pos_private.counter_payment_refusal(
  p_store_id uuid, p_method text, p_total integer, p_card_info jsonb)
returns text
language plpgsql security definer set search_path = '' as $$
declare
  v_lines jsonb := p_card_info -> 'split_payments';
  v_debit record;
  v_found public.store_prepaid_transactions;
begin
  if p_method = 'mixed' then
    if jsonb_typeof(v_lines) is distinct from 'array' or jsonb_array_length(v_lines) not between 1 and 20
       or exists (select 1 from jsonb_array_elements(v_lines) s
                  where jsonb_typeof(s) <> 'object' or coalesce(s ->> 'method', '') not in ('cash', 'card', 'easy', 'store_prepaid')
                     or jsonb_typeof(s -> 'amount') <> 'number' or (s ->> 'amount') !~ '^[0-9]{1,10}$'
                     or (s ->> 'amount')::bigint not between 1 and p_total)
       or (select sum((s ->> 'amount')::bigint) from jsonb_array_elements(v_lines) s) <> p_total
       or (p_card_info ? 'split_total' and p_card_info -> 'split_total' <> to_jsonb(p_total))
       or (p_card_info ? 'split_paid_total' and p_card_info -> 'split_paid_total' <> to_jsonb(p_total)) then
      return 'INVALID_SPLIT_PAYMENTS';
    end if;
  end if;
  if (select count(distinct d.transaction_id) <> count(*) from pos_private.named_prepaid_debits(p_method, p_total, p_card_info) d) then
    return 'STORE_PREPAID_DEBIT_INVALID';
  end if;
  for v_debit in select * from pos_private.named_prepaid_debits(p_method, p_total, p_card_info) loop
    if coalesce(v_debit.transaction_id, '') !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
      return 'STORE_PREPAID_DEBIT_INVALID';
    end if;
    select * into v_found from public.store_prepaid_transactions t
    where t.id = v_debit.transaction_id::uuid and t.store_id = p_store_id and t.kind = 'use'
    for update;
    if not found or v_found.amount <> v_debit.amount or v_found.order_id is not null
       or exists (select 1 from public.store_prepaid_transactions r where r.reverses_transaction_id = v_found.id) then
      return 'STORE_PREPAID_DEBIT_INVALID';
    end if;
  end loop;
  return null;
end
$$;

-- Why the coupons a counter order carries stop it, or null: a code or stamp
-- reward coupon already used by another order. The codes are locked until
-- the order is stored (its trigger uses them), so of orders sent at once
-- with one coupon only the first gets it.
create or replace function pos_private.order_coupon_refusal(
  p_printed_code text, p_barcode_code text, p_user_coupon_code text, p_stamp_coupon_ids jsonb)
returns text
language plpgsql security definer set search_path = '' as $$
declare
  v_status text;
begin
  for v_status in
    select c.status from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
    where (o.kind = 'printed' and c.code = pos_private.normal_code(p_printed_code))
       or (o.kind = 'barcode' and c.code = pos_private.normal_code(p_barcode_code))
       or (o.kind = 'user' and c.code = pos_private.normal_code(p_user_coupon_code))
       or (o.is_stamp_reward and c.id::text in (select jsonb_array_elements_text(
             case when jsonb_typeof(p_stamp_coupon_ids) = 'array' then p_stamp_coupon_ids else '[]'::jsonb end)))
    order by c.id
    for update of c
  loop
    if v_status = 'redeemed' then
      return 'COUPON_ALREADY_REDEEMED';
    end if;
  end loop;
  return null;
end
$$;

-- Creates a counter order once per client order id. The device order token
-- proves the device and its store; the staff member must be active in that
-- store (a replay may come hours later, after the operator session ended, so
-- it is not asked for). A second call with the same client order id and the
-- same order answers the first order unchanged; anything else under a key
-- already used is refused with ORDERS_CLIENT_ORDER_ID_UNIQUE.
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
  -- Numbers run per business day: a day open past midnight keeps its own.
  v_date date := coalesce((pos_private.open_business_day(p_store_id)).business_date, pos_private.korea_today());
  v_number integer;
  v_display text;
  v_digest text;
  v_refusal text;
begin
  if not exists (select 1 from public.staff where id = p_staff_id and store_id = p_store_id and is_active) then
    raise exception 'STAFF_STORE_MISMATCH' using errcode = '42501', detail = 'The staff member is not active in this store';
  end if;
  if p_client_order_id is null then
    return jsonb_build_object('success', false, 'error', 'CLIENT_ORDER_ID_REQUIRED');
  end if;

  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) not between 1 and 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
  end if;
  v_digest := pos_private.counter_order_digest(p_items, p_subtotal, p_discount, p_total, p_payment_method, p_pickup_type,
                p_user_id, p_barcode_code, p_printed_code, p_user_coupon_code, p_stamp_coupon_ids);
  select * into v_order from public.orders where client_order_id = p_client_order_id;
  if found then
    return pos_private.replayed_order_answer(v_order, p_store_id, p_total, v_digest);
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
       or char_length(coalesce(v_item ->> 'special_request', '')) > 500
       or octet_length(coalesce(v_item -> 'selected_options', 'null'::jsonb)::text) > 8192 then
      return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
    end if;
    v_sum := v_sum + (v_item ->> 'total_price')::bigint;
  end loop;
  if p_subtotal is null or p_discount is null or p_total is null or p_discount < 0 or p_total < 0
     or v_sum <> p_subtotal or p_total <> p_subtotal - p_discount then
    return jsonb_build_object('success', false, 'error', 'INVALID_TOTAL');
  end if;
  v_refusal := coalesce(pos_private.counter_payment_refusal(p_store_id, p_payment_method, p_total, p_card_info),
                        pos_private.order_coupon_refusal(p_printed_code, p_barcode_code, p_user_coupon_code, p_stamp_coupon_ids));
  if v_refusal is not null then
    return jsonb_build_object('success', false, 'error', v_refusal);
  end if;

  insert into pos_private.order_counters as c (store_id, business_date, last_number)
  values (p_store_id, v_date, 1)
  on conflict (store_id, business_date) do update set last_number = c.last_number + 1
  returning last_number into v_number;
  v_display := lpad(v_number::text, 3, '0');

  insert into public.orders (
    store_id, order_number, display_number, client_order_id, status, channel, pickup_type, total, subtotal, discount,
    payment_method, user_id, staff_id, device_row_id, barcode_code, printed_code, user_coupon_code, stamp_coupon_ids,
    request_digest)
  values (
    p_store_id, coalesce(nullif(btrim(p_order_prefix), ''), '') || v_display, v_display, p_client_order_id, 'pending',
    'pos', p_pickup_type, p_total, p_subtotal, p_discount, p_payment_method, p_user_id, p_staff_id, v_device.id,
    p_barcode_code, p_printed_code, p_user_coupon_code, coalesce(p_stamp_coupon_ids, '[]'::jsonb), v_digest)
  on conflict (client_order_id) do nothing
  returning * into v_order;
  if not found then
    -- A concurrent call with the same key won; answer its order.
    select * into v_order from public.orders where client_order_id = p_client_order_id;
    return pos_private.replayed_order_answer(v_order, p_store_id, p_total, v_digest);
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
  -- The debits that paid for the order are bound to it: none of them can be put back any more.
  update public.store_prepaid_transactions t set order_id = v_order.id
  from pos_private.named_prepaid_debits(p_payment_method, p_total, p_card_info) d
  where t.id = d.transaction_id::uuid;
  return pos_private.created_order_answer(v_order);
end
$$;

-- The answer to a client order id already used: the stored order when the
-- request is that order again, else the refusal. Orders stored before the
-- digest was kept are compared by store, channel and total.
create or replace function pos_private.replayed_order_answer(
  p_order public.orders, p_store_id uuid, p_total integer, p_digest text)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select case
    when p_order.store_id = p_store_id and p_order.channel = 'pos' and p_order.total = p_total
         and (p_order.request_digest is null or p_order.request_digest = p_digest)
      then pos_private.created_order_answer(p_order)
    else jsonb_build_object('success', false, 'error', 'ORDERS_CLIENT_ORDER_ID_UNIQUE')
  end
$$;

-- Puts back a store prepaid debit of this store and customer that did not
-- become an order: the whole debit, once, with its ledger row (kind
-- "restore", reversing the debit). The same restore again answers the first.
drop function if exists public.pos_adjust_store_prepaid(uuid, uuid, integer, text, text, text, text, uuid);
create or replace function public.pos_adjust_store_prepaid(
  p_user_id uuid, p_store_id uuid, p_delta integer, p_reason text default null,
  p_device_order_token text default null, p_operator_token text default null, p_device_id text default null,
  p_staff_id uuid default null, p_transaction_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_debit public.store_prepaid_transactions;
  v_restore public.store_prepaid_transactions;
  v_account public.store_prepaid_accounts;
begin
  if p_delta is null or p_delta < 1 or char_length(coalesce(p_reason, '')) > 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_AMOUNT');
  end if;
  if p_transaction_id is null then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_REQUIRED');
  end if;
  select * into v_debit from public.store_prepaid_transactions
  where id = p_transaction_id and store_id = p_store_id and user_id = p_user_id and kind = 'use'
  for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_NOT_FOUND');
  end if;
  if v_debit.amount <> p_delta then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_RESTORE_AMOUNT_MISMATCH', 'amount', v_debit.amount);
  end if;
  select * into v_restore from public.store_prepaid_transactions where reverses_transaction_id = v_debit.id;
  if found then
    return jsonb_build_object('success', true, 'transaction_id', v_restore.id, 'delta', v_restore.amount,
                              'new_balance', v_restore.balance_after, 'idempotent', true);
  end if;
  if v_debit.order_id is not null then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_ALREADY_LINKED');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = p_user_id for update;
  if not found or v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_NOT_FOUND');
  end if;
  update public.store_prepaid_accounts set balance = balance + v_debit.amount, updated_at = now()
  where store_id = p_store_id and user_id = p_user_id returning * into v_account;
  insert into public.store_prepaid_transactions
    (store_id, user_id, kind, amount, balance_after, reason, staff_id, device_row_id, reverses_transaction_id)
  values (p_store_id, p_user_id, 'restore', v_debit.amount, v_account.balance, nullif(btrim(p_reason), ''), v_staff.id,
          v_device.id, v_debit.id)
  returning * into v_restore;
  return jsonb_build_object('success', true, 'transaction_id', v_restore.id, 'delta', v_restore.amount,
                            'new_balance', v_account.balance);
end
$$;

-- Links a debit to the order it paid for, once. Answers {success, linked} the
-- first time and {success, already_linked} for the same link again; a debit
-- linked to another order, or put back, is refused.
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
  if exists (select 1 from public.store_prepaid_transactions r where r.reverses_transaction_id = v_txn.id) then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_TRANSACTION_RESTORED');
  end if;
  update public.store_prepaid_transactions set order_id = p_order_id where id = p_txn_id;
  return jsonb_build_object('success', true, 'linked', true);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
