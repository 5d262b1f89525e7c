-- A counter order takes its number from the store's own sequence, so that no
-- lock is held across the order's work, and an order's size is bounded.
--
-- The number came from the store's row of `order_counters`, updated first
-- and locked until the order committed: one costly order queued every other
-- order of the store, each holding a database connection, and so stalled the
-- other stores too. Now each store has a sequence (made with the store); a
-- business date's numbers are the sequence's values less the date's base,
-- set by the date's first order. Only that first order of each date holds
-- the date's row until it commits; every later order reads it. A number
-- given to an order that then failed is not given again (a gap, as a counter
-- that skips a ticket).
--
-- An order holds at most 200 lines (as before) and 5,000 units in all: no
-- café's order comes near (a line holds at most 999). A larger one is
-- refused with ORDER_TOO_LARGE before anything is written.
--
-- The order also records the day whose drawer its cash went into, earns its
-- stamps itself (with the operator session it carries, if any), and refuses
-- a stamp reward coupon of another member.

alter table pos_private.order_counters add column if not exists sequence_base bigint;

-- The most units one counter order holds.
create or replace function pos_private.order_units_limit() returns integer
language sql immutable set search_path = '' as $$ select 5000 $$;

create or replace function pos_private.order_number_sequence_name(p_store_id uuid) returns text
language sql immutable set search_path = '' as $$
  select 'order_numbers_' || replace(p_store_id::text, '-', '');
$$;

-- The store's order number sequence, made when missing (a store added before
-- this rule, or by hand without its trigger).
create or replace function pos_private.order_number_sequence(p_store_id uuid) returns regclass
language plpgsql security definer set search_path = '' as $$
declare
  v_name text := pos_private.order_number_sequence_name(p_store_id);
  v_seq regclass := to_regclass('pos_private.' || v_name);
begin
  if v_seq is null then
    perform pg_advisory_xact_lock(hashtextextended('order_numbers:' || p_store_id::text, 0));
    execute format('create sequence if not exists pos_private.%I', v_name);
    v_seq := to_regclass('pos_private.' || v_name);
  end if;
  return v_seq;
end
$$;

create or replace function pos_private.stores_make_order_numbers() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.order_number_sequence(new.id);
  return null;
end
$$;

drop trigger if exists stores_order_numbers on public.stores;
create trigger stores_order_numbers after insert on public.stores
  for each row execute function pos_private.stores_make_order_numbers();

do $$
declare
  v_store uuid;
begin
  for v_store in select id from public.stores loop
    perform pos_private.order_number_sequence(v_store);
  end loop;
end
$$;

-- The next order number of the store's business date p_date. The date's
-- first order sets its base (a row written before, with numbers already
-- given, goes on from its last number).
create or replace function pos_private.next_order_number(p_store_id uuid, p_date date) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_seq regclass := pos_private.order_number_sequence(p_store_id);
  v_base bigint;
begin
  select sequence_base into v_base from pos_private.order_counters where store_id = p_store_id and business_date = p_date;
  if v_base is null then
    insert into pos_private.order_counters as c (store_id, business_date, last_number, sequence_base)
    values (p_store_id, p_date, 0, coalesce(pg_sequence_last_value(v_seq), 0))
    on conflict (store_id, business_date) do update
      set sequence_base = coalesce(pg_sequence_last_value(v_seq), 0) - c.last_number
      where c.sequence_base is null
    returning sequence_base into v_base;
    if v_base is null then
      select sequence_base into v_base from pos_private.order_counters where store_id = p_store_id and business_date = p_date;
    end if;
  end if;
  return (nextval(v_seq) - v_base)::integer;
end
$$;

-- Creates a counter order once per client order id. The device order token
-- proves the device and its store; the staff member must be active in that
-- store (a replay may come hours later, after the operator session ended, so
-- the order is not refused without one). A member's order earns stamps only
-- with a live operator session of the device in p_operator_token. A second
-- call with the same client order id and the same order answers the first
-- order unchanged; anything else under a key already used is refused with
-- ORDERS_CLIENT_ORDER_ID_UNIQUE.
drop function if exists public.pos_create_order(uuid, uuid, jsonb, integer, integer, integer, text, uuid, jsonb, integer, uuid, text,
  uuid, text, text, text, text, jsonb, text, text);
create or replace function public.pos_create_order(
  p_store_id uuid, p_staff_id uuid, p_items jsonb, p_subtotal integer, p_discount integer, p_total integer,
  p_payment_method text, p_user_id uuid default null, p_card_info jsonb default null, p_used_points integer default 0,
  p_prepaid_card_id uuid default null, p_order_prefix text default null, p_client_order_id uuid default null,
  p_barcode_code text default null, p_pickup_type text default 'store', p_printed_code text default null,
  p_user_coupon_code text default null, p_stamp_coupon_ids jsonb default '[]'::jsonb,
  p_device_order_token text default null, p_device_id text default null, p_operator_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_order public.orders;
  v_item jsonb;
  v_line integer := 0;
  v_sum bigint := 0;
  v_units bigint := 0;
  v_day uuid;
  v_date date;
  v_number integer;
  v_display text;
  v_digest text;
  v_refusal text;
  v_operator_proven boolean;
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
    v_units := v_units + (v_item ->> 'quantity')::integer;
  end loop;
  if v_units > pos_private.order_units_limit() then
    return jsonb_build_object('success', false, 'error', 'ORDER_TOO_LARGE', 'max_units', pos_private.order_units_limit());
  end if;
  if p_subtotal is null or p_discount is null or p_total is null or p_discount < 0 or p_total < 0
     or v_sum <> p_subtotal or p_total <> p_subtotal - p_discount then
    return jsonb_build_object('success', false, 'error', 'INVALID_TOTAL');
  end if;
  v_refusal := coalesce(pos_private.counter_payment_refusal(p_store_id, p_payment_method, p_total, p_card_info),
                        pos_private.order_coupon_refusal(p_printed_code, p_barcode_code, p_user_coupon_code, p_stamp_coupon_ids,
                                                         p_user_id));
  if v_refusal is not null then
    -- The same order sent twice at once: the other call took the coupon (its
    -- lock made this one wait) and stored the order, which is the answer.
    select * into v_order from public.orders where client_order_id = p_client_order_id;
    if found then
      return pos_private.replayed_order_answer(v_order, p_store_id, p_total, v_digest);
    end if;
    return jsonb_build_object('success', false, 'error', v_refusal);
  end if;
  v_operator_proven := pos_private.operator_session_live(p_store_id, v_device, p_operator_token);

  -- The drawer this sale's cash goes into (the open day, else the next one);
  -- numbers run per business day: a day open past midnight keeps its own.
  v_day := pos_private.current_drawer_day(p_store_id);
  v_date := coalesce((select business_date from public.business_days where id = v_day), pos_private.korea_today());
  v_number := pos_private.next_order_number(p_store_id, v_date);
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
  insert into pos_private.order_drawers (order_id, store_id, day_id) values (v_order.id, p_store_id, v_day);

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
  perform pos_private.earn_counter_order_stamps(v_order.id, v_operator_proven);
  return pos_private.created_order_answer(v_order);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
