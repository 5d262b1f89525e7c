-- What only the local stand-in needs: its own login role, the auth tables,
-- the realtime change queue and its triggers. Never part of a hosted project.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'hosted_service') then
    create role hosted_service login noinherit;
  end if;
end
$$;
grant anon, authenticated, service_role to hosted_service;
-- The catalogue lists which tables keep a store's rows to its own sessions.
grant usage on schema pos_private to hosted_service;
grant select on pos_private.store_tables to hosted_service;

-- Users, sessions and refresh tokens of the auth routes. Refresh tokens are
-- kept as SHA-256 digests.
create schema if not exists local_auth authorization hosted_service;
create table if not exists local_auth.users (
  id uuid primary key default gen_random_uuid(),
  is_anonymous boolean not null default true,
  user_metadata jsonb not null default '{}',
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create table if not exists local_auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references local_auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  ended_at timestamptz
);
create table if not exists local_auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references local_auth.sessions (id) on delete cascade,
  parent_hash text,
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);
-- Head office administrators sign in with e-mail and password (bcrypt hash).
alter table local_auth.users add column if not exists email text unique;
alter table local_auth.users add column if not exists password_hash text;
alter table local_auth.users owner to hosted_service;
alter table local_auth.sessions owner to hosted_service;
alter table local_auth.refresh_tokens owner to hosted_service;

-- The hosted auth service's sessions as the schema reads them: a row for
-- every session that has not ended (signing out removes it there).
create index if not exists sessions_user_idx on local_auth.sessions (user_id);
create schema if not exists auth;
create or replace view auth.sessions as
  select id, user_id, created_at, created_at as updated_at, null::timestamptz as not_after
  from local_auth.sessions where ended_at is null;

-- Realtime: every change of a published table is queued here and announced
-- on the channel "local_realtime"; the service takes the queue in order.
create schema if not exists local_realtime authorization hosted_service;
create table if not exists local_realtime.changes (
  id bigserial primary key,
  table_name text not null,
  type text not null,
  record json,
  old_record json,
  commit_timestamp timestamptz not null default now()
);
alter table local_realtime.changes owner to hosted_service;

create or replace function local_realtime.capture() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into local_realtime.changes (table_name, type, record, old_record)
  values (tg_table_name, tg_op,
          case when tg_op <> 'DELETE' then to_json(new) end,
          case when tg_op <> 'INSERT' then to_json(old) end);
  perform pg_notify('local_realtime', '');
  return null;
end
$$;

-- Puts the capture trigger on every public table of the realtime publication.
do $$
declare
  v_table text;
begin
  for v_table in
    select tablename from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public'
  loop
    execute format('drop trigger if exists local_realtime_capture on public.%I', v_table);
    execute format('create trigger local_realtime_capture after insert or update or delete on public.%I '
                   'for each row execute function local_realtime.capture()', v_table);
  end loop;
end
$$;

-- The user whose e-mail (compared without case) and password match, else null.
-- The comparison runs here, where pgcrypto is; the password is not kept.
create or replace function local_auth.password_user(p_email text, p_password text) returns uuid
language sql stable security definer set search_path = '' as $$
  select u.id from local_auth.users u
  where u.email = lower(btrim(p_email)) and u.password_hash is not null and not u.is_anonymous
    and extensions.crypt(p_password, u.password_hash) = u.password_hash
$$;
revoke all on function local_auth.password_user(text, text) from public;
grant execute on function local_auth.password_user(text, text) to hosted_service;
