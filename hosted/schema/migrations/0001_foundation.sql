-- Roles, extensions and the private helpers that every procedure uses.
-- Written to load unchanged into a hosted project, where the roles, the
-- "extensions" schema and pgcrypto already exist.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
end
$$;

create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;

grant usage on schema public to anon, authenticated, service_role;

-- Helpers live outside the exposed schema so that no client can call them.
create schema if not exists pos_private;
revoke all on schema pos_private from public;
grant usage on schema pos_private to service_role;

-- The claims of the request's access token ({} when there is none).
create or replace function pos_private.request_claims() returns jsonb
language sql stable set search_path = '' as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

-- The store named by the request's X-Store-Id header, or null when absent.
-- A header that is not a UUID names no store of this service at all.
create or replace function pos_private.request_store_id() returns uuid
language plpgsql stable set search_path = '' as $$
declare
  v_text text := btrim(coalesce(nullif(current_setting('request.headers', true), ''), '{}')::json ->> 'x-store-id');
begin
  if v_text is null or v_text = '' then
    return null;
  end if;
  if v_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    raise exception 'STORE_CONTEXT_MISMATCH' using errcode = '42501', detail = 'X-Store-Id is not a store id';
  end if;
  return v_text::uuid;
end
$$;

-- Lower-case hexadecimal SHA-256: how tokens and codes are kept.
create or replace function pos_private.digest_hex(p_text text) returns text
language sql immutable set search_path = '' as $$
  select encode(extensions.digest(convert_to(p_text, 'UTF8'), 'sha256'), 'hex')
$$;

-- 32 random bytes as 64 hexadecimal digits.
create or replace function pos_private.new_token() returns text
language sql volatile set search_path = '' as $$
  select encode(extensions.gen_random_bytes(32), 'hex')
$$;

-- Lets every signed-in session read the table (the devices' anonymous
-- sessions included): row level security on, select granted, one read policy.
create or replace function pos_private.allow_session_reads(p_table regclass) returns void
language plpgsql set search_path = '' as $$
declare
  v_policy text := (select relname from pg_class where oid = p_table) || '_read';
begin
  execute format('alter table %s enable row level security', p_table);
  execute format('grant select on %s to authenticated, service_role', p_table);
  execute format('drop policy if exists %I on %s', v_policy, p_table);
  execute format('create policy %I on %s for select to authenticated using (true)', v_policy, p_table);
end
$$;

-- Publishes the table's changes to realtime subscribers.
create or replace function pos_private.publish_changes(p_table regclass) returns void
language plpgsql set search_path = '' as $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
  if not exists (select 1 from pg_publication_rel where prpubid = (select oid from pg_publication
                 where pubname = 'supabase_realtime') and prrelid = p_table) then
    execute format('alter publication supabase_realtime add table %s', p_table);
  end if;
end
$$;

revoke all on all functions in schema pos_private from public;
