-- The service in front of the database keeps, for each session's access
-- token, the store and device the session is paired with: it charges the
-- session's requests to that store and admits it to the store's realtime
-- topics. So that nothing it keeps outlives the pairing, whatever may end or
-- move a pairing is announced on the channel "pos_pairing_changes", one
-- notification per user id, sent when the transaction commits:
-- - a session paired, paired again elsewhere or unpaired (`session_stores`);
-- - a device revoked, moved to another store or its token's expiry brought
--   forward (the sessions paired through it).
-- A device whose token is extended keeps its sessions' pairing: nothing is
-- announced then. On a hosted project nobody listens, and the notifications
-- cost nothing.

-- The pairing of each of the users as `paired_stores_of` answers it, with the
-- device it goes through and the time until which it holds unless something
-- announced ends it earlier.
create or replace function pos_private.session_pairings_of(p_user_ids uuid[])
returns table (user_id uuid, store_id uuid, device_row_id uuid, valid_until timestamptz)
language sql stable security definer set search_path = '' as $$
  select p.user_id, p.store_id, s.device_row_id, d.order_token_expires_at
  from pos_private.paired_stores_of(p_user_ids) p
  join pos_private.session_stores s on s.user_id = p.user_id
  join public.store_devices d on d.id = s.device_row_id
$$;

create or replace function pos_private.announce_session_pairing() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and (old.user_id, old.store_id, old.device_row_id) = (new.user_id, new.store_id, new.device_row_id) then
    return null;  -- paired again the same way (every start does so)
  end if;
  if tg_op in ('UPDATE', 'DELETE') then
    perform pg_notify('pos_pairing_changes', old.user_id::text);
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    perform pg_notify('pos_pairing_changes', new.user_id::text);
  end if;
  return null;
end
$$;

drop trigger if exists session_pairing_changed on pos_private.session_stores;
create trigger session_pairing_changed
  after insert or delete or update of user_id, store_id, device_row_id on pos_private.session_stores
  for each row execute function pos_private.announce_session_pairing();

create or replace function pos_private.announce_device_pairings() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_notify('pos_pairing_changes', s.user_id::text)
  from pos_private.session_stores s where s.device_row_id = new.id;
  return null;
end
$$;

drop trigger if exists device_pairings_changed on public.store_devices;
create trigger device_pairings_changed
  after update of revoked_at, store_id, order_token_expires_at on public.store_devices
  for each row
  when (new.revoked_at is distinct from old.revoked_at or new.store_id is distinct from old.store_id
        or new.order_token_expires_at is null or new.order_token_expires_at < old.order_token_expires_at)
  execute function pos_private.announce_device_pairings();

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
