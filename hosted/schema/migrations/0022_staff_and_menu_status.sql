-- The administration page's writes: the store's staff (listed to owners and
-- managers, edited by the owner), the stamp history of the store's members,
-- and the store's menu status (sold out, stock, display), option choice status
-- and exposed option choices. Every call proves its device and operator; the
-- acting member is the operator session's, never an id the caller picks.

-- The operator of the session, refused unless the role is one of p_roles.
create or replace function pos_private.require_operator_role(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_roles text[], p_refusal text)
returns public.staff
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
begin
  if not v_staff.role = any (p_roles) then
    raise exception '%', p_refusal using errcode = '42501';
  end if;
  return v_staff;
end
$$;

-- ---------------------------------------------------------------- staff

-- Every member of the store, inactive ones included, for owners and managers.
create or replace function public.get_store_staff_manage_list(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_actor_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_actor_staff_id, array['owner', 'manager'], 'OWNER_OR_MANAGER_REQUIRED');
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', s.id, 'name', s.name, 'role', s.role, 'avatar', s.avatar,
                                        'is_active', s.is_active)
                     order by s.is_active desc, array_position(array['owner', 'manager', 'cashier'], s.role), s.name)
    from public.staff s where s.store_id = p_store_id), '[]'::jsonb);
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
  if char_length(v_name) not between 1 and 40 then
    return jsonb_build_object('success', false, 'error', '이름은 1~40자로 입력하세요.', 'code', 'INVALID_NAME');
  end if;
  if p_role is null or p_role not in ('manager', 'cashier') then
    return jsonb_build_object('success', false, 'error', '역할이 올바르지 않습니다.', 'code', 'INVALID_ROLE');
  end if;
  if p_initial_pin is null or p_initial_pin !~ '^[0-9]{4}$' then
    return jsonb_build_object('success', false, 'error', 'PIN은 숫자 4자리여야 합니다.', 'code', 'INVALID_PIN_FORMAT');
  end if;
  if char_length(coalesce(p_avatar, '')) > 16 then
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

-- A member's new PIN; owners only. Clears the member's failed attempts and
-- lockout. Answers null when the store has no such member.
create or replace function public.set_staff_pin(
  p_staff_id uuid, p_new_pin text, p_store_id uuid, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_actor_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_actor_staff_id, array['owner'], 'OWNER_REQUIRED');
  if p_new_pin is null or p_new_pin !~ '^[0-9]{4}$' then
    return jsonb_build_object('success', false, 'error', 'PIN은 숫자 4자리여야 합니다.', 'code', 'INVALID_PIN_FORMAT');
  end if;
  update public.staff
  set pin_hash = extensions.crypt(p_new_pin, extensions.gen_salt('bf')), failed_pin_attempts = 0, locked_until = null
  where id = p_staff_id and store_id = p_store_id;
  if not found then
    return null;
  end if;
  return jsonb_build_object('success', true, 'staff_id', p_staff_id);
end
$$;

-- Switches a member active or inactive; owners only. An inactive member's
-- operator sessions stop proving anything at once. Answers null when the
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
  update public.staff set is_active = p_is_active where id = p_staff_id and store_id = p_store_id returning * into v_staff;
  if not found then
    return null;
  end if;
  return jsonb_build_object('id', v_staff.id, 'is_active', v_staff.is_active);
end
$$;

-- ---------------------------------------------------------------- stamps

-- Every change of a member's stamps at a store, newest last written.
create table if not exists pos_private.stamp_transactions (
  id uuid primary key default gen_random_uuid(),
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  type text not null,
  count integer not null,
  reason text,
  created_at timestamptz not null default now()
);
create index if not exists stamp_transactions_store_idx on pos_private.stamp_transactions (store_id, created_at desc);

-- The store's stamp history, newest first, for any operator of the store.
create or replace function public.pos_secure_list_stamp_transactions(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_limit integer default 200, p_offset integer default 0)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_limit is null or p_limit not between 1 and 200 or p_offset is null or p_offset not between 0 and 100000 then
    return jsonb_build_object('success', false, 'error', 'INVALID_PAGE');
  end if;
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', t.id, 'created_at', t.created_at, 'user_name', t.user_name,
                                        'user_phone', t.user_phone, 'type', t.type, 'count', t.count, 'reason', t.reason)
                     order by t.created_at desc, t.id)
    from (select x.id, x.created_at, m.name as user_name, m.phone as user_phone, x.type, x.count, x.reason
          from pos_private.stamp_transactions x left join pos_private.members m on m.user_id = x.user_id
          where x.store_id = p_store_id
          order by x.created_at desc, x.id
          limit p_limit offset p_offset) t), '[]'::jsonb);
end
$$;

-- ---------------------------------------------------------------- menu status

-- A menu the store sells: its own or the head office's.
create or replace function pos_private.store_may_use_menu(p_store_id uuid, p_menu_id text) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.menus where id = p_menu_id and (store_id is null or store_id = p_store_id))
$$;

-- One change of a menu's status at the store: {sales_status: "on_sale" |
-- "hidden"}, {is_sold_out: boolean} or {stock_quantity: whole number | null}.
create or replace function public.terminal_update_store_menu_status(
  p_store_id uuid, p_menu_id text, p_patch jsonb, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null,
  p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_key text;
  v_value jsonb;
  v_row public.store_menu_status;
begin
  if coalesce(p_device_type, 'pos') <> 'pos' then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501';
  end if;
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_staff_id, array['owner', 'manager'], 'OWNER_OR_MANAGER_REQUIRED');
  if jsonb_typeof(p_patch) is distinct from 'object' or (select count(*) from jsonb_object_keys(p_patch)) <> 1 then
    return jsonb_build_object('success', false, 'error', 'INVALID_PATCH');
  end if;
  select key, value into v_key, v_value from jsonb_each(p_patch);
  if not (v_key = 'sales_status' and v_value in ('"on_sale"'::jsonb, '"hidden"'::jsonb)
          or v_key = 'is_sold_out' and jsonb_typeof(v_value) = 'boolean'
          or v_key = 'stock_quantity' and (jsonb_typeof(v_value) = 'null'
               or jsonb_typeof(v_value) = 'number' and v_value::text ~ '^[0-9]{1,6}$')) then
    return jsonb_build_object('success', false, 'error', 'INVALID_PATCH');
  end if;
  if not pos_private.store_may_use_menu(p_store_id, p_menu_id) then
    return jsonb_build_object('success', false, 'error', 'MENU_NOT_FOUND');
  end if;
  insert into public.store_menu_status (store_id, menu_id) values (p_store_id, p_menu_id) on conflict do nothing;
  update public.store_menu_status
  set sales_status = case when v_key = 'sales_status' then v_value #>> '{}' else sales_status end,
      is_sold_out = case when v_key = 'is_sold_out' then (v_value #>> '{}')::boolean else is_sold_out end,
      stock_quantity = case when v_key = 'stock_quantity' then (v_value #>> '{}')::integer else stock_quantity end,
      updated_at = now()
  where store_id = p_store_id and menu_id = p_menu_id
  returning * into v_row;
  return jsonb_build_object('success', true, 'menu_id', v_row.menu_id, 'is_sold_out', v_row.is_sold_out,
                            'stock_quantity', v_row.stock_quantity, 'sales_status', v_row.sales_status);
end
$$;

-- A choice of a master option group sold out (or back) at the store, for
-- every menu; keyed by the group's name and the choice id.
create or replace function public.terminal_upsert_store_option_choice_status(
  p_store_id uuid, p_option_group_id text, p_group_key text, p_choice_id text, p_is_sold_out boolean,
  p_stock_quantity integer default null, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  if coalesce(p_device_type, 'pos') <> 'pos' then
    raise exception 'VALID_PAIRED_DEVICE_REQUIRED' using errcode = '42501';
  end if;
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_staff_id, array['owner', 'manager'], 'OWNER_OR_MANAGER_REQUIRED');
  if p_is_sold_out is null or (p_stock_quantity is not null and p_stock_quantity not between 0 and 999999) then
    return jsonb_build_object('success', false, 'error', 'INVALID_VALUE');
  end if;
  if not exists (select 1 from public.option_groups g, jsonb_array_elements(g.choices) c
                 where g.id = p_option_group_id and g.name = p_group_key and c ->> 'id' = p_choice_id) then
    return jsonb_build_object('success', false, 'error', 'OPTION_CHOICE_NOT_FOUND');
  end if;
  insert into public.store_option_choice_status (store_id, option_group_id, group_key, choice_id, is_sold_out, stock_quantity)
  values (p_store_id, p_option_group_id, p_group_key, p_choice_id, p_is_sold_out, p_stock_quantity)
  on conflict (store_id, group_key, choice_id) do update
    set option_group_id = excluded.option_group_id, is_sold_out = excluded.is_sold_out,
        stock_quantity = excluded.stock_quantity, updated_at = now();
  return jsonb_build_object('success', true, 'group_key', p_group_key, 'choice_id', p_choice_id,
                            'is_sold_out', p_is_sold_out, 'stock_quantity', p_stock_quantity);
end
$$;

-- The option choices a registered menu offers at the store: null (all of its
-- groups' choices) or {group id: [choice id, ...]}. Like every other status
-- write it needs the device and operator proofs.
create or replace function public.pos_set_menu_exposed_choices(
  p_store_id uuid, p_menu_id text, p_exposed jsonb, p_device_order_token text default null,
  p_operator_token text default null, p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.require_operator_role(p_store_id, p_device_order_token, p_operator_token, p_device_id,
                                            p_staff_id, array['owner', 'manager'], 'OWNER_OR_MANAGER_REQUIRED');
  if p_exposed is not null and jsonb_typeof(p_exposed) = 'null' then
    p_exposed := null;
  end if;
  if p_exposed is not null and (
       jsonb_typeof(p_exposed) <> 'object'
       or (select count(*) from jsonb_object_keys(p_exposed)) > 50
       or exists (select 1 from jsonb_each(p_exposed) e
                  where jsonb_typeof(e.value) <> 'array' or jsonb_array_length(e.value) > 100 or char_length(e.key) > 100
                     or exists (select 1 from jsonb_array_elements(e.value) c
                                where jsonb_typeof(c) <> 'string' or char_length(c #>> '{}') > 100))) then
    return jsonb_build_object('success', false, 'error', 'INVALID_EXPOSED_CHOICES');
  end if;
  update public.store_menu_prices set exposed_choices = p_exposed where store_id = p_store_id and menu_id = p_menu_id;
  if not found then
    return jsonb_build_object('success', false, 'error', 'MENU_NOT_REGISTERED');
  end if;
  return jsonb_build_object('success', true, 'menu_id', p_menu_id, 'exposed_choices', p_exposed);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
