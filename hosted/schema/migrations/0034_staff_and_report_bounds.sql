-- Smaller holes an insider of one shop could use:
-- - the only active owner could deactivate himself, leaving the store with
--   nobody who may manage its staff; the last active owner stays active;
-- - staff names kept newlines and bidirectional controls, which reorder or
--   break the lines of receipts, reports and lists they are printed on;
-- - a device's system report stored a version text of any length (1 MB was
--   kept); it is bounded like the version report's;
-- - the cap on stamps given by hand counted per login, so a new login gave
--   a new hundred; it now counts per staff member and day (Korea time).

-- Why a staff name cannot be stored, or null: 1 to 40 characters without
-- control characters and without invisible format or direction marks.
create or replace function pos_private.staff_name_refusal(p_name text) returns text
language sql immutable set search_path = '' as $$
  select case
    when char_length(p_name) not between 1 and 40 then 'INVALID_NAME'
    when p_name ~ '[[:cntrl:]\u00AD\u061C\u180E\u200B-\u200F\u2028-\u202E\u2060-\u206F\uFEFF\uFFF9-\uFFFB]' then 'INVALID_NAME'
  end
$$;

-- A new cashier or manager with a four-digit PIN; owners only. A second
-- member of the same name is refused, so a request resent after a lost
-- answer does not add the member twice.
create or replace function public.pos_create_staff(
  p_store_id uuid, p_name text, p_role text, p_avatar text default null, p_initial_pin text default null,
  p_device_order_token text default null, p_operator_token text default null, p_device_id text default null,
  p_actor_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
  v_id uuid;
begin
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_actor_staff_id, array['owner'], 'OWNER_REQUIRED');
  if pos_private.staff_name_refusal(v_name) is not null then
    return jsonb_build_object('success', false, 'error', '이름은 줄바꿈이나 제어 문자 없이 1~40자로 입력하세요.', 'code', 'INVALID_NAME');
  end if;
  if p_role is null or p_role not in ('manager', 'cashier') then
    return jsonb_build_object('success', false, 'error', '역할이 올바르지 않습니다.', 'code', 'INVALID_ROLE');
  end if;
  if p_initial_pin is null or p_initial_pin !~ '^[0-9]{4}$' then
    return jsonb_build_object('success', false, 'error', 'PIN은 숫자 4자리여야 합니다.', 'code', 'INVALID_PIN_FORMAT');
  end if;
  if char_length(coalesce(p_avatar, '')) > 16 or coalesce(p_avatar, '') ~ '[[:cntrl:]]' then
    return jsonb_build_object('success', false, 'error', '아바타가 올바르지 않습니다.', 'code', 'INVALID_AVATAR');
  end if;
  -- One creation at a time per store, so two identical requests cannot both pass the name check.
  perform 1 from public.stores where id = p_store_id for update;
  if exists (select 1 from public.staff where store_id = p_store_id and name = v_name) then
    return jsonb_build_object('success', false, 'error', '같은 이름의 직원이 이미 있습니다.', 'code', 'DUPLICATE_NAME');
  end if;
  insert into public.staff (store_id, name, role, avatar, pin_hash)
  values (p_store_id, v_name, p_role, nullif(btrim(coalesce(p_avatar, '')), ''),
          extensions.crypt(p_initial_pin, extensions.gen_salt('bf')))
  returning id into v_id;
  return jsonb_build_object('success', true, 'staff_id', v_id);
end
$$;

-- Switches a member active or inactive; owners only. An inactive member's
-- operator sessions stop proving anything at once. The store's last active
-- owner cannot be switched off (LAST_ACTIVE_OWNER). Answers null when the
-- store has no such member.
create or replace function public.pos_set_staff_active(
  p_staff_id uuid, p_is_active boolean, p_store_id uuid, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_actor_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff;
begin
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_actor_staff_id, array['owner'], 'OWNER_REQUIRED');
  if p_is_active is null then
    raise exception 'INVALID_VALUE' using errcode = '22023';
  end if;
  -- One switch at a time per store, so two owners cannot switch each other off at once.
  perform 1 from public.stores where id = p_store_id for update;
  if not p_is_active
     and exists (select 1 from public.staff where id = p_staff_id and store_id = p_store_id and role = 'owner' and is_active)
     and not exists (select 1 from public.staff
                     where store_id = p_store_id and role = 'owner' and is_active and id <> p_staff_id) then
    raise exception 'LAST_ACTIVE_OWNER' using errcode = 'P0001',
      detail = 'The store''s last active owner stays active';
  end if;
  update public.staff set is_active = p_is_active where id = p_staff_id and store_id = p_store_id returning * into v_staff;
  if not found then
    return null;
  end if;
  return jsonb_build_object('id', v_staff.id, 'is_active', v_staff.is_active);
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

-- ---------------------------------------------------------------- manual stamps

create index if not exists manual_stamp_requests_staff_idx on pos_private.manual_stamp_requests (staff_id, created_at);

-- Whether p_count more stamps by hand would take the staff member past the
-- day's hundred. The member's row is locked, so two calls at once count each
-- other. `manual_accumulate_stamp` asks it; that procedure is defined with the
-- stamp card's changes, as stamps also move with sales.
create or replace function pos_private.manual_stamps_over_allowance(p_staff_id uuid, p_count integer) returns boolean
language plpgsql security definer set search_path = '' as $$
begin
  perform 1 from public.staff where id = p_staff_id for update;
  return (select coalesce(sum(r.stamp_count), 0) from pos_private.manual_stamp_requests r
          where r.staff_id = p_staff_id
            and r.created_at >= (pos_private.korea_today()::timestamp at time zone 'Asia/Seoul')) + p_count > 100;
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
