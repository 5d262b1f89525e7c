-- The device procedures that took the device id but let a caller leave it
-- out, so that the token alone proved the device there: they now refuse the
-- token without the id it is bound to (pos_private.require_bound_device).

create or replace function public.pos_bind_session_store(
  p_store_id uuid, p_device_order_token text, p_device_id text default null, p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_user uuid := pos_private.session_user_id();
  v_device public.store_devices;
begin
  if v_user is null or pos_private.request_claims() ->> 'role' is distinct from 'authenticated' then
    raise exception 'SIGNED_IN_SESSION_REQUIRED' using errcode = '42501';
  end if;
  v_device := pos_private.require_bound_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
  insert into pos_private.session_stores (user_id, store_id, device_row_id)
  values (v_user, v_device.store_id, v_device.id)
  on conflict (user_id) do update
    set store_id = excluded.store_id, device_row_id = excluded.device_row_id, paired_at = now();
  return jsonb_build_object('success', true, 'store_id', v_device.store_id);
end
$$;

create or replace function public.pos_record_stranded_approval_reversal(
  p_store_id uuid, p_device_order_token text, p_device_id text, p_operation_id text, p_reversed boolean,
  p_message text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  if p_reversed is null or char_length(coalesce(p_message, '')) > 512 then
    return jsonb_build_object('success', false, 'error', 'INVALID_REVERSAL_OUTCOME');
  end if;
  update public.payment_recovery_items
  set reversal_reported_at = now(), reversal_succeeded = p_reversed, reversal_message = p_message,
      decision = case when p_reversed then 'settled' else decision end
  where store_id = p_store_id and operation_id = p_operation_id and decision in ('reverse', 'settled');
  if not found then
    return jsonb_build_object('success', false, 'error', 'UNKNOWN_OPERATION');
  end if;
  return jsonb_build_object('success', true);
end
$$;

create or replace function public.pos_report_payment_recovery_pending(
  p_store_id uuid, p_device_order_token text, p_device_id text, p_items jsonb)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_item jsonb;
  v_ids text[] := '{}';
  v_settled jsonb;
  v_reverse jsonb;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) > 64 or octet_length(p_items::text) > 262144 then
    return jsonb_build_object('success', false, 'error', 'INVALID_RECOVERY_ITEMS');
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    continue when jsonb_typeof(v_item) <> 'object' or jsonb_typeof(v_item -> 'operation_id') <> 'string'
      or char_length(v_item ->> 'operation_id') not between 1 and 128;
    v_ids := v_ids || (v_item ->> 'operation_id');
    insert into public.payment_recovery_items (store_id, operation_id, device_row_id, item)
    values (p_store_id, v_item ->> 'operation_id', v_device.id, v_item)
    on conflict (store_id, operation_id) do update
      set item = excluded.item, device_row_id = excluded.device_row_id, last_reported_at = now();
  end loop;
  select coalesce(jsonb_agg(r.operation_id), '[]'::jsonb) into v_settled
  from public.payment_recovery_items r
  where r.store_id = p_store_id and r.operation_id = any (v_ids)
    and (r.decision = 'settled'
         or exists (select 1 from public.orders o
                    where o.store_id = p_store_id
                      and o.client_order_id::text = lower(r.item ->> 'client_order_id')
                      and o.total::text = r.item ->> 'amount'));
  select coalesce(jsonb_agg(r.operation_id), '[]'::jsonb) into v_reverse
  from public.payment_recovery_items r
  where r.store_id = p_store_id and r.operation_id = any (v_ids) and r.decision = 'reverse'
    and not (v_settled ? r.operation_id);
  return jsonb_build_object('success', true, 'settled_operation_ids', v_settled, 'reversal_operation_ids', v_reverse);
end
$$;

create or replace function public.terminal_report_device_system(
  p_device_id text, p_store_id uuid, p_device_type text, p_device_order_token text, p_app_version text,
  p_system jsonb)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
begin
  if jsonb_typeof(p_system) is distinct from 'object' or length(p_system::text) > 65536 then
    return jsonb_build_object('success', false, 'error', 'INVALID_SYSTEM_REPORT');
  end if;
  if length(coalesce(p_app_version, '')) > 64 then
    return jsonb_build_object('success', false, 'error', 'INVALID_APP_VERSION');
  end if;
  update public.store_devices
  set system_report = p_system, system_reported_at = now(),
      app_version = coalesce(nullif(btrim(p_app_version), ''), app_version)
  where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

create or replace function public.terminal_report_device_version(
  p_device_id text, p_store_id uuid, p_device_type text, p_app_version text, p_device_order_token text,
  p_store_name text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_bound_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
begin
  if nullif(btrim(p_app_version), '') is null or length(p_app_version) > 64 then
    return jsonb_build_object('success', false, 'error', 'INVALID_APP_VERSION');
  end if;
  update public.store_devices set app_version = btrim(p_app_version), version_reported_at = now()
  where id = v_device.id;
  return jsonb_build_object('success', true);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
