-- Discounts at the counter: printed, barcode and member coupons, stamp reward
-- coupons, the voucher product map, wallet groups with their daily allowance
-- and B2B groups. Every check here only previews; a coupon is used by the
-- order that carries it (trigger on orders), a wallet allowance and a B2B
-- discount by their apply procedures with the preview's authorization
-- token, each exactly once and with its ledger row.

-- ---------------------------------------------------------------- members

-- Members of the membership programme. Names and phones are read only
-- through the procedures below, with the operator's proofs.
create table if not exists pos_private.members (
  user_id uuid primary key,
  name text,
  phone text not null unique check (phone ~ '^[0-9]{10,11}$')
);

create table if not exists pos_private.member_stamps (
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  stamp_count integer not null default 0 check (stamp_count >= 0),
  stamp_target integer not null default 10 check (stamp_target > 0),
  primary key (store_id, user_id)
);

-- ---------------------------------------------------------------- coupons

-- An offer (printed coupons), a barcode campaign, or the kind of coupon
-- members hold; stamp rewards are member coupons of one store.
create table if not exists pos_private.coupon_offers (
  id uuid primary key default gen_random_uuid(),
  kind text not null check (kind in ('printed', 'barcode', 'user')),
  title text not null,
  description text not null default '',
  discount_type text not null check (discount_type in ('fixed', 'percent', 'free_item')),
  discount_value integer not null check (discount_value >= 0),
  max_discount integer check (max_discount > 0),
  min_order_amount integer not null default 0 check (min_order_amount >= 0),
  eligible_menu_ids text[],        -- null: every menu
  store_ids uuid[],                -- null: every store
  is_stamp_reward boolean not null default false,
  is_active boolean not null default true,
  starts_at timestamptz,
  ends_at timestamptz
);

create table if not exists pos_private.coupon_codes (
  id uuid primary key default gen_random_uuid(),
  code text not null unique check (code ~ '^[A-Z0-9]{4,64}$'),
  offer_id uuid not null references pos_private.coupon_offers (id),
  user_id uuid references pos_private.members (user_id),
  status text not null default 'issued' check (status in ('issued', 'redeemed', 'revoked')),
  expires_at timestamptz,
  redeemed_order_id uuid references public.orders (id),
  redeemed_at timestamptz
);

-- Every use of a coupon, written with the change of its status; an order
-- whose coupon could no longer be used (spent meanwhile elsewhere) keeps a
-- 'refused' row for head office instead of being lost.
create table if not exists pos_private.coupon_redemptions (
  code_id uuid not null references pos_private.coupon_codes (id),
  order_id uuid not null references public.orders (id),
  store_id uuid not null references public.stores (id),
  outcome text not null check (outcome in ('redeemed', 'refused')),
  created_at timestamptz not null default now(),
  primary key (code_id, order_id)
);

-- Voucher product codes of the gift service mapped to menus (head office data).
create table if not exists public.inumber_products (
  product_code text primary key,
  menu_id text not null references public.menus (id)
);
select pos_private.allow_session_reads('public.inumber_products');

-- Menus that earn stamps and take stamp reward coupons, per store.
create table if not exists pos_private.stamp_checkout_policies (
  store_id uuid primary key references public.stores (id) on delete cascade,
  eligible_menu_ids text[] not null default '{}'
);

-- ---------------------------------------------------------------- groups

create table if not exists public.discount_groups (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  discount_type text not null check (discount_type in ('daily_wallet', 'percent', 'amount')),
  discount_value integer not null check (discount_value >= 0),
  daily_limit integer check (daily_limit > 0),
  auth_method text not null default 'number',
  icon_emoji text,
  icon_image_url text,
  description text,
  eligible_menu_ids text[],
  store_scope uuid[],              -- null: every store
  is_active boolean not null default true,
  start_date date,
  end_date date,
  display_order integer not null default 0
);
-- A session reads the groups its store may use.
alter table public.discount_groups enable row level security;
grant select on public.discount_groups to authenticated, service_role;
drop policy if exists discount_groups_read on public.discount_groups;
create policy discount_groups_read on public.discount_groups for select to authenticated
  using (store_scope is null or (select pos_private.session_store()) = any (store_scope));

create table if not exists pos_private.wallet_members (
  group_id uuid not null references public.discount_groups (id),
  user_id uuid not null references pos_private.members (user_id),
  primary key (group_id, user_id)
);

create table if not exists pos_private.b2b_codes (
  group_id uuid not null references public.discount_groups (id),
  code text not null check (code ~ '^[A-Z0-9]{1,64}$'),
  is_active boolean not null default true,
  primary key (group_id, code)
);

-- A member's allowance of one day (Korea time) and every change of it.
create table if not exists pos_private.wallet_days (
  group_id uuid not null references public.discount_groups (id),
  user_id uuid not null references pos_private.members (user_id),
  business_date date not null,
  granted integer not null check (granted >= 0),
  remaining integer not null check (remaining >= 0),
  primary key (group_id, user_id, business_date)
);
create table if not exists pos_private.wallet_ledger (
  id bigint generated always as identity primary key,
  group_id uuid not null,
  user_id uuid not null,
  business_date date not null,
  kind text not null check (kind in ('grant', 'redeem')),
  amount integer not null check (amount > 0),
  remaining_after integer not null check (remaining_after >= 0),
  store_id uuid references public.stores (id),
  order_id uuid references public.orders (id),
  created_at timestamptz not null default now()
);

-- What a preview authorized; the apply procedure spends it once.
create table if not exists pos_private.discount_authorizations (
  token text primary key,
  kind text not null check (kind in ('wallet', 'b2b')),
  store_id uuid not null references public.stores (id),
  group_id uuid not null references public.discount_groups (id),
  code text,
  amount integer not null check (amount >= 0),
  contributions jsonb,
  expires_at timestamptz not null,
  used_order_id uuid references public.orders (id),
  used_at timestamptz
);

create table if not exists pos_private.b2b_redemptions (
  group_id uuid not null references public.discount_groups (id),
  code text not null,
  store_id uuid not null references public.stores (id),
  order_id uuid not null references public.orders (id),
  amount integer not null check (amount > 0),
  business_date date not null,
  created_at timestamptz not null default now(),
  primary key (group_id, order_id)
);

-- ---------------------------------------------------------------- helpers

create or replace function pos_private.korea_today() returns date
language sql stable set search_path = '' as $$ select (now() at time zone 'Asia/Seoul')::date $$;

-- The store of the caller's paired session must be the one it names.
create or replace function pos_private.require_session_store(p_store_id uuid) returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if p_store_id is null or pos_private.session_store() is distinct from p_store_id then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501',
      detail = 'The session is not paired with this store';
  end if;
end
$$;

-- Codes typed or scanned: letters and digits only, upper case.
create or replace function pos_private.normal_code(p_code text) returns text
language sql immutable set search_path = '' as $$
  select upper(regexp_replace(left(coalesce(p_code, ''), 256), '[^A-Za-z0-9]', '', 'g'))
$$;

create or replace function pos_private.phone_digits(p_phone text) returns text
language sql immutable set search_path = '' as $$
  select regexp_replace(left(coalesce(p_phone, ''), 64), '[^0-9]', '', 'g')
$$;

-- Cart lines sent for a preview ({menu_id, quantity, total_price}), or null
-- when they are not a list of at most 200 such lines.
create or replace function pos_private.preview_lines(p_items jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_item jsonb;
begin
  if jsonb_typeof(p_items) is distinct from 'array' or jsonb_array_length(p_items) > 200 then
    return null;
  end if;
  for v_item in select value from jsonb_array_elements(p_items) loop
    if jsonb_typeof(v_item) <> 'object'
       or jsonb_typeof(v_item -> 'quantity') <> 'number' or (v_item ->> 'quantity') !~ '^[0-9]{1,3}$'
       or (v_item ->> 'quantity')::integer < 1
       or jsonb_typeof(v_item -> 'total_price') <> 'number' or (v_item ->> 'total_price') !~ '^[0-9]{1,9}$' then
      return null;
    end if;
  end loop;
  return p_items;
end
$$;

-- Indexes of the lines whose menu is in the list (every line for null).
create or replace function pos_private.eligible_indices(p_items jsonb, p_menu_ids text[]) returns integer[]
language sql immutable set search_path = '' as $$
  select coalesce(array_agg((ord - 1)::integer order by ord), '{}')
  from jsonb_array_elements(p_items) with ordinality as e(item, ord)
  where p_menu_ids is null or (item ->> 'menu_id') = any (p_menu_ids)
$$;

create or replace function pos_private.lines_amount(p_items jsonb, p_indices integer[]) returns bigint
language sql immutable set search_path = '' as $$
  select coalesce(sum((p_items -> i ->> 'total_price')::bigint), 0) from unnest(p_indices) as i
$$;

-- The discount of a coupon or group over the eligible lines: a fixed amount,
-- a percentage (capped) or the cheapest eligible unit; never above the
-- eligible amount.
create or replace function pos_private.line_discount(
  p_items jsonb, p_indices integer[], p_type text, p_value integer, p_max integer default null)
returns integer
language plpgsql immutable set search_path = '' as $$
declare
  v_base bigint := pos_private.lines_amount(p_items, p_indices);
  v_discount bigint;
begin
  v_discount := case p_type
    when 'percent' then round(v_base * least(greatest(p_value, 0), 100) / 100.0)
    when 'free_item' then (select min(floor((p_items -> i ->> 'total_price')::numeric / (p_items -> i ->> 'quantity')::integer))
                           from unnest(p_indices) as i)
    else greatest(p_value, 0) end;
  if p_max is not null then v_discount := least(v_discount, p_max); end if;
  return least(coalesce(v_discount, 0), v_base)::integer;
end
$$;

-- ---------------------------------------------------------------- coupon previews

create or replace function pos_private.coupon_refusal(p_kind text, p_reason text) returns text
language sql immutable set search_path = '' as $$
  select case p_kind
    when 'printed' then case p_reason when 'not_found' then 'CODE_NOT_FOUND' when 'redeemed' then 'CODE_REDEEMED'
      when 'revoked' then 'CODE_REVOKED' when 'expired' then 'CODE_EXPIRED' when 'inactive' then 'OFFER_INACTIVE'
      when 'not_started' then 'OFFER_NOT_STARTED' when 'ended' then 'OFFER_EXPIRED' end
    when 'barcode' then case p_reason when 'not_found' then 'BARCODE_NOT_FOUND' when 'redeemed' then 'BARCODE_REDEEMED'
      when 'revoked' then 'BARCODE_REVOKED' when 'expired' then 'BARCODE_EXPIRED' when 'inactive' then 'BATCH_INACTIVE'
      when 'not_started' then 'BATCH_NOT_STARTED' when 'ended' then 'BATCH_EXPIRED' end
    else case
      when p_reason in ('not_found', 'inactive', 'not_started') then 'USER_COUPON_NOT_FOUND'
      when p_reason = 'redeemed' then 'USER_COUPON_REDEEMED' when p_reason = 'revoked' then 'USER_COUPON_REVOKED'
      when p_reason in ('expired', 'ended') then 'USER_COUPON_EXPIRED' when p_reason = 'ambiguous' then 'USER_COUPON_AMBIGUOUS' end
  end
$$;

-- Why a code cannot be used in the store now, or null when it can.
create or replace function pos_private.coupon_state(
  p_code pos_private.coupon_codes, p_offer pos_private.coupon_offers, p_store_id uuid)
returns text
language sql stable set search_path = '' as $$
  select case
    when p_code.status = 'redeemed' then 'redeemed'
    when p_code.status = 'revoked' then 'revoked'
    when p_code.expires_at is not null and p_code.expires_at <= now() then 'expired'
    when not p_offer.is_active then 'inactive'
    when p_offer.starts_at is not null and p_offer.starts_at > now() then 'not_started'
    when p_offer.ends_at is not null and p_offer.ends_at <= now() then 'ended'
    when p_offer.store_ids is not null and not (p_store_id = any (p_offer.store_ids)) then 'store'
  end
$$;

-- One preview procedure for the three kinds of code.
create or replace function pos_private.preview_coupon(
  p_kind text, p_code text, p_store_id uuid, p_items jsonb)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_code text := pos_private.normal_code(p_code);
  v_items jsonb := pos_private.preview_lines(p_items);
  v_row pos_private.coupon_codes;
  v_offer pos_private.coupon_offers;
  v_matches integer;
  v_state text;
  v_indices integer[];
  v_discount integer;
begin
  perform pos_private.require_session_store(p_store_id);
  if v_items is null then
    return jsonb_build_object('ok', false, 'error', 'INVALID_ITEMS');
  end if;
  if char_length(v_code) between 4 and 64 then
    select c.* into v_row from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
    where c.code = v_code and o.kind = p_kind;
    -- A member may read out the first part of a long code.
    if not found and p_kind = 'user' and char_length(v_code) between 8 and 31 then
      select count(*) into v_matches from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
      where o.kind = 'user' and c.code like v_code || '%';
      if v_matches > 1 then
        return jsonb_build_object('ok', false, 'error', pos_private.coupon_refusal(p_kind, 'ambiguous'));
      end if;
      select c.* into v_row from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
      where o.kind = 'user' and c.code like v_code || '%';
    end if;
  end if;
  if v_row.id is null then
    return jsonb_build_object('ok', false, 'error', pos_private.coupon_refusal(p_kind, 'not_found'));
  end if;
  select * into v_offer from pos_private.coupon_offers where id = v_row.offer_id;
  v_state := pos_private.coupon_state(v_row, v_offer, p_store_id);
  if v_state = 'store' then
    return jsonb_build_object('ok', false, 'error', 'STORE_NOT_ELIGIBLE');
  elsif v_state is not null then
    return jsonb_build_object('ok', false, 'error', pos_private.coupon_refusal(p_kind, v_state));
  end if;
  v_indices := pos_private.eligible_indices(v_items, v_offer.eligible_menu_ids);
  if cardinality(v_indices) = 0 then
    return jsonb_build_object('ok', false, 'error', 'NO_ELIGIBLE_ITEMS');
  end if;
  if pos_private.lines_amount(v_items, v_indices) < v_offer.min_order_amount then
    return jsonb_build_object('ok', false, 'error', 'MIN_ORDER_AMOUNT_NOT_MET');
  end if;
  v_discount := pos_private.line_discount(v_items, v_indices, v_offer.discount_type, v_offer.discount_value,
                                          v_offer.max_discount);
  return jsonb_build_object('ok', true, 'discount_amount', v_discount, 'eligible_line_indices', to_jsonb(v_indices))
    || case p_kind
         when 'printed' then jsonb_build_object('offer_title', v_offer.title)
         when 'barcode' then jsonb_build_object('batch_name', v_offer.title)
         else jsonb_build_object('batch_name', v_offer.title, 'coupon_name', v_offer.title) end;
end
$$;

create or replace function public.preview_printed_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer)
returns jsonb language sql stable security definer set search_path = '' as $$
  select pos_private.preview_coupon('printed', p_code, p_store_id, p_items)
$$;
create or replace function public.preview_barcode_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer)
returns jsonb language sql stable security definer set search_path = '' as $$
  select pos_private.preview_coupon('barcode', p_code, p_store_id, p_items)
$$;
create or replace function public.preview_user_coupon(p_code text, p_store_id uuid, p_items jsonb, p_subtotal integer)
returns jsonb language sql stable security definer set search_path = '' as $$
  select pos_private.preview_coupon('user', p_code, p_store_id, p_items)
$$;

-- ---------------------------------------------------------------- coupons used by orders

-- Uses the coupon codes and stamp reward coupons an order carries, once:
-- the order row is written once per client order id, so a replay uses
-- nothing more. A coupon spent meanwhile leaves a 'refused' row; the order
-- itself (already paid) is never refused for it.
create or replace function pos_private.redeem_order_coupons() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_code record;
  v_used integer;
begin
  for v_code in
    select c.id, c.offer_id from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
    where (o.kind = 'printed' and c.code = pos_private.normal_code(new.printed_code))
       or (o.kind = 'barcode' and c.code = pos_private.normal_code(new.barcode_code))
       or (o.kind = 'user' and c.code = pos_private.normal_code(new.user_coupon_code))
       or (o.is_stamp_reward and c.id::text in (select jsonb_array_elements_text(
             case when jsonb_typeof(new.stamp_coupon_ids) = 'array' then new.stamp_coupon_ids else '[]'::jsonb end)))
    order by c.id
  loop
    update pos_private.coupon_codes c set status = 'redeemed', redeemed_order_id = new.id, redeemed_at = now()
    from pos_private.coupon_offers o
    where c.id = v_code.id and o.id = c.offer_id
      and pos_private.coupon_state(c, o, new.store_id) is null;
    get diagnostics v_used = row_count;
    insert into pos_private.coupon_redemptions (code_id, order_id, store_id, outcome)
    values (v_code.id, new.id, new.store_id, case when v_used = 1 then 'redeemed' else 'refused' end)
    on conflict do nothing;
  end loop;
  return null;
end
$$;

drop trigger if exists orders_redeem_coupons on public.orders;
create trigger orders_redeem_coupons after insert on public.orders
  for each row when (new.printed_code is not null or new.barcode_code is not null or new.user_coupon_code is not null
                     or new.stamp_coupon_ids is distinct from '[]'::jsonb)
  execute function pos_private.redeem_order_coupons();

-- ---------------------------------------------------------------- stamp reward coupons

create or replace function public.terminal_get_stamp_checkout_policy()
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_store uuid := pos_private.session_store();
begin
  if v_store is null then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501', detail = 'The session is not paired with a store';
  end if;
  return jsonb_build_object('eligible_menu_ids', coalesce(
    (select to_jsonb(eligible_menu_ids) from pos_private.stamp_checkout_policies where store_id = v_store), '[]'::jsonb));
end
$$;

create or replace function pos_private.stamp_coupon_list(p_store_id uuid, p_user_id uuid) returns jsonb
language sql stable security definer set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object(
           'user_coupon_id', c.id, 'coupon_name', o.title, 'coupon_description', o.description,
           'discount_type', o.discount_type, 'discount_value', o.discount_value, 'expires_at', c.expires_at)
           order by c.expires_at nulls last, c.code), '[]'::jsonb)
  from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
  where c.user_id = p_user_id and o.is_stamp_reward and pos_private.coupon_state(c, o, p_store_id) is null
$$;

-- A member's stamps and usable stamp reward coupons, by full phone number or
-- its last four digits.
create or replace function public.pos_secure_list_stamp_reward_coupons(
  p_phone text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_digits text := pos_private.phone_digits(p_phone);
  v_member pos_private.members;
  v_count integer;
  v_stamps pos_private.member_stamps;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if char_length(v_digits) not in (4, 10, 11) then
    return jsonb_build_object('found', false, 'error', 'INVALID_PHONE');
  end if;
  if char_length(v_digits) = 4 then
    select count(*) into v_count from pos_private.members where right(phone, 4) = v_digits;
    if v_count > 1 then
      return jsonb_build_object('found', false, 'error', 'MULTIPLE_MEMBERS', 'members',
        (select jsonb_agg(jsonb_build_object('user_id', user_id, 'name', name, 'phone', phone) order by phone)
         from (select * from pos_private.members where right(phone, 4) = v_digits order by phone limit 20) m));
    end if;
    select * into v_member from pos_private.members where right(phone, 4) = v_digits;
  else
    select * into v_member from pos_private.members where phone = v_digits;
  end if;
  if v_member.user_id is null then
    return jsonb_build_object('found', false);
  end if;
  select * into v_stamps from pos_private.member_stamps where store_id = p_store_id and user_id = v_member.user_id;
  return jsonb_build_object('found', true, 'user_id', v_member.user_id, 'name', v_member.name, 'phone', v_member.phone,
    'stamp_count', coalesce(v_stamps.stamp_count, 0), 'stamp_target', coalesce(v_stamps.stamp_target, 10),
    'coupons', pos_private.stamp_coupon_list(p_store_id, v_member.user_id));
end
$$;

create or replace function public.validate_stamp_reward_coupon(p_code text, p_store_id uuid)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_code text := pos_private.normal_code(p_code);
  v_row pos_private.coupon_codes;
  v_offer pos_private.coupon_offers;
  v_state text;
begin
  perform pos_private.require_session_store(p_store_id);
  select * into v_row from pos_private.coupon_codes where code = v_code and char_length(v_code) between 4 and 64;
  if not found then
    return jsonb_build_object('success', false, 'message', '존재하지 않는 쿠폰입니다.');
  end if;
  select * into v_offer from pos_private.coupon_offers where id = v_row.offer_id;
  if not v_offer.is_stamp_reward then
    return jsonb_build_object('success', true, 'is_stamp_reward', false);
  end if;
  v_state := pos_private.coupon_state(v_row, v_offer, p_store_id);
  if v_state is not null then
    return jsonb_build_object('success', false, 'is_stamp_reward', true, 'message', case v_state
      when 'redeemed' then '이미 사용된 쿠폰입니다.' when 'revoked' then '사용할 수 없는(회수된) 쿠폰입니다.'
      when 'store' then '이 매장에서 사용할 수 없습니다.' when 'expired' then '만료된 쿠폰입니다.'
      when 'ended' then '만료된 쿠폰입니다.' else '사용할 수 없는 쿠폰입니다.' end);
  end if;
  return jsonb_build_object('success', true, 'message', null, 'is_stamp_reward', true, 'user_coupon_id', v_row.id,
    'user_id', v_row.user_id, 'coupon_name', v_offer.title, 'discount_type', v_offer.discount_type,
    'discount_value', v_offer.discount_value);
end
$$;

-- ---------------------------------------------------------------- groups: shared checks

-- Why the group cannot be used in the store today, or null.
create or replace function pos_private.group_refusal(p_group public.discount_groups, p_store_id uuid) returns text
language sql stable set search_path = '' as $$
  select case
    when p_group.id is null then 'GROUP_NOT_FOUND'
    when not p_group.is_active then 'GROUP_INACTIVE'
    when p_group.start_date is not null and p_group.start_date > pos_private.korea_today() then 'GROUP_NOT_STARTED'
    when p_group.end_date is not null and p_group.end_date < pos_private.korea_today() then 'GROUP_EXPIRED'
    when p_group.store_scope is not null and not (p_store_id = any (p_group.store_scope)) then 'STORE_NOT_ELIGIBLE'
  end
$$;

create or replace function public.terminal_list_active_discount_groups(
  p_store_id uuid, p_device_order_token text, p_device_type text default 'pos')
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', null);
  return coalesce((
    select jsonb_agg(jsonb_build_object('id', g.id, 'name', g.name, 'discount_type', g.discount_type,
             'discount_value', g.discount_value, 'daily_limit', g.daily_limit, 'auth_method', g.auth_method,
             'icon_emoji', g.icon_emoji, 'icon_image_url', g.icon_image_url, 'description', g.description)
             order by g.display_order, g.name)
    from public.discount_groups g
    where g.discount_type in ('percent', 'amount') and pos_private.group_refusal(g, p_store_id) is null), '[]'::jsonb);
end
$$;

-- ---------------------------------------------------------------- wallet groups

-- Why the wallet group cannot be used in the store today, or null (the
-- wallet texts have no word for another store's group: it reads inactive).
create or replace function pos_private.wallet_group_refusal(p_group public.discount_groups, p_store_id uuid) returns text
language sql stable set search_path = '' as $$
  select case
    when pos_private.group_refusal(p_group, p_store_id) = 'STORE_NOT_ELIGIBLE' then 'GROUP_INACTIVE'
    when pos_private.group_refusal(p_group, p_store_id) is not null then pos_private.group_refusal(p_group, p_store_id)
    when p_group.discount_type <> 'daily_wallet' then 'NOT_WALLET_GROUP'
  end
$$;

create or replace function public.pos_lookup_member(
  p_phone text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_digits text := pos_private.phone_digits(p_phone);
  v_member pos_private.members;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_member from pos_private.members where phone = v_digits;
  if not found then
    return jsonb_build_object('user_id', null);
  end if;
  return jsonb_build_object('user_id', v_member.user_id, 'name', v_member.name);
end
$$;

-- Gives a listed member today's allowance once (with its ledger row).
create or replace function public.pos_get_or_grant_wallet(
  p_user_id uuid, p_group_id uuid, p_store_id uuid, p_device_order_token text, p_operator_token text,
  p_device_id text, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_group public.discount_groups;
  v_refusal text;
  v_day pos_private.wallet_days;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_group from public.discount_groups where id = p_group_id;
  v_refusal := pos_private.wallet_group_refusal(v_group, p_store_id);
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  if not exists (select 1 from pos_private.wallet_members where group_id = p_group_id and user_id = p_user_id) then
    return jsonb_build_object('ok', false, 'error', 'NOT_A_MEMBER');
  end if;
  insert into pos_private.wallet_days (group_id, user_id, business_date, granted, remaining)
  values (p_group_id, p_user_id, pos_private.korea_today(), v_group.discount_value, v_group.discount_value)
  on conflict do nothing
  returning * into v_day;
  if found and v_group.discount_value > 0 then
    insert into pos_private.wallet_ledger (group_id, user_id, business_date, kind, amount, remaining_after, store_id)
    values (p_group_id, p_user_id, v_day.business_date, 'grant', v_day.granted, v_day.remaining, p_store_id);
  else
    select * into v_day from pos_private.wallet_days
    where group_id = p_group_id and user_id = p_user_id and business_date = pos_private.korea_today();
  end if;
  return jsonb_build_object('ok', true, 'wallet_remaining', v_day.remaining);
end
$$;

-- How the members' allowances (in the order given) would pay the eligible
-- lines; spends nothing, and answers a token the apply procedure takes.
create or replace function public.pos_preview_wallet_redemption(
  p_group_id uuid, p_user_ids jsonb, p_items jsonb, p_subtotal integer, p_store_id uuid,
  p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_group public.discount_groups;
  v_refusal text;
  v_items jsonb := pos_private.preview_lines(p_items);
  v_indices integer[];
  v_left bigint;
  v_available bigint := 0;
  v_user text;
  v_remaining integer;
  v_amount integer;
  v_contributions jsonb := '[]'::jsonb;
  v_token text := pos_private.new_token();
  v_expires timestamptz := now() + interval '10 minutes';
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_group from public.discount_groups where id = p_group_id;
  v_refusal := pos_private.wallet_group_refusal(v_group, p_store_id);
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  if jsonb_typeof(p_user_ids) is distinct from 'array' or jsonb_array_length(p_user_ids) = 0 then
    return jsonb_build_object('ok', false, 'error', 'NO_MEMBERS');
  end if;
  if jsonb_array_length(p_user_ids) > 20 or v_items is null then
    return jsonb_build_object('ok', false, 'error', 'INVALID_REQUEST');
  end if;
  if (select count(distinct value) from jsonb_array_elements_text(p_user_ids)) <> jsonb_array_length(p_user_ids) then
    return jsonb_build_object('ok', false, 'error', 'DUPLICATE_MEMBER');
  end if;
  v_indices := pos_private.eligible_indices(v_items, v_group.eligible_menu_ids);
  v_left := pos_private.lines_amount(v_items, v_indices);
  if cardinality(v_indices) = 0 or v_left = 0 then
    return jsonb_build_object('ok', false, 'error', 'NO_ELIGIBLE_ITEMS');
  end if;
  for v_user in select value from jsonb_array_elements_text(p_user_ids) loop
    select d.remaining into v_remaining from pos_private.wallet_members m
    left join pos_private.wallet_days d on d.group_id = m.group_id and d.user_id = m.user_id
                                       and d.business_date = pos_private.korea_today()
    where m.group_id = p_group_id and m.user_id::text = v_user;
    if not found then
      return jsonb_build_object('ok', false, 'error', 'NOT_A_MEMBER');
    end if;
    v_remaining := coalesce(v_remaining, 0);
    v_amount := least(v_remaining, v_left);
    v_left := v_left - v_amount;
    v_available := v_available + v_remaining;
    v_contributions := v_contributions || jsonb_build_object('user_id', v_user, 'wallet_remaining_before', v_remaining,
                                                             'amount', v_amount);
  end loop;
  v_amount := least(v_available, pos_private.lines_amount(v_items, v_indices));
  insert into pos_private.discount_authorizations (token, kind, store_id, group_id, amount, contributions, expires_at)
  values (v_token, 'wallet', p_store_id, p_group_id, v_amount, v_contributions, v_expires);
  return jsonb_build_object('ok', true, 'group_id', v_group.id, 'group_name', v_group.name,
    'total_wallet_available', v_available, 'total_apply', v_amount,
    'remainder_to_pay', greatest(pos_private.lines_amount(v_items, pos_private.eligible_indices(v_items, null)) - v_amount, 0),
    'contributions', v_contributions, 'authorization_token', v_token, 'authorization_expires_at', v_expires);
end
$$;

-- The authorization of a preview for an order of the store: the row, locked.
-- A token already spent on this order is answered as done (a replay); on
-- another order it is refused. The order pays before it is created, so an
-- authorization that expired meanwhile is still honoured for a day.
create or replace function pos_private.take_authorization(
  p_kind text, p_token text, p_store_id uuid, p_group_id uuid, p_order_id uuid)
returns pos_private.discount_authorizations
language plpgsql security definer set search_path = '' as $$
declare
  v_auth pos_private.discount_authorizations;
begin
  select * into v_auth from pos_private.discount_authorizations
  where token = p_token and kind = p_kind and store_id = p_store_id and group_id = p_group_id
  for update;
  if not found or v_auth.expires_at < now() - interval '1 day' then
    raise exception 'AUTHORIZATION_INVALID' using errcode = 'P0001', detail = 'No usable authorization for this group';
  end if;
  if v_auth.used_order_id is not null and v_auth.used_order_id <> p_order_id then
    raise exception 'AUTHORIZATION_ALREADY_USED' using errcode = 'P0001';
  end if;
  if not exists (select 1 from public.orders where id = p_order_id and store_id = p_store_id) then
    raise exception 'ORDER_NOT_FOUND' using errcode = 'P0001';
  end if;
  return v_auth;
end
$$;

create or replace function public.pos_apply_wallet_redemption(
  p_group_id uuid, p_order_id uuid, p_contributions jsonb, p_store_id uuid, p_device_order_token text,
  p_operator_token text, p_device_id text, p_staff_id uuid default null, p_authorization_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_auth pos_private.discount_authorizations;
  v_item jsonb;
  v_day pos_private.wallet_days;
  v_authorized integer;
  v_amount integer;
  v_total integer := 0;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_auth := pos_private.take_authorization('wallet', p_authorization_token, p_store_id, p_group_id, p_order_id);
  if v_auth.used_order_id is not null then
    return jsonb_build_object('ok', true, 'duplicate', true, 'total_applied', v_auth.amount);
  end if;
  if jsonb_typeof(p_contributions) is distinct from 'array' or jsonb_array_length(p_contributions) > 20 then
    raise exception 'INVALID_CONTRIBUTIONS' using errcode = 'P0001';
  end if;
  for v_item in select value from jsonb_array_elements(p_contributions) loop
    -- Each amount must be within what the preview authorized for that member.
    select (c ->> 'amount')::integer into v_authorized from jsonb_array_elements(v_auth.contributions) c
    where c ->> 'user_id' = v_item ->> 'user_id';
    v_amount := case when (v_item ->> 'amount') ~ '^[0-9]{1,9}$' then (v_item ->> 'amount')::integer end;
    if v_authorized is null or v_amount is null or v_amount > v_authorized then
      raise exception 'INVALID_CONTRIBUTIONS' using errcode = 'P0001';
    end if;
    continue when v_amount = 0;
    update pos_private.wallet_days set remaining = remaining - v_amount
    where group_id = p_group_id and user_id = (v_item ->> 'user_id')::uuid
      and business_date = pos_private.korea_today() and remaining >= v_amount
    returning * into v_day;
    if not found then
      raise exception 'WALLET_BALANCE_CHANGED' using errcode = 'P0001',
        detail = 'A member''s allowance no longer covers the previewed amount';
    end if;
    insert into pos_private.wallet_ledger (group_id, user_id, business_date, kind, amount, remaining_after, store_id, order_id)
    values (p_group_id, v_day.user_id, v_day.business_date, 'redeem', v_amount, v_day.remaining, p_store_id, p_order_id);
    v_total := v_total + v_amount;
  end loop;
  update pos_private.discount_authorizations set used_order_id = p_order_id, used_at = now(), amount = v_total
  where token = v_auth.token;
  return jsonb_build_object('ok', true, 'duplicate', false, 'total_applied', v_total);
end
$$;

-- ---------------------------------------------------------------- B2B groups

create or replace function public.terminal_preview_discount_group(
  p_group_id uuid, p_code text, p_items jsonb, p_subtotal integer, p_store_id uuid, p_device_order_token text,
  p_device_type text default 'pos')
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_group public.discount_groups;
  v_refusal text;
  v_code text := pos_private.normal_code(p_code);
  v_items jsonb := pos_private.preview_lines(p_items);
  v_indices integer[];
  v_discount integer;
  v_used integer := 0;
  v_token text := pos_private.new_token();
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', null);
  select * into v_group from public.discount_groups where id = p_group_id and discount_type in ('percent', 'amount');
  v_refusal := pos_private.group_refusal(v_group, p_store_id);
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  if v_items is null then
    return jsonb_build_object('ok', false, 'error', 'INVALID_REQUEST');
  end if;
  if not exists (select 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_code) then
    return jsonb_build_object('ok', false, 'error', 'CODE_NOT_FOUND');
  end if;
  if not exists (select 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_code and is_active) then
    return jsonb_build_object('ok', false, 'error', 'CODE_INACTIVE');
  end if;
  v_indices := pos_private.eligible_indices(v_items, v_group.eligible_menu_ids);
  if cardinality(v_indices) = 0 or pos_private.lines_amount(v_items, v_indices) = 0 then
    return jsonb_build_object('ok', false, 'error', 'NO_ELIGIBLE_ITEMS');
  end if;
  v_discount := pos_private.line_discount(v_items, v_indices,
                  case v_group.discount_type when 'percent' then 'percent' else 'fixed' end, v_group.discount_value);
  if v_group.daily_limit is not null then
    select coalesce(sum(amount), 0) into v_used from pos_private.b2b_redemptions
    where group_id = p_group_id and code = v_code and business_date = pos_private.korea_today();
    v_discount := least(v_discount, greatest(v_group.daily_limit - v_used, 0));
    if v_discount = 0 then
      return jsonb_build_object('ok', false, 'error', 'DAILY_LIMIT_REACHED', 'daily_limit', v_group.daily_limit,
                                'used_today', v_used);
    end if;
  end if;
  insert into pos_private.discount_authorizations (token, kind, store_id, group_id, code, amount, expires_at)
  values (v_token, 'b2b', p_store_id, p_group_id, v_code, v_discount, now() + interval '10 minutes');
  return jsonb_build_object('ok', true, 'discount_amount', v_discount, 'eligible_line_indices', to_jsonb(v_indices),
    'group_name', v_group.name, 'authorization_token', v_token, 'daily_limit', v_group.daily_limit,
    'used_today', case when v_group.daily_limit is not null then v_used end);
end
$$;

create or replace function public.terminal_apply_discount_group_redemption(
  p_group_id uuid, p_code text, p_order_id uuid, p_redeemed_amount integer, p_store_id uuid,
  p_device_order_token text, p_device_type text default 'pos', p_authorization_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_auth pos_private.discount_authorizations;
begin
  perform pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', null);
  v_auth := pos_private.take_authorization('b2b', p_authorization_token, p_store_id, p_group_id, p_order_id);
  if v_auth.used_order_id is not null then
    return jsonb_build_object('ok', true, 'duplicate', true, 'redeemed_amount', v_auth.amount);
  end if;
  if v_auth.code is distinct from pos_private.normal_code(p_code) or p_redeemed_amount is null
     or p_redeemed_amount <= 0 or p_redeemed_amount > v_auth.amount then
    raise exception 'INVALID_REDEMPTION' using errcode = 'P0001',
      detail = 'The code or amount differs from the preview';
  end if;
  insert into pos_private.b2b_redemptions (group_id, code, store_id, order_id, amount, business_date)
  values (p_group_id, v_auth.code, p_store_id, p_order_id, p_redeemed_amount, pos_private.korea_today());
  update pos_private.discount_authorizations set used_order_id = p_order_id, used_at = now(), amount = p_redeemed_amount
  where token = v_auth.token;
  return jsonb_build_object('ok', true, 'duplicate', false, 'redeemed_amount', p_redeemed_amount);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
