-- Screens show an order under its display number ("003") rather than its
-- prefixed order number ("7003"), so the number a past order is restored
-- under is looked for in both: an open order that a cashier reads as the
-- same number is a conflict either way.
create or replace function public.pos_has_active_order_number_conflict(
  p_store_id uuid, p_order_number text, p_exclude_order_id uuid default null, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns boolean
language plpgsql security definer set search_path = '' as $$
declare
  v_number text := btrim(coalesce(p_order_number, ''));
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return v_number <> '' and exists (
    select 1 from public.orders
    where store_id = p_store_id and (order_number = v_number or display_number = v_number)
      and status in ('pending', 'accepted', 'preparing', 'ready')
      and (p_exclude_order_id is null or id <> p_exclude_order_id));
end
$$;
