-- A refund or cancellation of an order paid from a store prepaid balance gives
-- that balance back to the customer, in the same transaction as the refund's
-- record, with its ledger row; the refund receipt reads what was given back.

-- Gives back to the customer what the order took from their store prepaid
-- balance, up to `p_amount` (the refund) and never more than the order took
-- less what earlier refunds of it gave back. Answers the amount given back
-- (0 when the order used no prepaid balance). Called once per finalized
-- reversal, under the order's lock.
create or replace function pos_private.refund_order_store_prepaid(
  p_order_id uuid, p_store_id uuid, p_amount integer, p_staff_id uuid)
returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_user uuid;
  v_used bigint;
  v_restored bigint;
  v_amount integer;
  v_account public.store_prepaid_accounts;
begin
  select t.user_id, sum(t.amount) filter (where t.kind = 'use'), coalesce(sum(t.amount) filter (where t.kind = 'restore'), 0)
  into v_user, v_used, v_restored
  from public.store_prepaid_transactions t
  where t.store_id = p_store_id and t.order_id = p_order_id and t.kind in ('use', 'restore')
  group by t.user_id
  order by sum(t.amount) filter (where t.kind = 'use') desc nulls last
  limit 1;
  if v_user is null or coalesce(v_used, 0) <= v_restored or coalesce(p_amount, 0) <= 0 then
    return 0;
  end if;
  v_amount := least(p_amount::bigint, v_used - v_restored)::integer;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = v_user for update;
  if not found then
    return 0;
  end if;
  update public.store_prepaid_accounts
  set balance = least(balance::bigint + v_amount, 2147483647)::integer, updated_at = now()
  where store_id = p_store_id and user_id = v_user returning * into v_account;
  insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, order_id, reason, staff_id)
  values (p_store_id, v_user, 'restore', v_amount, v_account.balance, p_order_id, '주문 환불 환원', p_staff_id);
  return v_amount;
end
$$;
revoke all on function pos_private.refund_order_store_prepaid(uuid, uuid, integer, uuid) from public, anon, authenticated;

-- The store prepaid balance given back by the order's refunds: the sum of
-- what was given back and the balance after the last of them.
create or replace function public.pos_order_prepaid_refund(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_last public.store_prepaid_transactions;
  v_total bigint;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_last from public.store_prepaid_transactions
  where store_id = p_store_id and order_id = p_order_id and kind = 'restore' order by created_at desc, id desc limit 1;
  if not found then
    return jsonb_build_object('found', false);
  end if;
  select sum(amount) into v_total from public.store_prepaid_transactions
  where store_id = p_store_id and order_id = p_order_id and kind = 'restore';
  return jsonb_build_object('found', true, 'refunded_amount', v_total, 'restored_amount', v_total,
                            'balance_after', v_last.balance_after, 'restored_at', v_last.created_at);
end
$$;
