-- Each store's data stays with the store: a signed-in session reads a store's
-- private rows only while it is paired with that store, and pairing codes
-- expire, run out and cannot be guessed at speed.

-- ------------------------------------------------------------ paired sessions

-- The store each signed-in session (its auth user) is paired with, and the
-- paired device that proved it. One store per session; pairing again replaces.
create table if not exists pos_private.session_stores (
  user_id uuid primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  device_row_id uuid not null references public.store_devices (id) on delete cascade,
  paired_at timestamptz not null default now()
);
create index if not exists session_stores_device_idx on pos_private.session_stores (device_row_id);
revoke all on pos_private.session_stores from public, anon, authenticated;

-- The user id of the request's session (the "sub" of its access token), or null.
create or replace function pos_private.session_user_id() returns uuid
language sql stable set search_path = '' as $$
  select case when v ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then v::uuid end
  from (select pos_private.request_claims() ->> 'sub' as v) c
$$;

-- The store each of the users is paired with, while the device it was paired
-- through is neither revoked nor past its token's expiry.
create or replace function pos_private.paired_stores_of(p_user_ids uuid[])
returns table (user_id uuid, store_id uuid)
language sql stable security definer set search_path = '' as $$
  select s.user_id, s.store_id
  from pos_private.session_stores s
  join public.store_devices d on d.id = s.device_row_id and d.store_id = s.store_id
  where s.user_id = any(p_user_ids) and d.revoked_at is null and d.order_token_expires_at > now()
$$;

-- The store the request's session is paired with, or null. Row policies call
-- it as `(select pos_private.session_store())`, once per statement.
create or replace function pos_private.session_store() returns uuid
language sql stable security definer set search_path = '' as $$
  select store_id from pos_private.paired_stores_of(array[pos_private.session_user_id()])
$$;

-- Pairs the caller's session with the store of its device order token; the
-- interface calls it after pairing and at every start. The device proof is
-- the same as for every procedure (a token bound to another device id, of
-- another store or of the wrong type is refused with 42501).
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
  v_device := pos_private.require_paired_device(p_store_id, p_device_order_token, p_device_type, p_device_id);
  insert into pos_private.session_stores (user_id, store_id, device_row_id)
  values (v_user, v_device.store_id, v_device.id)
  on conflict (user_id) do update
    set store_id = excluded.store_id, device_row_id = excluded.device_row_id, paired_at = now();
  return jsonb_build_object('success', true, 'store_id', v_device.store_id);
end
$$;

-- ------------------------------------------------------------- read rules

-- The tables read under the store rule, with the column naming a row's store
-- (the local stand-in's realtime reads it to send a store's changes to that
-- store's sessions only).
create table if not exists pos_private.store_tables (
  table_name text primary key,  -- qualified, e.g. 'public.orders'
  store_column name not null
);
revoke all on pos_private.store_tables from public, anon, authenticated;

-- Lets a session read only the rows of the store it is paired with: row level
-- security on, select granted, one read policy on `p_store_column`. Every
-- table holding a store's private data is read under this rule.
create or replace function pos_private.allow_store_reads(p_table regclass, p_store_column name default 'store_id')
returns void
language plpgsql set search_path = '' as $$
declare
  v_policy text := (select relname from pg_class where oid = p_table) || '_read';
begin
  if not exists (select 1 from pg_attribute where attrelid = p_table and attname = p_store_column and not attisdropped) then
    raise exception 'allow_store_reads: % has no column %', p_table, p_store_column;
  end if;
  execute format('alter table %s enable row level security', p_table);
  execute format('grant select on %s to authenticated, service_role', p_table);
  execute format('drop policy if exists %I on %s', v_policy, p_table);
  execute format('create policy %I on %s for select to authenticated using (%I = (select pos_private.session_store()))',
                 v_policy, p_table, p_store_column);
  insert into pos_private.store_tables (table_name, store_column) values (p_table::text, p_store_column)
  on conflict (table_name) do update set store_column = excluded.store_column;
end
$$;

-- As before (every signed-in session reads the table), for tables that hold
-- no store's private data; a table moved back from the store rule leaves it.
create or replace function pos_private.allow_session_reads(p_table regclass) returns void
language plpgsql set search_path = '' as $$
declare
  v_policy text := (select relname from pg_class where oid = p_table) || '_read';
begin
  execute format('alter table %s enable row level security', p_table);
  execute format('grant select on %s to authenticated, service_role', p_table);
  execute format('drop policy if exists %I on %s', v_policy, p_table);
  execute format('create policy %I on %s for select to authenticated using (true)', v_policy, p_table);
  delete from pos_private.store_tables where table_name = p_table::text;
end
$$;

-- The store's profile (Wi-Fi password, business number), its orders with the
-- customers' names and phones, its staff calls, and its own menu statuses,
-- prices and ordering. The head office's menu, options and banners stay
-- readable by every signed-in session.
select pos_private.allow_store_reads('public.stores', 'id');
select pos_private.allow_store_reads(t::regclass)
from unnest(array['public.orders', 'public.staff_calls', 'public.store_menu_status', 'public.store_menu_prices',
  'public.store_option_choice_prices', 'public.store_option_choice_status', 'public.store_menu_category_orders',
  'public.store_menu_takeout_prices']) t;

-- ------------------------------------------------------------ pairing codes

-- A code an administrator issues pairs a few devices within a week, unless
-- the administrator gives it other limits; codes issued before now expire in
-- a week too.
alter table public.device_pairing_codes add column if not exists max_uses integer check (max_uses > 0);
alter table public.device_pairing_codes add column if not exists use_count integer not null default 0;
alter table public.device_pairing_codes alter column expires_at set default now() + interval '7 days';
alter table public.device_pairing_codes alter column max_uses set default 5;
update public.device_pairing_codes set expires_at = now() + interval '7 days' where expires_at is null;

-- Wrong pairing codes per session and per client address, counted in windows
-- of ten minutes.
create table if not exists pos_private.pairing_failures (
  key text primary key,  -- 'session:<id>' or 'address:<ip>'
  window_started_at timestamptz not null,
  failures integer not null
);
revoke all on pos_private.pairing_failures from public, anon, authenticated;

create or replace function pos_private.pairing_failure_window() returns interval
language sql immutable as $$ select interval '10 minutes' $$;

-- The client address of the request: the first of X-Forwarded-For, as the
-- service's gateway gives it; null when there is none.
create or replace function pos_private.request_client_address() returns text
language sql stable set search_path = '' as $$
  select nullif(btrim(split_part(
    coalesce(nullif(current_setting('request.headers', true), ''), '{}')::json ->> 'x-forwarded-for', ',', 1)), '')
$$;

-- The counters that the request's wrong codes count against, with their
-- limits: ten a session, thirty an address.
create or replace function pos_private.pairing_failure_keys() returns table (key text, max_failures integer)
language sql stable set search_path = '' as $$
  select 'session:' || s, 10
  from (select coalesce(pos_private.request_claims() ->> 'session_id', pos_private.request_claims() ->> 'sub') as s) c
  where s is not null
  union all
  select 'address:' || a, 30 from (select pos_private.request_client_address() as a) c where a is not null
$$;

-- Seconds until the request may try a code again; 0 when it may now.
create or replace function pos_private.pairing_wait_seconds() returns integer
language sql stable security definer set search_path = '' as $$
  select coalesce(max(ceil(extract(epoch from f.window_started_at + pos_private.pairing_failure_window() - now()))), 0)::integer
  from pos_private.pairing_failures f
  join pos_private.pairing_failure_keys() k on k.key = f.key
  where f.failures >= k.max_failures and f.window_started_at + pos_private.pairing_failure_window() > now()
$$;

create or replace function pos_private.count_pairing_failure() returns void
language sql volatile security definer set search_path = '' as $$
  delete from pos_private.pairing_failures
  where window_started_at + pos_private.pairing_failure_window() < now() - interval '1 hour';
  insert into pos_private.pairing_failures as f (key, window_started_at, failures)
  select key, now(), 1 from pos_private.pairing_failure_keys()
  on conflict (key) do update set
    failures = case when f.window_started_at + pos_private.pairing_failure_window() <= now() then 1 else f.failures + 1 end,
    window_started_at = case when f.window_started_at + pos_private.pairing_failure_window() <= now()
                             then now() else f.window_started_at end;
$$;

-- Pairs a device by the code an administrator issued ("MIR-" and six
-- letters or digits). Every use pairs one more device with a new order token,
-- while the code is neither expired nor used up. Wrong codes are counted; too
-- many of them from one session or address stop all tries for a while.
create or replace function public.verify_device_token(p_token text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_wait integer := pos_private.pairing_wait_seconds();
  v_code public.device_pairing_codes;
  v_store public.stores;
  v_device_id uuid;
begin
  if v_wait > 0 then
    return jsonb_build_object('success', false, 'code', 'PAIRING_ATTEMPTS_EXCEEDED', 'retry_after_seconds', v_wait,
      'error', '연결코드 확인 시도가 너무 많습니다. ' || ceil(v_wait / 60.0)::integer || '분 후 다시 시도해 주세요.');
  end if;
  update public.device_pairing_codes set use_count = use_count + 1
  where code_hash = pos_private.digest_hex(upper(btrim(coalesce(p_token, ''))))
    and (expires_at is null or expires_at > now()) and (max_uses is null or use_count < max_uses)
  returning * into v_code;
  if not found then
    perform pos_private.count_pairing_failure();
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

-- ------------------------------------------------------------------ rights

-- Row policies run as the reader: signed-in sessions call session_store()
-- and nothing else of this schema. New helpers are closed by default.
grant usage on schema pos_private to authenticated;
alter default privileges in schema pos_private revoke execute on functions from public;
revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
