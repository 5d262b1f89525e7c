-- The applies of the group discounts hold to what was previewed and allowed.
--
-- A wallet apply that named one member twice drew each of the two amounts,
-- twice what the preview authorized for that member; each member is now
-- named at most once and the whole never exceeds the authorization.
--
-- A B2B code's daily limit was checked by the preview only: previews made
-- before any apply all saw the full limit (10 previews of a 3,000-a-day
-- code, all applied: 10,000). The apply now checks the limit again, one
-- apply of a code at a time.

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
  if jsonb_typeof(p_contributions) is distinct from 'array' or jsonb_array_length(p_contributions) > 20
     or exists (select 1 from jsonb_array_elements(p_contributions) c where jsonb_typeof(c) <> 'object')
     or (select count(distinct c ->> 'user_id') from jsonb_array_elements(p_contributions) c) <> jsonb_array_length(p_contributions) then
    raise exception 'INVALID_CONTRIBUTIONS' using errcode = 'P0001', detail = 'Each member may be named once';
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
  if v_total > v_auth.amount then
    raise exception 'INVALID_CONTRIBUTIONS' using errcode = 'P0001', detail = 'More than the preview authorized';
  end if;
  update pos_private.discount_authorizations set used_order_id = p_order_id, used_at = now(), amount = v_total
  where token = v_auth.token;
  return jsonb_build_object('ok', true, 'duplicate', false, 'total_applied', v_total);
end
$$;

create or replace function public.terminal_apply_discount_group_redemption(
  p_group_id uuid, p_code text, p_order_id uuid, p_redeemed_amount integer, p_store_id uuid,
  p_device_order_token text, p_device_type text default 'pos', p_authorization_token text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_auth pos_private.discount_authorizations;
  v_limit integer;
  v_used bigint;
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
  -- One apply of a code at a time: the day's use is read and written under the code's row lock.
  perform 1 from pos_private.b2b_codes where group_id = p_group_id and code = v_auth.code for update;
  select daily_limit into v_limit from public.discount_groups where id = p_group_id;
  if v_limit is not null then
    select coalesce(sum(amount), 0) into v_used from pos_private.b2b_redemptions
    where group_id = p_group_id and code = v_auth.code and business_date = pos_private.korea_today();
    if v_used + p_redeemed_amount > v_limit then
      raise exception 'DAILY_LIMIT_REACHED' using errcode = 'P0001',
        detail = format('The code has %s of %s won left today', greatest(v_limit - v_used, 0), v_limit);
    end if;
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
