-- Completing a counter sale: the receipt snapshot every stored order carries
-- (made in the transaction that stores the order, so the first answer and
-- every replay hand out the same snapshot), the cart check before money is
-- taken, and the restore of a store prepaid debit whose order failed.

-- The receipt snapshot (version 2) of an order, from its stored rows.
create or replace function pos_private.order_receipt_snapshot(p_order_id uuid)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'version', 2,
    'order_id', o.id,
    'order_number', o.order_number,
    'display_number', o.display_number,
    'captured_at', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'pricing', jsonb_build_object(
      'version', 1,
      'items', coalesce((
        select jsonb_agg(jsonb_build_object(
                 'name', i.menu_name, 'qty', i.quantity,
                 'unitPrice', case when i.quantity > 0 then round(i.total_price::numeric / i.quantity)::integer else i.unit_price end,
                 'options', (select string_agg(opt ->> 'name', ', ')
                             from jsonb_array_elements(i.selected_options) opt
                             where jsonb_typeof(opt) = 'object' and coalesce(opt ->> 'name', '') <> ''))
               order by i.line_no)
        from public.order_items i where i.order_id = o.id), '[]'::jsonb),
      'subtotal', o.subtotal,
      'discount', o.discount,
      'discountLines', case when o.discount > 0
                            then jsonb_build_array(jsonb_build_object('label', '할인', 'amount', o.discount))
                            else '[]'::jsonb end,
      'total', o.total),
    'coupon', null,
    'discount_evidence', null,
    'card_info', (select p.card_info from public.order_payments p where p.order_id = o.id order by p.paid_at limit 1),
    'payments', coalesce((
      select jsonb_agg(jsonb_build_object(
               'id', p.id, 'method', p.method, 'amount', p.amount,
               'paid_at', to_char(p.paid_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
               'status', 'paid', 'pg_provider', null, 'pg_cno', p.card_info ->> 'transaction_id',
               'card_info', p.card_info)
             order by p.paid_at)
      from public.order_payments p where p.order_id = o.id), '[]'::jsonb),
    'stamp_receipt', null,
    'postpay_stamp_claim', null,
    'is_backfilled', false)
  from public.orders o where o.id = p_order_id
$$;

-- A counter order's snapshot is taken once its payment row is written: the
-- order creation writes the lines first and the payment last.
create or replace function pos_private.snapshot_counter_order() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.orders o set receipt_snapshot = pos_private.order_receipt_snapshot(o.id)
  where o.id = new.order_id and o.channel = 'pos' and o.receipt_snapshot is null;
  return null;
end
$$;

drop trigger if exists order_payments_snapshot on public.order_payments;
create trigger order_payments_snapshot after insert on public.order_payments
  for each row execute function pos_private.snapshot_counter_order();

-- The answer of a stored order, the same for its first creation and every
-- replay; the snapshot is read from the row as it is now.
create or replace function pos_private.created_order_answer(p_order public.orders)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'success', true, 'order_id', p_order.id, 'order_number', p_order.order_number,
    'display_number', p_order.display_number, 'client_order_id', p_order.client_order_id,
    'receipt_snapshot', (select o.receipt_snapshot from public.orders o where o.id = p_order.id),
    'postpay_stamp_claim', null,
    'stamp', jsonb_build_object('success', false, 'added', 0, 'current_count', 0, 'target_count', 0,
                                'is_completed', false, 'duplicate', true))
$$;

-- Orders stored before this change get their snapshot too.
update public.orders o set receipt_snapshot = pos_private.order_receipt_snapshot(o.id)
where o.channel = 'pos' and o.receipt_snapshot is null
  and exists (select 1 from public.order_payments p where p.order_id = o.id);

-- Checks a cart before the customer pays: every menu of the store, on sale,
-- open for the pickup type, priced as the store prices it now (the base price
-- of a line is its unit price less its options), options named by group and
-- choice and not sold out. The base price is the store's takeout price for a
-- takeout line, else the store's sale price, else the menu's own. Answers {success: true} or {success: false, error,
-- menu_id}. Lines whose menu id is not one of the store's menus are refused.
create or replace function public.validate_cart_for_payment(
  p_store_id uuid, p_items jsonb, p_validate_prices boolean default true, p_channel text default 'pos',
  p_pickup_type text default 'store')
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_item jsonb;
  v_option jsonb;
  v_menu public.menus;
  v_status public.store_menu_status;
  v_takeout integer;
  v_options integer;
  v_base integer;
  v_quantity integer;
begin
  perform pos_private.require_session_store(p_store_id);
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) not between 1 and 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
  end if;
  if coalesce(p_pickup_type, '') not in ('store', 'takeout') then
    return jsonb_build_object('success', false, 'error', 'INVALID_PICKUP_TYPE');
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    if jsonb_typeof(v_item) <> 'object' or jsonb_typeof(v_item -> 'menu_id') <> 'string'
       or jsonb_typeof(v_item -> 'quantity') <> 'number' or (v_item ->> 'quantity') !~ '^[0-9]{1,3}$'
       or jsonb_typeof(v_item -> 'unit_price') <> 'number' or (v_item ->> 'unit_price') !~ '^[0-9]{1,9}$'
       or jsonb_typeof(v_item -> 'total_price') <> 'number' or (v_item ->> 'total_price') !~ '^[0-9]{1,10}$' then
      return jsonb_build_object('success', false, 'error', 'INVALID_ITEMS');
    end if;
    v_quantity := (v_item ->> 'quantity')::integer;
    select * into v_menu from public.menus m
    where m.id = v_item ->> 'menu_id' and (m.store_id is null or m.store_id = p_store_id);
    if not found then
      return jsonb_build_object('success', false, 'error', 'MENU_NOT_FOUND', 'menu_id', v_item ->> 'menu_id');
    end if;
    select * into v_status from public.store_menu_status s where s.store_id = p_store_id and s.menu_id = v_menu.id;
    if found and (v_status.is_sold_out or v_status.sales_status <> 'on_sale'
                  or (v_status.stock_quantity is not null and v_status.stock_quantity < v_quantity)) then
      return jsonb_build_object('success', false, 'error', 'MENU_SOLD_OUT', 'menu_id', v_menu.id);
    end if;
    if found and ((p_pickup_type = 'takeout' and v_status.allow_takeout is false)
                  or (p_pickup_type = 'store' and v_status.allow_dine_in is false)) then
      return jsonb_build_object('success', false, 'error', 'MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE', 'menu_id', v_menu.id);
    end if;

    v_options := 0;
    for v_option in
      select value from jsonb_array_elements(case when jsonb_typeof(v_item -> 'selected_options') = 'array'
                                                  then v_item -> 'selected_options' else '[]'::jsonb end)
    loop
      if coalesce(v_option ->> 'group_id', '') = '' then
        return jsonb_build_object('success', false, 'error', 'OPTION_GROUP_ID_REQUIRED', 'menu_id', v_menu.id);
      end if;
      if coalesce(v_option ->> 'choice_id', '') = '' then
        return jsonb_build_object('success', false, 'error', 'OPTION_CHOICE_ID_REQUIRED', 'menu_id', v_menu.id);
      end if;
      if exists (select 1 from public.store_option_choice_status c
                 where c.store_id = p_store_id and c.choice_id = v_option ->> 'choice_id'
                   and (c.option_group_id = v_option ->> 'group_id' or c.group_key = v_option ->> 'group_id')
                   and (c.is_sold_out or (c.stock_quantity is not null and c.stock_quantity < 1))) then
        return jsonb_build_object('success', false, 'error', 'OPTION_SOLD_OUT', 'menu_id', v_menu.id);
      end if;
      if jsonb_typeof(v_option -> 'price') = 'number' then
        v_options := v_options + round((v_option ->> 'price')::numeric)::integer;
      end if;
    end loop;

    if p_validate_prices then
      if (v_item ->> 'total_price')::bigint <> (v_item ->> 'unit_price')::bigint * v_quantity then
        return jsonb_build_object('success', false, 'error', 'PRICE_MISMATCH', 'menu_id', v_menu.id);
      end if;
      v_takeout := null;
      if p_pickup_type = 'takeout' then
        select t.takeout_price into v_takeout from public.store_menu_takeout_prices t
        where t.store_id = p_store_id and t.menu_id = v_menu.id;
      end if;
      v_base := coalesce(v_takeout,
                         (select p.sale_price from public.store_menu_prices p where p.store_id = p_store_id and p.menu_id = v_menu.id),
                         v_menu.price);
      if v_base is null then
        return jsonb_build_object('success', false, 'error', 'PRICE_NOT_CONFIGURED', 'menu_id', v_menu.id);
      end if;
      if (v_item ->> 'unit_price')::integer - v_options <> v_base then
        return jsonb_build_object('success', false, 'error', 'PRICE_MISMATCH', 'menu_id', v_menu.id);
      end if;
    end if;
  end loop;
  return jsonb_build_object('success', true);
end
$$;

-- Changes a customer's store prepaid balance by a delta (a restore is
-- positive), the ledger row in the same transaction; the same proofs as the
-- debit. Answers {success, transaction_id, delta, new_balance}.
create or replace function public.pos_adjust_store_prepaid(
  p_user_id uuid, p_store_id uuid, p_delta integer, p_reason text default null,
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
  if p_delta is null or p_delta = 0 or char_length(coalesce(p_reason, '')) > 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_AMOUNT');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = p_user_id for update;
  if not found or v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_NOT_FOUND');
  end if;
  if v_account.balance::bigint + p_delta < 0 then
    return jsonb_build_object('success', false, 'error', 'INSUFFICIENT_PREPAID_BALANCE', 'balance', v_account.balance);
  end if;
  if v_account.balance::bigint + p_delta > 2147483647 then
    return jsonb_build_object('success', false, 'error', 'INVALID_AMOUNT');
  end if;
  update public.store_prepaid_accounts set balance = balance + p_delta, updated_at = now()
  where store_id = p_store_id and user_id = p_user_id returning * into v_account;
  insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, reason, staff_id, device_row_id)
  values (p_store_id, p_user_id, case when p_delta > 0 then 'restore' else 'use' end, abs(p_delta), v_account.balance,
          nullif(btrim(p_reason), ''), v_staff.id, v_device.id)
  returning id into v_id;
  return jsonb_build_object('success', true, 'transaction_id', v_id, 'delta', p_delta, 'new_balance', v_account.balance);
end
$$;

grant execute on function pos_private.order_receipt_snapshot(uuid) to service_role;
revoke execute on function public.validate_cart_for_payment(uuid, jsonb, boolean, text, text) from public, anon;
grant execute on function public.validate_cart_for_payment(uuid, jsonb, boolean, text, text) to authenticated, service_role;
revoke execute on function public.pos_adjust_store_prepaid(uuid, uuid, integer, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_adjust_store_prepaid(uuid, uuid, integer, text, text, text, text, uuid) to authenticated, service_role;
