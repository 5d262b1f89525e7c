-- Pairing a POS with a store, recovering an older POS's pairing, the staff
-- list and operator sessions.

-- Pairs a device by the code an administrator issued ("MIR-" and six
-- letters or digits). Every use pairs one more device with a new order token.
create or replace function public.verify_device_token(p_token text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_code public.device_pairing_codes;
  v_store public.stores;
  v_device_id uuid;
begin
  select * into v_code from public.device_pairing_codes
  where code_hash = pos_private.digest_hex(upper(btrim(coalesce(p_token, ''))))
    and (expires_at is null or expires_at > now());
  if not found then
    return jsonb_build_object('success', false, 'error', '유효하지 않거나 만료된 연결코드입니다.');
  end if;
  select * into v_store from public.stores where id = v_code.store_id;
  insert into public.store_devices (store_id, device_type) values (v_code.store_id, v_code.device_type)
  returning id into v_device_id;
  return jsonb_build_object('success', true, 'device_type', v_code.device_type, 'store_id', v_store.id,
                            'store_name', v_store.name)
         || pos_private.issue_device_token(v_device_id);
end
$$;

-- The active members of the store, for the login screen.
create or replace function public.get_store_staff_list(
  p_store_id uuid, p_device_order_token text, p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, p_device_type);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role, 'avatar', s.avatar,
                                        'is_active', s.is_active)
                     order by array_position(array['owner', 'manager', 'cashier'], s.role), s.name)
    from public.staff s where s.store_id = p_store_id and s.is_active), '[]'::jsonb);
end
$$;

-- The POS device row that a device id was paired as, for recovery.
create or replace function pos_private.recoverable_device(p_device_id text, p_device_type text, p_expected_store_id uuid)
returns public.store_devices
language sql stable security definer set search_path = '' as $$
  select * from public.store_devices
  where device_id = btrim(p_device_id) and device_type = coalesce(p_device_type, 'pos') and revoked_at is null
    and (p_expected_store_id is null or store_id = p_expected_store_id)
  order by paired_at desc
  limit 1
$$;

-- Whether this device was paired before and which owners and managers may
-- renew its pairing with their PIN.
create or replace function public.get_legacy_terminal_upgrade_hint(
  p_device_id text, p_device_type text default 'pos', p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.recoverable_device(p_device_id, p_device_type, p_expected_store_id);
  v_store public.stores;
begin
  if v_device.id is null then
    return jsonb_build_object('success', true, 'eligible', false);
  end if;
  select * into v_store from public.stores where id = v_device.store_id;
  return jsonb_build_object(
    'success', true, 'eligible', true, 'store_id', v_store.id, 'store_name', v_store.name,
    'staff', coalesce((select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role)
                                        order by array_position(array['owner', 'manager'], s.role), s.name)
                       from public.staff s
                       where s.store_id = v_store.id and s.is_active and s.role in ('owner', 'manager')), '[]'::jsonb));
end
$$;

-- Renews the pairing of a device that was paired before, on an owner's or
-- manager's PIN.
create or replace function public.upgrade_legacy_terminal_with_staff_pin(
  p_device_id text, p_device_type text, p_staff_id uuid, p_pin text, p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.recoverable_device(p_device_id, p_device_type, p_expected_store_id);
  v_staff public.staff;
  v_refusal jsonb;
begin
  if v_device.id is null then
    return jsonb_build_object('success', false, 'error', 'NOT_ELIGIBLE');
  end if;
  select * into v_staff from public.staff
  where id = p_staff_id and store_id = v_device.store_id and role in ('owner', 'manager');
  if not found then
    return jsonb_build_object('success', false, 'error', 'OWNER_OR_MANAGER_REQUIRED');
  end if;
  v_refusal := pos_private.check_staff_pin(v_staff.id, p_pin);
  if v_refusal is not null then
    return v_refusal;
  end if;
  return jsonb_build_object('success', true, 'store_id', v_device.store_id, 'device_type', v_device.device_type,
                            'store_name', (select name from public.stores where id = v_device.store_id))
         || pos_private.issue_device_token(v_device.id);
end
$$;

-- Logs a member in on a paired device by PIN and opens an operator session.
create or replace function public.create_device_operator_session(
  p_store_id uuid, p_staff_id uuid, p_pin text, p_client_channel text default 'pos', p_device_id text default null,
  p_device_order_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices;
  v_staff public.staff;
  v_refusal jsonb;
  v_token text := pos_private.new_token();
  v_expires timestamptz := now() + pos_private.operator_session_lifetime();
begin
  if coalesce(p_client_channel, 'pos') <> 'pos' or nullif(btrim(p_device_id), '') is null then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501';
  end if;
  v_device := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  select * into v_staff from public.staff where id = p_staff_id and store_id = p_store_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
  end if;
  v_refusal := pos_private.check_staff_pin(v_staff.id, p_pin);
  if v_refusal is not null then
    return v_refusal;
  end if;
  insert into public.operator_sessions (token_hash, store_id, staff_id, device_row_id, device_id, expires_at)
  values (pos_private.digest_hex(v_token), p_store_id, v_staff.id, v_device.id, v_device.device_id, v_expires);
  return jsonb_build_object(
    'success', true, 'operator_token', v_token, 'expires_at', v_expires,
    'staff', jsonb_build_object('id', v_staff.id, 'store_id', v_staff.store_id, 'name', v_staff.name,
                                'role', v_staff.role, 'permissions', to_jsonb(v_staff.permissions),
                                'avatar', v_staff.avatar));
end
$$;

-- Ends an operator session; the token itself is the proof.
create or replace function public.revoke_store_operator_session(p_operator_token text, p_device_id text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  update public.operator_sessions set revoked_at = now()
  where token_hash = pos_private.digest_hex(btrim(coalesce(p_operator_token, '')))
    and device_id = btrim(coalesce(p_device_id, '')) and revoked_at is null;
  return jsonb_build_object('success', found);
end
$$;
