-- Reading an order back without an operator session (the order commit's
-- recovery lookup) proves the device by its token and the device id it is
-- bound to, as the other device procedures do; the token alone read any order of
-- the store.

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
    perform pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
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

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
