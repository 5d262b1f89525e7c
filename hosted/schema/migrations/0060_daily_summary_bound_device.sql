-- The day's status answers only a device that sends the id its token is
-- bound to (pos_private.require_bound_device), like every device procedure.

create or replace function public.pos_get_daily_summary(
  p_store_id uuid, p_date date, p_device_type text default 'pos', p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_day public.business_days;
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, coalesce(p_device_type, 'pos'), p_device_id);
  if nullif(btrim(p_operator_token), '') is not null then
    perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  end if;
  perform pos_private.close_stale_business_days(p_store_id);
  v_day := pos_private.open_business_day(p_store_id);
  if v_day.id is null then
    select * into v_day from public.business_days where store_id = p_store_id and business_date = p_date
    order by opened_at desc limit 1;
  end if;
  if v_day.id is null then
    return jsonb_build_object('success', true, 'found', false);
  end if;
  return jsonb_build_object('success', true, 'found', true, 'summary', jsonb_build_object(
    'business_date', v_day.business_date, 'opened_at', v_day.opened_at, 'closed_at', v_day.closed_at,
    'open_cash', v_day.open_cash, 'close_reason', v_day.close_reason));
end
$$;
