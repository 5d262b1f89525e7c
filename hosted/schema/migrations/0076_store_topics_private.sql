-- A store's realtime topics (`store:<id>` and `store:<id>:<name>`, such as the
-- devices' bus `store:<id>:bus`) are private channels: the hosted service's
-- realtime admits a client to a private channel only when the row policies of
-- `realtime.messages` let its role and claims read a message of the topic
-- (`realtime.topic()` names the topic being joined, `extension` is
-- 'broadcast' or 'presence'), and lets it send only when they let it insert
-- one. Both are allowed to sessions paired with the topic's store alone.

do $$
begin
  if to_regclass('realtime.messages') is null then
    -- The local stand-in has no realtime schema of its own: the table and the
    -- topic helper as the hosted service has them, which its realtime reads
    -- the same way.
    create schema if not exists realtime;
    create table realtime.messages (
      id uuid primary key default gen_random_uuid(),
      topic text not null,
      extension text not null,
      payload jsonb,
      event text,
      private boolean default false,
      updated_at timestamp not null default now(),
      inserted_at timestamp not null default now()
    );
    alter table realtime.messages enable row level security;
    create function realtime.topic() returns text
      language sql stable as $f$ select nullif(current_setting('realtime.topic', true), '')::text $f$;
    grant usage on schema realtime to anon, authenticated, service_role;
    grant select, insert on realtime.messages to authenticated, service_role;
  end if;
end
$$;

-- Whether the topic being joined is a topic of the store the session is paired with.
drop policy if exists store_topic_listen on realtime.messages;
create policy store_topic_listen on realtime.messages for select to authenticated
  using (realtime.messages.extension in ('broadcast', 'presence')
         and split_part(realtime.topic(), ':', 1) = 'store'
         and lower(split_part(realtime.topic(), ':', 2)) = (select pos_private.session_store())::text);

drop policy if exists store_topic_send on realtime.messages;
create policy store_topic_send on realtime.messages for insert to authenticated
  with check (realtime.messages.extension in ('broadcast', 'presence')
              and split_part(realtime.topic(), ':', 1) = 'store'
              and lower(split_part(realtime.topic(), ':', 2)) = (select pos_private.session_store())::text);
