-- The kiosk's waiting time shown after payment, one value for the whole store:
-- whole minutes 0 to 120, null while the store has not set it (the devices
-- then show 10). Only an owner or a manager signed in on a paired POS changes it.

alter table public.stores add column if not exists kiosk_order_wait_minutes integer;
do $$
begin
  if not exists (select 1 from pg_constraint where conname = 'stores_kiosk_order_wait_minutes_range') then
    alter table public.stores add constraint stores_kiosk_order_wait_minutes_range
      check (kiosk_order_wait_minutes between 0 and 120);
  end if;
end
$$;

create or replace function public.pos_set_kiosk_order_wait_minutes(
  p_store_id uuid, p_minutes numeric, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff;
  v_minutes integer;
begin
  begin
    v_staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  exception when insufficient_privilege then
    raise exception 'KIOSK_WAIT_SETTINGS_PROOF_REQUIRED' using errcode = '42501';
  end;
  if v_staff.store_id <> p_store_id or v_staff.role not in ('owner', 'manager') then
    return jsonb_build_object('success', false, 'error', 'KIOSK_WAIT_SETTINGS_MANAGER_REQUIRED');
  end if;
  if p_minutes is null or p_minutes <> trunc(p_minutes) or p_minutes < 0 or p_minutes > 120 then
    return jsonb_build_object('success', false, 'error', 'INVALID_KIOSK_WAIT_MINUTES');
  end if;
  v_minutes := p_minutes::integer;
  update public.stores set kiosk_order_wait_minutes = v_minutes where id = p_store_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'STORE_NOT_FOUND');
  end if;
  return jsonb_build_object('success', true, 'error', null, 'kiosk_order_wait_minutes', v_minutes);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
