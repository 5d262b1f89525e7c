-- What ends a session ends it at once, everywhere it proves something:
-- - a member's new PIN ends the operator sessions opened with the old one;
-- - switching a member inactive ends the member's operator sessions, so that
--   switching the member active again revives none of them;
-- - a signed-out session reads no store's rows and hears no store's changes:
--   a store's pairing counts only while its user still has a live sign-in
--   session, so an access token left over from a global sign-out reads
--   nothing for the rest of its hour.

create or replace function pos_private.end_member_operator_sessions() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.operator_sessions set revoked_at = now()
  where staff_id = new.id and revoked_at is null;
  return null;
end
$$;

drop trigger if exists staff_credentials_changed on public.staff;
create trigger staff_credentials_changed
  after update of pin_hash, is_active on public.staff
  for each row
  when (new.pin_hash is distinct from old.pin_hash or new.is_active is distinct from old.is_active)
  execute function pos_private.end_member_operator_sessions();

-- The store each of the users is paired with, while the device it was paired
-- through is neither revoked nor past its token's expiry, and the user has a
-- sign-in session that has not ended (the auth service's `auth.sessions`:
-- signing out removes a session's row). PL/pgSQL so that the auth schema is
-- looked up when called: the local stand-in provides it after the migrations.
create or replace function pos_private.paired_stores_of(p_user_ids uuid[])
returns table (user_id uuid, store_id uuid)
language plpgsql stable security definer set search_path = '' as $$
begin
  return query
  select s.user_id, s.store_id
  from pos_private.session_stores s
  join public.store_devices d on d.id = s.device_row_id and d.store_id = s.store_id
  where s.user_id = any(p_user_ids) and d.revoked_at is null and d.order_token_expires_at > now()
    and exists (select 1 from auth.sessions a
                where a.user_id = s.user_id and (a.not_after is null or a.not_after > now()));
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
