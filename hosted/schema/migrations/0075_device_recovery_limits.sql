-- Pairing again by device id alone, and what the pairing limits count.
-- The device id is on every call, so whoever used a POS knows it: it renews
-- only a pairing whose token has run out (never takes a live device from its
-- counter), names no staff member to a session that is not paired, and its
-- wrong PINs are counted per device id and per address instead of locking the
-- member at the counter. A revoked device's id is retired from this road.
-- Device ids are bounded, and the client address is the one the last proxy
-- saw, not what the client wrote into X-Forwarded-For.

-- ------------------------------------------------------------ client address

-- The client address of the request: the last entry of X-Forwarded-For, the
-- one the service's own gateway appended (the entries before it are the
-- client's to write); null when there is none.
create or replace function pos_private.request_client_address() returns text
language sql stable set search_path = '' as $$
  select nullif(btrim(regexp_replace(
    coalesce(coalesce(nullif(current_setting('request.headers', true), ''), '{}')::json ->> 'x-forwarded-for', ''),
    '^.*,', '')), '')
$$;

-- ------------------------------------------------------------ device ids

-- The longest device id a device may bind (the interface's ids are UUIDs).
create or replace function pos_private.device_id_max_length() returns integer
language sql immutable as $$ select 128 $$;

alter table public.store_devices drop constraint if exists store_devices_device_id_length;
alter table public.store_devices add constraint store_devices_device_id_length
  check (char_length(device_id) <= 128) not valid;

-- As before, and a device id longer than any device's is refused before it is bound.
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
  return v_device;
end
$$;

-- ------------------------------------------------------------ retired ids

-- Device ids of revoked devices: never renewed by id again in that store
-- (the device pairs again with a pairing code).
create table if not exists pos_private.retired_device_ids (
  store_id uuid not null references public.stores (id) on delete cascade,
  device_id text not null,
  retired_at timestamptz not null default now(),
  primary key (store_id, device_id)
);
revoke all on pos_private.retired_device_ids from public, anon, authenticated;

create or replace function pos_private.retire_revoked_device_id() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.revoked_at is not null and new.device_id is not null then
    insert into pos_private.retired_device_ids (store_id, device_id) values (new.store_id, new.device_id)
    on conflict do nothing;
  end if;
  return null;
end
$$;
drop trigger if exists store_devices_retire_revoked_id on public.store_devices;
create trigger store_devices_retire_revoked_id
  after insert or update of revoked_at, device_id on public.store_devices
  for each row execute function pos_private.retire_revoked_device_id();
insert into pos_private.retired_device_ids (store_id, device_id)
select store_id, device_id from public.store_devices where revoked_at is not null and device_id is not null
on conflict do nothing;

-- ------------------------------------------------------------ renewal by id

-- The device a device id may renew: the id's latest pairing, when its token
-- has run out, it was not revoked and the id is not retired. A live pairing
-- (the counter using it now) is never renewed by id.
create or replace function pos_private.recoverable_device(p_device_id text, p_device_type text, p_expected_store_id uuid)
returns public.store_devices
language sql stable security definer set search_path = '' as $$
  select d.* from (
    select * from public.store_devices
    where device_id = btrim(p_device_id) and device_type = coalesce(p_device_type, 'pos')
      and char_length(btrim(p_device_id)) between 1 and pos_private.device_id_max_length()
      and (p_expected_store_id is null or store_id = p_expected_store_id)
    order by paired_at desc
    limit 1) d
  where d.revoked_at is null and d.order_token_expires_at <= now()
    and not exists (select 1 from pos_private.retired_device_ids r where r.store_id = d.store_id and r.device_id = d.device_id)
$$;

-- Whether this device's pairing may be renewed, and which owners and managers
-- may renew it with their PIN. The caller is not paired (its pairing ran out),
-- so the members are named by their role only.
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
    'staff', coalesce((select jsonb_agg(jsonb_build_object('id', m.id, 'role', m.role, 'name', m.label)
                                        order by array_position(array['owner', 'manager'], m.role), m.id)
                       from (select s.id, s.role,
                                    case when s.role = 'owner' then '점주' else '매니저' end
                                    || case when count(*) over (partition by s.role) > 1
                                            then ' ' || row_number() over (partition by s.role order by s.id) else '' end as label
                             from public.staff s
                             where s.store_id = v_store.id and s.is_active and s.role in ('owner', 'manager')) m), '[]'::jsonb));
end
$$;

-- Wrong PINs of renewals by id: five a device id, twenty an address, in ten minutes.
create or replace function pos_private.renewal_failure_keys(p_store_id uuid, p_device_id text)
returns table (key text, max_failures integer)
language sql stable set search_path = '' as $$
  select 'renewal-device:' || p_store_id || ':' || btrim(p_device_id), 5
  union all
  select 'renewal-address:' || a, 20 from (select pos_private.request_client_address() as a) c where a is not null
$$;

-- Renews the pairing of a device whose token ran out, on an owner's or
-- manager's PIN. A wrong PIN counts against the device id and the address,
-- not against the member (whom it would lock out of the counter).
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
  if v_staff.locked_until is not null and v_staff.locked_until > now() then
    return jsonb_build_object('success', false, 'error', 'Too many failed PIN attempts', 'locked_until', v_staff.locked_until);
  end if;
  if p_pin is null or p_pin !~ '^[0-9]{4}$' or extensions.crypt(p_pin, v_staff.pin_hash) <> v_staff.pin_hash then
    insert into pos_private.pairing_failures as f (key, window_started_at, failures)
    select key, now(), 1 from pos_private.renewal_failure_keys(v_device.store_id, v_device.device_id)
    on conflict (key) do update set
      failures = case when f.window_started_at + pos_private.pairing_failure_window() <= now() then 1 else f.failures + 1 end,
      window_started_at = case when f.window_started_at + pos_private.pairing_failure_window() <= now()
                               then now() else f.window_started_at end;
    return jsonb_build_object('success', false, 'error', 'INVALID_PIN');
  end if;
  return jsonb_build_object('success', true, 'store_id', v_device.store_id, 'device_type', v_device.device_type,
                            'store_name', (select name from public.stores where id = v_device.store_id))
         || pos_private.issue_device_token(v_device.id);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
