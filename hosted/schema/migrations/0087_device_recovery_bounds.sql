-- Device recovery holds under pressure:
-- - wrong PINs of renewals by device id are counted one by one: the failure
--   counts were read before the PIN was checked and written after, so PINs
--   sent at the same moment all saw the count below the limit (7 got through
--   where 5 are allowed). The counts are now locked before the PIN is
--   checked, so every try is checked against the tries before it;
-- - a live device's order token is extended while the device is used: tokens
--   were never extended, so 90 days after pairing every POS became renewable
--   by its device id, which everyone who used it knows. A call with a live
--   token moves its expiry to 90 days from now, at most once a day;
-- - five wrong PINs at a counter lock the member on that device only: any
--   paired device could lock the owner out of every counter, again and again.
--   Failures are counted per member and device.

-- ------------------------------------------------------------ extension

-- As before, and a live token of a device in use is extended to the full
-- lifetime, at most once a day: a row another call is extending meanwhile is
-- skipped rather than waited for, and a read-only transaction extends nothing.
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
  if char_length(btrim(p_device_id)) > pos_private.device_id_max_length() then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501', detail = 'The device id is too long';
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
  if v_device.order_token_expires_at < now() + pos_private.device_token_lifetime() - interval '1 day'
     and not current_setting('transaction_read_only')::boolean then
    update public.store_devices d set order_token_expires_at = now() + pos_private.device_token_lifetime()
    where d.id = (select s.id from public.store_devices s
                  where s.id = v_device.id and s.order_token_hash = v_device.order_token_hash and s.revoked_at is null
                  for update skip locked);
  end if;
  return v_device;
end
$$;

-- ------------------------------------------------------------ renewal by id

-- Renews the pairing of a device whose token ran out, on an owner's or
-- manager's PIN. A wrong PIN counts against the device id and the address,
-- not against the member (whom it would lock out of the counter); the counts
-- are locked before the PIN is checked, so tries sent at once are counted
-- one after the other.
create or replace function public.upgrade_legacy_terminal_with_staff_pin(
  p_device_id text, p_device_type text, p_staff_id uuid, p_pin text, p_expected_store_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_device public.store_devices := pos_private.recoverable_device(p_device_id, p_device_type, p_expected_store_id);
  v_staff public.staff;
  v_wait integer;
begin
  if v_device.id is null then
    return jsonb_build_object('success', false, 'error', 'NOT_ELIGIBLE');
  end if;
  insert into pos_private.pairing_failures (key, window_started_at, failures)
  select key, now(), 0 from pos_private.renewal_failure_keys(v_device.store_id, v_device.device_id)
  on conflict (key) do nothing;
  perform 1 from pos_private.pairing_failures f
  join pos_private.renewal_failure_keys(v_device.store_id, v_device.device_id) k on k.key = f.key
  order by f.key
  for update of f;
  select coalesce(max(ceil(extract(epoch from f.window_started_at + pos_private.pairing_failure_window() - now()))), 0)::integer
    into v_wait
  from pos_private.pairing_failures f
  join pos_private.renewal_failure_keys(v_device.store_id, v_device.device_id) k on k.key = f.key
  where f.failures >= k.max_failures and f.window_started_at + pos_private.pairing_failure_window() > now();
  if v_wait > 0 then
    return jsonb_build_object('success', false, 'error', 'RATE_LIMIT', 'retry_after_seconds', v_wait);
  end if;
  select * into v_staff from public.staff
  where id = p_staff_id and store_id = v_device.store_id and role in ('owner', 'manager') and is_active;
  if not found then
    return jsonb_build_object('success', false, 'error', 'OWNER_OR_MANAGER_REQUIRED');
  end if;
  if p_pin is null or p_pin !~ '^[0-9]{4}$' or extensions.crypt(p_pin, v_staff.pin_hash) <> v_staff.pin_hash then
    update pos_private.pairing_failures f set
      failures = case when f.window_started_at + pos_private.pairing_failure_window() <= now() then 1 else f.failures + 1 end,
      window_started_at = case when f.window_started_at + pos_private.pairing_failure_window() <= now()
                               then now() else f.window_started_at end
    from pos_private.renewal_failure_keys(v_device.store_id, v_device.device_id) k
    where f.key = k.key;
    return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
  end if;
  return jsonb_build_object('success', true, 'store_id', v_device.store_id, 'device_type', v_device.device_type,
                            'store_name', (select name from public.stores where id = v_device.store_id))
         || pos_private.issue_device_token(v_device.id);
end
$$;

-- ------------------------------------------------------------ PINs at the counter

-- Wrong PINs of a member on one device: five in a row lock the member on
-- that device for five minutes. The member's own row in `staff` no longer
-- counts them, so one device cannot shut the member out of the others.
create table if not exists pos_private.staff_pin_failures (
  staff_id uuid not null references public.staff (id) on delete cascade,
  device_row_id uuid not null references public.store_devices (id) on delete cascade,
  failures integer not null default 0,
  locked_until timestamptz,
  primary key (staff_id, device_row_id)
);
revoke all on pos_private.staff_pin_failures from public, anon, authenticated;

-- A member's new PIN starts every device's count again, as it did the member's.
create or replace function pos_private.staff_pin_changed() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from pos_private.staff_pin_failures where staff_id = new.id;
  return null;
end
$$;
drop trigger if exists staff_pin_changed on public.staff;
create trigger staff_pin_changed after update of pin_hash on public.staff
  for each row when (new.pin_hash is distinct from old.pin_hash)
  execute function pos_private.staff_pin_changed();

-- Checks a member's PIN on a device and counts failures there: five wrong
-- PINs in a row lock the member on that device for five minutes. Answers
-- null when the PIN is right, else the refusal to return ({success: false,
-- error, locked_until}). The device's count is locked first, so PINs sent at
-- once are counted one after the other.
create or replace function pos_private.check_staff_pin(p_staff_id uuid, p_pin text, p_device_row_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff;
  v_count pos_private.staff_pin_failures;
begin
  select * into v_staff from public.staff where id = p_staff_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
  end if;
  if not v_staff.is_active then
    return jsonb_build_object('success', false, 'error', 'Staff account is inactive');
  end if;
  insert into pos_private.staff_pin_failures (staff_id, device_row_id) values (p_staff_id, p_device_row_id)
  on conflict do nothing;
  select * into v_count from pos_private.staff_pin_failures
  where staff_id = p_staff_id and device_row_id = p_device_row_id for update;
  if v_count.locked_until is not null and v_count.locked_until > now() then
    return jsonb_build_object('success', false, 'error', 'Too many failed PIN attempts', 'locked_until', v_count.locked_until);
  end if;
  if p_pin is not null and p_pin ~ '^[0-9]{4}$' and extensions.crypt(p_pin, v_staff.pin_hash) = v_staff.pin_hash then
    delete from pos_private.staff_pin_failures where staff_id = p_staff_id and device_row_id = p_device_row_id;
    return null;
  end if;
  if v_count.failures + 1 >= 5 then
    update pos_private.staff_pin_failures set failures = 0, locked_until = now() + interval '5 minutes'
    where staff_id = p_staff_id and device_row_id = p_device_row_id returning * into v_count;
    return jsonb_build_object('success', false, 'error', 'Too many failed PIN attempts', 'locked_until', v_count.locked_until);
  end if;
  update pos_private.staff_pin_failures set failures = failures + 1
  where staff_id = p_staff_id and device_row_id = p_device_row_id;
  return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
end
$$;
drop function if exists pos_private.check_staff_pin(uuid, text);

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
  v_refusal := pos_private.check_staff_pin(v_staff.id, p_pin, v_device.id);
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

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
