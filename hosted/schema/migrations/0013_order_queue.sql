-- The order queue: the order data its records read (receipt snapshot, stamp
-- claim, refund state, a line's own pickup type, a payment's status), the
-- queue snapshot, status changes, display channels, the customer block of a
-- kitchen ticket, receipt reprint reads, pager numbers and staff call
-- acknowledgements. Every procedure proves the device first; those that act
-- for a staff member prove a live operator session of that device too.
-- (orders, order_items, order_payments and staff_calls are already read under
-- the store rule.)

alter table public.orders add column if not exists receipt_snapshot jsonb;
alter table public.orders add column if not exists postpay_stamp_claim jsonb;
alter table public.orders add column if not exists refund_status text;
alter table public.order_items add column if not exists item_pickup_type text;
alter table public.order_payments add column if not exists status text not null default 'approved';

-- The open orders of the store of the last day, newest first, with their lines and payments.
create or replace function public.pos_order_queue_snapshot(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return coalesce((
    select jsonb_agg(pos_private.order_with_details(o) order by o.created_at desc)
    from public.orders o
    where o.store_id = p_store_id and o.status in ('pending', 'accepted', 'preparing', 'ready')
      and o.created_at > now() - interval '24 hours'), '[]'::jsonb);
end
$$;

-- Moves an order of the store to "accepted", "preparing", "ready" or
-- "completed". An unknown order, or one already cancelled or refunded,
-- changes nothing.
create or replace function public.pos_update_order_status(
  p_store_id uuid, p_order_number text, p_status text, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null,
  p_estimated_time integer default null, p_order_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if coalesce(p_status, '') not in ('accepted', 'preparing', 'ready', 'completed')
     or (p_estimated_time is not null and p_estimated_time not between 0 and 240) then
    return jsonb_build_object('success', false, 'error', 'INVALID_STATUS');
  end if;
  if p_order_id is not null then
    select * into v_order from public.orders where store_id = p_store_id and id = p_order_id for update;
  else
    select * into v_order from public.orders
    where store_id = p_store_id and order_number = btrim(coalesce(p_order_number, ''))
    order by created_at desc limit 1 for update;
  end if;
  if v_order.id is null then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  if v_order.status in ('cancelled', 'refunded') then
    return jsonb_build_object('success', false, 'error', 'ORDER_ALREADY_CLOSED', 'order_id', v_order.id);
  end if;
  update public.orders
  set status = p_status, estimated_time = coalesce(p_estimated_time, estimated_time), updated_at = now()
  where id = v_order.id;
  return jsonb_build_object('success', true, 'order_id', v_order.id);
end
$$;

-- The channels whose orders the store's POS show; owners and managers only.
create or replace function public.pos_set_queue_channels(
  p_store_id uuid, p_channels jsonb, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_channels text[];
begin
  if v_staff.role not in ('owner', 'manager') then
    return jsonb_build_object('success', false, 'error', 'QUEUE_SETTINGS_MANAGER_REQUIRED');
  end if;
  if jsonb_typeof(p_channels) is distinct from 'array' then
    return jsonb_build_object('success', false, 'error', 'INVALID_CHANNELS');
  end if;
  select coalesce(array_agg(c order by array_position(array['app', 'kiosk', 'pos', 'table'], c)), '{}')
  into v_channels
  from (select distinct value as c from jsonb_array_elements_text(p_channels)
        where value in ('app', 'kiosk', 'pos', 'table')) s;
  update public.stores set pos_queue_channels = v_channels where id = p_store_id;
  return jsonb_build_object('success', true, 'pos_queue_channels', to_jsonb(v_channels));
end
$$;

-- The customer's name and phone of an order, for the kitchen ticket's customer block.
create or replace function public.pos_secure_lookup_order_customer(
  p_order_id uuid, p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_order from public.orders where id = p_order_id and store_id = p_store_id;
  if not found then
    return jsonb_build_object('found', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  return jsonb_build_object('found', v_order.customer_name is not null or v_order.customer_phone is not null,
                            'name', v_order.customer_name, 'phone', v_order.customer_phone);
end
$$;

create or replace function public.pos_get_order_receipt_snapshot(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return (select o.receipt_snapshot from public.orders o where o.id = p_order_id and o.store_id = p_store_id);
end
$$;

-- The order's first payment, or null.
create or replace function public.pos_read_order_payment(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return (select to_jsonb(p) - 'store_id' from public.order_payments p
          where p.order_id = p_order_id and p.store_id = p_store_id order by p.paid_at limit 1);
end
$$;

-- Stamps taken back by the order's refund: the stand-in keeps no stamp cards,
-- so there is never a reversal to show.
create or replace function public.pos_order_stamp_reversal(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return jsonb_build_object('found', false);
end
$$;

-- The store prepaid balance given back for the order, when there was one.
create or replace function public.pos_order_prepaid_refund(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_txn public.store_prepaid_transactions;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_txn from public.store_prepaid_transactions
  where store_id = p_store_id and order_id = p_order_id and kind = 'restore' order by created_at desc limit 1;
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return jsonb_build_object('found', true, 'restored_amount', v_txn.amount, 'balance_after', v_txn.balance_after,
                            'restored_at', v_txn.created_at);
end
$$;

-- The store prepaid debit of the order, for the lines of a reprint.
create or replace function public.pos_order_prepaid_receipt_details(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_txn public.store_prepaid_transactions;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_txn from public.store_prepaid_transactions
  where store_id = p_store_id and order_id = p_order_id and kind = 'use' order by created_at limit 1;
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return jsonb_build_object('found', true, 'used_amount', v_txn.amount, 'balance_after', v_txn.balance_after);
end
$$;

-- Writes the pager number a staff member entered for a counter or kiosk order
-- of the store; it is kept as the order's table number.
create or replace function public.terminal_set_pager_number(
  p_store_id uuid, p_order_id uuid, p_pager_number integer, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_pager_number is null or p_pager_number not between 1 and 9999 then
    return jsonb_build_object('success', false, 'error', 'INVALID_PAGER_NUMBER');
  end if;
  update public.orders set table_number = p_pager_number::text, updated_at = now()
  where id = p_order_id and store_id = p_store_id and channel in ('pos', 'kiosk') and pickup_type <> 'table'
  returning * into v_order;
  if not found then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  return jsonb_build_object('success', true, 'pager_number', p_pager_number, 'table_number', v_order.table_number);
end
$$;

-- A device of the store acknowledges a pending staff call of that store.
create or replace function public.device_acknowledge_staff_call(
  p_call_id uuid, p_store_id uuid, p_device_order_token text default null, p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'pos'), null);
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

do $$
declare
  v_signature text;
begin
  foreach v_signature in array array[
    'public.pos_order_queue_snapshot(uuid, text, text, text, uuid)',
    'public.pos_update_order_status(uuid, text, text, text, text, text, uuid, integer, uuid)',
    'public.pos_set_queue_channels(uuid, jsonb, text, text, text, uuid)',
    'public.pos_secure_lookup_order_customer(uuid, uuid, text, text, text, uuid)',
    'public.pos_get_order_receipt_snapshot(uuid, uuid, text, text, text, uuid)',
    'public.pos_read_order_payment(uuid, uuid, text, text, text, uuid)',
    'public.pos_order_stamp_reversal(uuid, uuid, text, text, text, uuid)',
    'public.pos_order_prepaid_refund(uuid, uuid, text, text, text, uuid)',
    'public.pos_order_prepaid_receipt_details(uuid, uuid, text, text, text, uuid)',
    'public.terminal_set_pager_number(uuid, uuid, integer, text, text, text, uuid)',
    'public.device_acknowledge_staff_call(uuid, uuid, text, text)'] loop
    execute format('revoke execute on function %s from public, anon', v_signature);
    execute format('grant execute on function %s to authenticated, service_role', v_signature);
  end loop;
end
$$;
