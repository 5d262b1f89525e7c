-- What the counter's order screen reads and saves of the menu: the store's
-- size profile and category orders, a menu version that moves with every
-- change of the menu or of the store's prices and statuses, the takeout
-- prices' changes, and the saving of the category orders.

alter table public.stores add column if not exists size_profile text not null default 'franchise_ml';
alter table public.stores add column if not exists pos_category_order jsonb not null default '[]';
alter table public.stores add column if not exists kiosk_category_order jsonb not null default '[]';

-- Takeout prices change on screen like the other store prices.
alter table public.store_menu_takeout_prices replica identity full;
select pos_private.publish_changes('public.store_menu_takeout_prices');

-- ------------------------------------------------------------ menu version

-- One counter for the head office's menu ("" as scope) and one per store;
-- the version of a store's menu is both together.
create table if not exists pos_private.menu_versions (
  scope text primary key,
  version bigint not null default 0,
  changed_at timestamptz not null default now()
);
revoke all on pos_private.menu_versions from public, anon, authenticated;

create or replace function pos_private.bump_menu_version(p_scope text) returns void
language sql security definer set search_path = '' as $$
  insert into pos_private.menu_versions (scope, version) values (p_scope, 1)
  on conflict (scope) do update set version = pos_private.menu_versions.version + 1, changed_at = now()
$$;

-- Statement trigger of the head office's tables.
create or replace function pos_private.head_office_menu_changed() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pos_private.bump_menu_version('');
  return null;
end
$$;

-- Row trigger of the stores' own tables: the store of the old and the new row.
create or replace function pos_private.store_menu_changed() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op in ('UPDATE', 'DELETE') then
    perform pos_private.bump_menu_version(old.store_id::text);
  end if;
  if tg_op in ('INSERT', 'UPDATE') and (tg_op = 'INSERT' or new.store_id is distinct from old.store_id) then
    perform pos_private.bump_menu_version(new.store_id::text);
  end if;
  return null;
end
$$;

do $$
declare
  t text;
begin
  foreach t in array array['menus', 'menu_categories', 'menu_category_mappings', 'option_groups'] loop
    execute format('drop trigger if exists menu_version_bump on public.%I', t);
    execute format('create trigger menu_version_bump after insert or update or delete or truncate on public.%I '
                   'for each statement execute function pos_private.head_office_menu_changed()', t);
  end loop;
  foreach t in array array['store_menu_status', 'store_menu_prices', 'store_option_choice_prices',
                           'store_option_choice_status', 'store_menu_category_orders', 'store_menu_takeout_prices'] loop
    execute format('drop trigger if exists menu_version_bump on public.%I', t);
    execute format('create trigger menu_version_bump after insert or update or delete on public.%I '
                   'for each row execute function pos_private.store_menu_changed()', t);
  end loop;
end
$$;

-- The version of the store's menu as a text; only a session paired with the
-- store asks for it.
create or replace function public.get_store_menu_version(p_store_id uuid)
returns text
language plpgsql stable security definer set search_path = '' as $$
begin
  if p_store_id is null or p_store_id is distinct from pos_private.session_store() then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501';
  end if;
  return coalesce((select version from pos_private.menu_versions where scope = ''), 0)::text || '.'
      || coalesce((select version from pos_private.menu_versions where scope = p_store_id::text), 0)::text;
end
$$;

-- ------------------------------------------------------------ category orders

-- The order as it is stored: a list of distinct category ids that exist, at
-- most 200. Null when `p_order` is anything else.
create or replace function pos_private.checked_category_order(p_order jsonb) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_ids text[];
begin
  if jsonb_typeof(p_order) is distinct from 'array' or jsonb_array_length(p_order) > 200 then
    return null;
  end if;
  if exists (select 1 from jsonb_array_elements(p_order) e where jsonb_typeof(e) <> 'string') then
    return null;
  end if;
  select array_agg(value order by ordinality) into v_ids from jsonb_array_elements_text(p_order) with ordinality;
  if v_ids is null then
    return '[]'::jsonb;
  end if;
  if cardinality(v_ids) <> (select count(distinct wanted) from unnest(v_ids) wanted)
     or exists (select 1 from unnest(v_ids) wanted where not exists (select 1 from public.menu_categories c where c.id = wanted)) then
    return null;
  end if;
  return to_jsonb(v_ids);
end
$$;

create or replace function pos_private.set_category_order(
  p_channel text, p_store_id uuid, p_order jsonb, p_device_order_token text, p_operator_token text,
  p_device_id text, p_staff_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_order := pos_private.checked_category_order(p_order);
  if v_order is null then
    return jsonb_build_object('success', false, 'error', 'INVALID_CATEGORY_ORDER');
  end if;
  if p_channel = 'kiosk' then
    update public.stores set kiosk_category_order = v_order, updated_at = now() where id = p_store_id;
  else
    update public.stores set pos_category_order = v_order, updated_at = now() where id = p_store_id;
  end if;
  return jsonb_build_object('success', true, 'order', v_order);
end
$$;

-- The category order of the POS and of the kiosks, saved by a logged-in
-- member on a paired POS.
create or replace function public.pos_set_category_order(
  p_store_id uuid, p_order jsonb, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language sql security definer set search_path = '' as $$
  select pos_private.set_category_order('pos', p_store_id, p_order, p_device_order_token, p_operator_token,
                                        p_device_id, p_staff_id)
$$;

create or replace function public.pos_set_kiosk_category_order(
  p_store_id uuid, p_order jsonb, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language sql security definer set search_path = '' as $$
  select pos_private.set_category_order('kiosk', p_store_id, p_order, p_device_order_token, p_operator_token,
                                        p_device_id, p_staff_id)
$$;

revoke all on function pos_private.bump_menu_version(text), pos_private.head_office_menu_changed(),
  pos_private.store_menu_changed(), pos_private.checked_category_order(jsonb),
  pos_private.set_category_order(text, uuid, jsonb, text, text, text, uuid) from public, anon, authenticated;
revoke execute on function public.get_store_menu_version(uuid) from public, anon;
revoke execute on function public.pos_set_category_order(uuid, jsonb, text, text, text, uuid) from public, anon;
revoke execute on function public.pos_set_kiosk_category_order(uuid, jsonb, text, text, text, uuid) from public, anon;
grant execute on function public.get_store_menu_version(uuid) to authenticated, service_role;
grant execute on function public.pos_set_category_order(uuid, jsonb, text, text, text, uuid) to authenticated, service_role;
grant execute on function public.pos_set_kiosk_category_order(uuid, jsonb, text, text, text, uuid) to authenticated, service_role;
