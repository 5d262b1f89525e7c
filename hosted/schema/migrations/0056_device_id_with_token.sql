-- A device order token proves a device only together with the device id it
-- is bound to: the procedures that took the token alone now take the id as
-- well and refuse a token without it, or with another device's id. Their old
-- signatures are dropped, so that a caller sending the token alone reaches the
-- new one and is refused rather than served.

-- The paired device that the token proves, as pos_private.require_paired_device,
-- and only with the device id the token is bound to (the first id binds it).
-- A missing id is refused like a wrong one: 42501 "VALID_PAIRED_DEVICE_REQUIRED".
create or replace function pos_private.require_bound_device(
  p_store_id uuid, p_device_order_token text, p_device_type text, p_device_id text)
returns public.store_devices
language plpgsql security definer set search_path = '' as $$
declare
  -- The store and token are checked first, so that their refusals come as before.
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
begin
  if nullif(btrim(p_device_id), '') is null then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501',
      detail = 'The device id is required with the device order token';
  end if;
  return v_device;
end
$$;

drop function if exists public.pos_create_order(uuid, uuid, jsonb, integer, integer, integer, text, uuid, jsonb, integer, uuid, text,
  uuid, text, text, text, text, jsonb, text);
create or replace function public.pos_create_order(
  p_store_id uuid, p_staff_id uuid, p_items jsonb, p_subtotal integer, p_discount integer, p_total integer,
  p_payment_method text, p_user_id uuid default null, p_card_info jsonb default null, p_used_points integer default 0,
  p_prepaid_card_id uuid default null, p_order_prefix text default null, p_client_order_id uuid default null,
  p_barcode_code text default null, p_pickup_type text default 'store', p_printed_code text default null,
  p_user_coupon_code text default null, p_stamp_coupon_ids jsonb default '[]'::jsonb,
  p_device_order_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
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

drop function if exists public.device_acknowledge_staff_call(uuid, uuid, text, text);
create or replace function public.device_acknowledge_staff_call(
  p_call_id uuid, p_store_id uuid, p_device_order_token text default null, p_device_type text default 'pos',
  p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'pos'), p_device_id);
  update public.staff_calls set status = 'acknowledged', acknowledged_at = now()
  where id = p_call_id and store_id = p_store_id and status = 'pending';
  if found then
    return jsonb_build_object('success', true);
  end if;
  if exists (select 1 from public.staff_calls where id = p_call_id and store_id = p_store_id) then
    return jsonb_build_object('success', true, 'already_acknowledged', true);
  end if;
  return jsonb_build_object('success', false, 'error', 'STAFF_CALL_NOT_FOUND');
end
$$;

drop function if exists public.pos_report_pos_lan_address(uuid, text, text);
create or replace function public.pos_report_pos_lan_address(
  p_store_id uuid, p_address text, p_device_order_token text, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_address inet;
begin
  begin
    v_address := btrim(p_address)::inet;
  exception when others then
    return jsonb_build_object('success', false, 'error', 'INVALID_LAN_ADDRESS');
  end;
  if masklen(v_address) <> (case family(v_address) when 4 then 32 else 128 end) then
    return jsonb_build_object('success', false, 'error', 'INVALID_LAN_ADDRESS');
  end if;
  update public.store_devices set lan_address = host(v_address), lan_reported_at = now() where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

drop function if exists public.terminal_list_active_discount_groups(uuid, text, text);
create or replace function public.terminal_list_active_discount_groups(
  p_store_id uuid, p_device_order_token text, p_device_type text default 'pos', p_device_id text default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', g.id, 'name', g.name, 'discount_type', g.discount_type,
             'discount_value', g.discount_value, 'daily_limit', g.daily_limit, 'auth_method', g.auth_method,
             'icon_emoji', g.icon_emoji, 'icon_image_url', g.icon_image_url, 'description', g.description)
             order by g.display_order, g.name)
    from public.discount_groups g
    where g.discount_type in ('percent', 'amount') and pos_private.group_refusal(g, p_store_id) is null), '[]'::jsonb);
end
$$;

drop function if exists public.terminal_preview_discount_group(uuid, text, jsonb, integer, uuid, text, text);
create or replace function public.terminal_preview_discount_group(
  p_group_id uuid, p_code text, p_items jsonb, p_subtotal integer, p_store_id uuid, p_device_order_token text,
  p_device_type text default 'pos', p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_group public.discount_groups;
  v_refusal text;
  v_code text := pos_private.normal_code(p_code);
  v_items jsonb := pos_private.preview_lines(p_items);
  v_indices integer[];
  v_discount integer;
  v_used integer := 0;
  v_token text := pos_private.new_token();
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  select * into v_group from public.discount_groups where id = p_group_id and discount_type in ('percent', 'amount');
  v_refusal := pos_private.group_refusal(v_group, p_store_id);
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  if v_items is null then
    return jsonb_build_object('ok', false, 'error', 'INVALID_REQUEST');
  end if;
  if not exists (select 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_code) then
    return jsonb_build_object('ok', false, 'error', 'CODE_NOT_FOUND');
  end if;
  if not exists (select 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_code and is_active) then
    return jsonb_build_object('ok', false, 'error', 'CODE_INACTIVE');
  end if;
  v_indices := pos_private.eligible_indices(v_items, v_group.eligible_menu_ids);
  if cardinality(v_indices) = 0 or pos_private.lines_amount(v_items, v_indices) = 0 then
    return jsonb_build_object('ok', false, 'error', 'NO_ELIGIBLE_ITEMS');
  end if;
  v_discount := pos_private.line_discount(v_items, v_indices,
                  case v_group.discount_type when 'percent' then 'percent' else 'fixed' end, v_group.discount_value);
  if v_group.daily_limit is not null then
    select coalesce(sum(amount), 0) into v_used from pos_private.b2b_redemptions
    where group_id = p_group_id and code = v_code and business_date = pos_private.korea_today();
    v_discount := least(v_discount, greatest(v_group.daily_limit - v_used, 0));
    if v_discount = 0 then
      return jsonb_build_object('ok', false, 'error', 'DAILY_LIMIT_REACHED', 'daily_limit', v_group.daily_limit,
                                'used_today', v_used);
    end if;
  end if;
  insert into pos_private.discount_authorizations (token, kind, store_id, group_id, code, amount, expires_at)
  values (v_token, 'b2b', p_store_id, p_group_id, v_code, v_discount, now() + interval '10 minutes');
  return jsonb_build_object('ok', true, 'discount_amount', v_discount, 'eligible_line_indices', to_jsonb(v_indices),
    'group_name', v_group.name, 'authorization_token', v_token, 'daily_limit', v_group.daily_limit,
    'used_today', case when v_group.daily_limit is not null then v_used end);
end
$$;

drop function if exists public.terminal_apply_discount_group_redemption(uuid, text, uuid, integer, uuid, text, text, text);
create or replace function public.terminal_apply_discount_group_redemption(
  p_group_id uuid, p_code text, p_order_id uuid, p_redeemed_amount integer, p_store_id uuid,
  p_device_order_token text, p_device_type text default 'pos', p_authorization_token text default null,
  p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_auth pos_private.discount_authorizations;
  v_limit integer;
  v_used bigint;
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_auth := pos_private.take_authorization('b2b', p_authorization_token, p_store_id, p_group_id, p_order_id);
  if v_auth.used_order_id is not null then
    return jsonb_build_object('ok', true, 'duplicate', true, 'redeemed_amount', v_auth.amount);
  end if;
  if v_auth.code is distinct from pos_private.normal_code(p_code) or p_redeemed_amount is null
     or p_redeemed_amount <= 0 or p_redeemed_amount > v_auth.amount then
    raise exception 'INVALID_REDEMPTION' using errcode = 'P0001',
      detail = 'The code or amount differs from the preview';
  end if;
  -- One apply of a code at a time: the day's use is read and written under the code's row lock.
  perform 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_auth.code for update;
  select daily_limit into v_limit from public.discount_groups where id = p_group_id;
  if v_limit is not null then
    select coalesce(sum(amount), 0) into v_used from pos_private.b2b_redemptions
    where group_id = p_group_id and code = v_auth.code and business_date = pos_private.korea_today();
    if v_used + p_redeemed_amount > v_limit then
      raise exception 'DAILY_LIMIT_REACHED' using errcode = 'P0001',
        detail = format('The code has %s of %s won left today', greatest(v_limit - v_used, 0), v_limit);
    end if;
  end if;
  insert into pos_private.b2b_redemptions (group_id, code, store_id, order_id, amount, business_date)
  values (p_group_id, v_auth.code, p_store_id, p_order_id, p_redeemed_amount, pos_private.korea_today());
  update pos_private.discount_authorizations set used_order_id = p_order_id, used_at = now(), amount = p_redeemed_amount
  where token = v_auth.token;
  return jsonb_build_object('ok', true, 'duplicate', false, 'redeemed_amount', p_redeemed_amount);
end
$$;

drop function if exists public.get_store_staff_list(uuid, text, text);
create or replace function public.get_store_staff_list(
  p_store_id uuid, p_device_order_token text, p_device_type text default 'pos', p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role, 'avatar', s.avatar,
                                        'is_active', s.is_active)
                     order by array_position(array['owner', 'manager', 'cashier'], s.role), s.name)
    from public.staff s where s.store_id = p_store_id and s.is_active), '[]'::jsonb);
end
$$;

drop function if exists public.report_terminal_checkout_events(uuid, text, text, jsonb);
create or replace function public.report_terminal_checkout_events(
  p_store_id uuid, p_channel text, p_device_order_token text, p_events jsonb, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  -- The channel names the kind of device that may report it ("pos" or "kiosk").
  v_device public.store_devices :=
    pos_private.require_bound_device(p_store_id, p_device_order_token, coalesce(p_channel, ''), p_device_id);
  v_item jsonb;
  v_event jsonb;
  v_id text;
  v_stored jsonb;
  v_stored_store uuid;
  v_accepted jsonb := '[]'::jsonb;
begin
  if jsonb_typeof(p_events) is distinct from 'array' then
    return jsonb_build_object('success', false, 'error', 'INVALID_EVIDENCE_BATCH');
  end if;
  if jsonb_array_length(p_events) > 50 then
    return jsonb_build_object('success', false, 'error', 'EVIDENCE_BATCH_TOO_LARGE');
  end if;
  for v_item in select value from jsonb_array_elements(p_events) loop
    v_event := pos_private.checked_checkout_event(v_item);
    continue when v_event is null
      or (v_event ->> 'store_id')::uuid <> p_store_id
      or v_event ->> 'channel' <> p_channel;
    v_id := v_event ->> 'event_id';
    insert into public.terminal_checkout_events (
      event_id, store_id, device_row_id, attempt_id, channel, method, state, amount, occurred_at,
      approval_no, transaction_id, transaction_date, client_order_id, order_id, event)
    values (
      v_id::uuid, p_store_id, v_device.id, (v_event ->> 'attempt_id')::uuid, v_event ->> 'channel',
      v_event ->> 'method', v_event ->> 'state', (v_event ->> 'amount')::integer,
      (v_event ->> 'occurred_at')::timestamptz, v_event ->> 'approval_no', v_event ->> 'transaction_id',
      v_event ->> 'transaction_date', (v_event ->> 'client_order_id')::uuid, (v_event ->> 'order_id')::uuid, v_event)
    on conflict (event_id) do nothing;
    if not found then
      select event, store_id into v_stored, v_stored_store
      from public.terminal_checkout_events where event_id = v_id::uuid;
      continue when v_stored_store is distinct from p_store_id or v_stored is distinct from v_event;
    end if;
    if not v_accepted ? v_id then
      v_accepted := v_accepted || to_jsonb(v_id);
    end if;
  end loop;
  return jsonb_build_object('success', true, 'accepted', v_accepted);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
