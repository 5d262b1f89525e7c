-- What a POS reports about itself: its version, its computer, its LAN address.

create or replace function public.terminal_report_device_version(
  p_device_id text, p_store_id uuid, p_device_type text, p_app_version text, p_device_order_token text,
  p_store_name text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
begin
  if nullif(btrim(p_app_version), '') is null or length(p_app_version) > 64 then
    return jsonb_build_object('success', false, 'error', 'INVALID_APP_VERSION');
  end if;
  update public.store_devices set app_version = btrim(p_app_version), version_reported_at = now()
  where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

create or replace function public.terminal_report_device_system(
  p_device_id text, p_store_id uuid, p_device_type text, p_device_order_token text, p_app_version text,
  p_system jsonb)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
begin
  if jsonb_typeof(p_system) is distinct from 'object' or length(p_system::text) > 65536 then
    return jsonb_build_object('success', false, 'error', 'INVALID_SYSTEM_REPORT');
  end if;
  update public.store_devices
  set system_report = p_system, system_reported_at = now(),
      app_version = coalesce(nullif(btrim(p_app_version), ''), app_version)
  where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

-- The LAN address is where the other devices of the shop reach this POS.
create or replace function public.pos_report_pos_lan_address(
  p_store_id uuid, p_address text, p_device_order_token text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos');
  v_address inet;
begin
  begin
    v_address := btrim(p_address)::inet;
  exception when others then
    return jsonb_build_object('success', false, 'error', 'INVALID_LAN_ADDRESS');
  end;
  if masklen(v_address) <> (case family(v_address) when 4 then 32 else 128 end) then
    return jsonb_build_object('success', false, 'error', 'INVALID_LAN_ADDRESS');
  end if;
  update public.store_devices set lan_address = host(v_address), lan_reported_at = now() where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

-- Only signed-in sessions (the devices' anonymous sessions) call procedures.
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
