-- The open day's drawer, read before the close.
--
-- The screens before the close computed the expected cash themselves from
-- the day's float and cash sales: that leaves out the cash handed back today
-- for an earlier day's order and the cash prepaid charges, and an honest
-- count showed a false shortage that the close then did not find. They now
-- read the drawer as the close counts it: the same function
-- (pos_private.drawer_cash) through now.

-- The open day's drawer through now: {success, found, business_date,
-- opened_at, drawer {open_cash, cash_in, cash_out, prepaid_topup_cash,
-- carried, expected_cash}}, or {success, found: false} while no day is open.
-- Reads only.
create or replace function public.pos_get_open_day_drawer(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_day public.business_days;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_day := pos_private.open_business_day(p_store_id);
  if v_day.id is null then
    return jsonb_build_object('success', true, 'found', false);
  end if;
  return jsonb_build_object('success', true, 'found', true, 'business_date', v_day.business_date,
                            'opened_at', v_day.opened_at, 'drawer', pos_private.drawer_cash(v_day.id, now()));
end
$$;

revoke execute on function public.pos_get_open_day_drawer(uuid, text, text, text, uuid) from public, anon;
grant execute on function public.pos_get_open_day_drawer(uuid, text, text, text, uuid) to authenticated, service_role;
