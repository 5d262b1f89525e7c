-- An order's status moves only forward along the queue: pending, accepted,
-- preparing, ready, completed. A status change that would take an order back
-- (a completed sale back to "accepted", a ready one back to "preparing") was
-- accepted, which let a finished sale be turned down again as if it had never
-- been made.

-- The place of a status in the queue's order; null for the closed ones.
create or replace function pos_private.order_status_rank(p_status text) returns integer
language sql immutable set search_path = '' as $$
  select array_position(array['pending', 'accepted', 'preparing', 'ready', 'completed'], p_status)
$$;

-- Moves an order of the store forward to "accepted", "preparing", "ready" or
-- "completed". An unknown order, or one already cancelled or refunded,
-- changes nothing; a status behind the order's own is refused
-- (ORDER_STATUS_NOT_FORWARD), the same status again changes only the estimate.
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
  if pos_private.order_status_rank(p_status) < coalesce(pos_private.order_status_rank(v_order.status), 0) then
    return jsonb_build_object('success', false, 'error', 'ORDER_STATUS_NOT_FORWARD', 'order_id', v_order.id,
                              'status', v_order.status);
  end if;
  if v_order.status = 'completed' then
    return jsonb_build_object('success', true, 'order_id', v_order.id);
  end if;
  update public.orders
  set status = p_status, estimated_time = coalesce(p_estimated_time, estimated_time), updated_at = now()
  where id = v_order.id;
  return jsonb_build_object('success', true, 'order_id', v_order.id);
end
$$;

revoke execute on function public.pos_update_order_status(uuid, text, text, text, text, text, uuid, integer, uuid) from public, anon;
grant execute on function public.pos_update_order_status(uuid, text, text, text, text, text, uuid, integer, uuid) to authenticated, service_role;
