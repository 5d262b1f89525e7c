-- The store prepaid lines of a reprinted sale receipt show the balance before
-- the order, what it used and what was left: the debit row keeps the balance
-- after it, so the balance before is that plus what was used.
create or replace function public.pos_order_prepaid_receipt_details(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_txn public.store_prepaid_transactions;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_txn from public.store_prepaid_transactions
  where store_id = p_store_id and order_id = p_order_id and kind = 'use' order by created_at limit 1;
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return jsonb_build_object('found', true, 'used_amount', v_txn.amount, 'balance_after', v_txn.balance_after,
                            'balance_before', v_txn.balance_after::bigint + v_txn.amount);
end
$$;
