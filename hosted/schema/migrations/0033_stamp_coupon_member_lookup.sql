-- The stamp reward coupon lookup answered names and full phone numbers of
-- every member of the chain whose number ends in the four digits given, to
-- a cashier of any shop: 10,000 calls walked the whole member list. A
-- last-four search now looks only at the store's own members (stamps or a
-- prepaid account in this store), as the customer panel's lookup does, and
-- the candidates it lists carry masked phones and their member id, by which
-- the chosen one is looked up.

-- A member who has stamps or a prepaid account in the store.
create or replace function pos_private.is_store_member(p_store_id uuid, p_user_id uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from pos_private.member_stamps s where s.store_id = p_store_id and s.user_id = p_user_id)
      or exists (select 1 from public.store_prepaid_accounts a
                 where a.store_id = p_store_id and a.user_id = p_user_id and a.deleted_at is null)
$$;

-- A phone number as staff may see it in a list: only its first and last digits.
create or replace function pos_private.masked_phone(p_phone text) returns text
language sql immutable set search_path = '' as $$
  select case
    when char_length(d) = 11 then left(d, 3) || '-****-' || right(d, 4)
    when char_length(d) = 10 and left(d, 2) = '02' then '02-****-' || right(d, 4)
    when char_length(d) = 10 then left(d, 3) || '-***-' || right(d, 4)
    when char_length(d) >= 4 then '****-' || right(d, 4)
  end
  from (select regexp_replace(coalesce(p_phone, ''), '[^0-9]', '', 'g') as d) p
$$;

-- A member's stamps and usable stamp reward coupons, by full phone number,
-- by the last four digits among the store's own members, or by the member id
-- of a candidate of such a search.
drop function if exists public.pos_secure_list_stamp_reward_coupons(text, uuid, text, text, text, uuid);
create or replace function public.pos_secure_list_stamp_reward_coupons(
  p_phone text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null, p_user_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_digits text := pos_private.phone_digits(p_phone);
  v_member pos_private.members;
  v_candidates jsonb;
  v_stamps pos_private.member_stamps;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_user_id is not null then
    select * into v_member from pos_private.members m
    where m.user_id = p_user_id and pos_private.is_store_member(p_store_id, m.user_id);
  elsif char_length(v_digits) = 4 then
    select coalesce(jsonb_agg(jsonb_build_object('user_id', m.user_id, 'name', m.name,
                                                 'phone', pos_private.masked_phone(m.phone)) order by m.phone), '[]'::jsonb)
    into v_candidates
    from (select * from pos_private.members m
          where right(m.phone, 4) = v_digits and pos_private.is_store_member(p_store_id, m.user_id)
          order by m.phone limit 20) m;
    if jsonb_array_length(v_candidates) > 1 then
      return jsonb_build_object('found', false, 'error', 'MULTIPLE_MEMBERS', 'members', v_candidates);
    end if;
    select * into v_member from pos_private.members where user_id = (v_candidates -> 0 ->> 'user_id')::uuid;
  elsif char_length(v_digits) in (10, 11) then
    select * into v_member from pos_private.members where phone = v_digits;
  else
    return jsonb_build_object('found', false, 'error', 'INVALID_PHONE');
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

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
