-- Sales reports are for owners and managers: the screens that show them
-- (the sales report, the sales aggregate of the settings) open for them only,
-- and the server holds the same line. Every member who may open and close the
-- day still reads the settlement of the day at hand: the running figures of
-- the counter and the closing report are built from it.

-- The report procedures as they were, each with its reader's check in place
-- of the plain operator check.

create or replace function public.get_period_sales_aggregate(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_s jsonb;
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  perform pos_private.require_report_window(p_start, p_end);
  v_s := pos_private.store_settlement(p_store_id, p_start, p_end);
  return jsonb_build_array(jsonb_build_object(
    'total_sales', v_s -> 'net_sales', 'total_orders', v_s -> 'total_orders',
    'cash_sales', v_s -> 'cash_sales', 'card_sales', v_s -> 'card_sales', 'easy_sales', v_s -> 'easy_sales',
    'refund_amount', v_s -> 'refund_total', 'refund_count', v_s -> 'refund_count',
    'cancel_amount', v_s -> 'cancel_amount', 'cancel_count', v_s -> 'cancel_count'));
end
$$;

create or replace function public.get_store_settlement(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_report_reader(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_start is null or p_end is null or p_end <= p_start or p_end - p_start > interval '400 days' then
    raise exception 'INVALID_SETTLEMENT_WINDOW' using errcode = '22023';
  end if;
  return jsonb_build_array(pos_private.store_settlement(p_store_id, p_start, p_end));
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
