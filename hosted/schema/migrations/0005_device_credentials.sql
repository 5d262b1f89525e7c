-- Device and operator credentials: the checks every procedure of the POS
-- builds on. Rights come from the device order token and the operator
-- session alone, never from ids the caller sends.

-- Device order tokens live 90 days; operator sessions 12 hours.
create or replace function pos_private.device_token_lifetime() returns interval
language sql immutable as $$ select interval '90 days' $$;
create or replace function pos_private.operator_session_lifetime() returns interval
language sql immutable as $$ select interval '12 hours' $$;

-- The paired device that the token proves, for the store named. Raises
-- 42501 "STORE_CONTEXT_MISMATCH" when the request's X-Store-Id header or the
-- token belongs to another store, and 42501 "VALID_PAIRED_DEVICE_REQUIRED"
-- when the token is missing, unknown, expired, revoked, of another device
-- type, or bound to another device id. The first use with a device id binds
-- the token to it.
create or replace function pos_private.require_paired_device(
  p_store_id uuid, p_device_order_token text, p_device_type text default 'pos', p_device_id text default null)
returns public.store_devices
language plpgsql security definer set search_path = '' as $$
declare
  v_header uuid := pos_private.request_store_id();
  v_device public.store_devices;
begin
  if v_header is not null and v_header is distinct from p_store_id then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501',
      detail = 'The request''s store header names another store';
  end if;
  if p_device_order_token is null or p_device_order_token !~* '^[0-9a-f]{64}$' then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501';
  end if;
  select * into v_device from public.store_devices
  where order_token_hash = pos_private.digest_hex(lower(p_device_order_token))
    and revoked_at is null and order_token_expires_at > now();
  if not found then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501';
  end if;
  if v_device.store_id is distinct from p_store_id then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501',
      detail = 'The device is paired with another store';
  end if;
  if p_device_type is not null and v_device.device_type <> p_device_type then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501', detail = 'Wrong device type';
  end if;
  if nullif(btrim(p_device_id), '') is not null then
    if v_device.device_id is null then
      -- Only the first binding writes; a concurrent first use binds once.
      update public.store_devices set device_id = btrim(p_device_id) where id = v_device.id and device_id is null;
      select * into v_device from public.store_devices where id = v_device.id;
    end if;
    if v_device.device_id <> btrim(p_device_id) then
      raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501',
        detail = 'The token belongs to another device';
    end if;
  end if;
  return v_device;
end
$$;

-- Checks a member's PIN and counts failures: five wrong PINs in a row lock
-- the member for five minutes. Answers null when the PIN is right, else the
-- refusal to return ({success: false, error, locked_until}).
create or replace function pos_private.check_staff_pin(p_staff_id uuid, p_pin text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff;
begin
  select * into v_staff from public.staff where id = p_staff_id for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
  end if;
  if not v_staff.is_active then
    return jsonb_build_object('success', false, 'error', 'Staff account is inactive');
  end if;
  if v_staff.locked_until is not null and v_staff.locked_until > now() then
    return jsonb_build_object('success', false, 'error', 'Too many failed PIN attempts',
                              'locked_until', v_staff.locked_until);
  end if;
  if p_pin is not null and p_pin ~ '^[0-9]{4}$' and extensions.crypt(p_pin, v_staff.pin_hash) = v_staff.pin_hash then
    update public.staff set failed_pin_attempts = 0, locked_until = null where id = p_staff_id;
    return null;
  end if;
  if v_staff.failed_pin_attempts + 1 >= 5 then
    update public.staff set failed_pin_attempts = 0, locked_until = now() + interval '5 minutes'
    where id = p_staff_id returning * into v_staff;
    return jsonb_build_object('success', false, 'error', 'Too many failed PIN attempts',
                              'locked_until', v_staff.locked_until);
  end if;
  update public.staff set failed_pin_attempts = failed_pin_attempts + 1 where id = p_staff_id;
  return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
end
$$;

-- Gives the device row a fresh order token and answers it with its expiry.
create or replace function pos_private.issue_device_token(p_device_row_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_token text := pos_private.new_token();
  v_expires timestamptz := now() + pos_private.device_token_lifetime();
begin
  update public.store_devices
  set order_token_hash = pos_private.digest_hex(v_token), order_token_expires_at = v_expires, revoked_at = null
  where id = p_device_row_id;
  return jsonb_build_object('device_order_token', v_token, 'device_order_token_expires_at', v_expires);
end
$$;

-- The staff member whose live operator session the token proves, on the
-- device that the order token proves. Raises 42501
-- "POS_OPERATOR_PROOF_REQUIRED" without an operator token and
-- "INVALID_OPERATOR_SESSION" for an unknown, expired or revoked one, one of
-- another device, of an inactive member, or of another member than `p_staff_id`
-- when that is given.
create or replace function pos_private.require_operator(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns public.staff
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_session public.operator_sessions;
  v_staff public.staff;
begin
  if nullif(btrim(p_operator_token), '') is null then
    raise exception 'POS_OPERATOR_PROOF_REQUIRED' using errcode = '42501';
  end if;
  select * into v_session from public.operator_sessions
  where token_hash = pos_private.digest_hex(btrim(p_operator_token))
    and revoked_at is null and expires_at > now() and device_row_id = v_device.id;
  if not found then
    raise exception 'INVALID_OPERATOR_SESSION' using errcode = '42501';
  end if;
  select * into v_staff from public.staff where id = v_session.staff_id and is_active;
  if not found or (p_staff_id is not null and p_staff_id <> v_staff.id) then
    raise exception 'INVALID_OPERATOR_SESSION' using errcode = '42501';
  end if;
  return v_staff;
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
