-- A day's opening keeps the figures of the business dates before it whose
-- window has ended (usually only the last one, closed the night before), so
-- that a year's reports find every past date kept instead of computing the
-- dates no report has asked for yet. It runs before the new day's row is
-- written: that row moves no earlier date's window. Bounded like a report's
-- own filling (a second at most); a report fills what is left.
create or replace function pos_private.keep_ended_dates_before(p_store_id uuid, p_date date)
returns void
language sql security definer set search_path = '' as $$
  select pos_private.keep_date_figures(p_store_id, pos_private.read_date_figures(p_store_id, p_date - 31, p_date - 1));
$$;

-- As before, with the dates before the new day kept first.
create or replace function public.pos_daily_open(
  p_store_id uuid, p_staff_id uuid, p_opening_cash integer, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_today date := pos_private.korea_today();
begin
  if p_opening_cash is null or p_opening_cash < 0 then
    return jsonb_build_object('success', false, 'error', '시재금이 올바르지 않습니다.', 'code', 'INVALID_OPENING_CASH');
  end if;
  perform pos_private.close_stale_business_days(p_store_id);
  -- One opening at a time per store: the row lock orders concurrent openings.
  perform 1 from public.stores where id = p_store_id for update;
  if (pos_private.open_business_day(p_store_id)).id is not null then
    return jsonb_build_object('success', false, 'error', '이미 영업 중입니다.', 'code', 'ALREADY_OPEN');
  end if;
  perform pos_private.keep_ended_dates_before(p_store_id, v_today);
  insert into public.business_days (store_id, business_date, opened_by, open_cash)
  values (p_store_id, v_today, v_staff.id, p_opening_cash);
  return jsonb_build_object('success', true, 'business_date', v_today);
end
$$;

revoke all on function pos_private.keep_ended_dates_before(uuid, date) from public, anon, authenticated;
grant execute on function pos_private.keep_ended_dates_before(uuid, date) to service_role;
