-- A store prepaid debit is keyed as a charge is: by a request id of the
-- caller's (`p_request_id`; the interface sends the id of its store-prepaid
-- record, or of the journal effect of a split line). A debit whose answer was
-- lost and that is sent again answers the first debit instead of debiting a
-- second time (80,000 became 64,800 with two debits and no order). The
-- customer's account is locked before the key is looked for, so two copies
-- sent at once are answered with the one debit; the same key with another
-- customer or amount is refused (DEBIT_REPLAY_MISMATCH). The interface itself
-- never resends an unclear debit (it hands it to headquarters' review): the
-- key guards every other caller and a later retry. A call without a key
-- debits as before.

drop function if exists public.pos_use_store_prepaid(uuid, uuid, integer, uuid, text, text, text, text, uuid);

-- Debits a customer's store prepaid balance, the ledger row in the same
-- transaction. Answers {success, transaction_id, used_amount, new_balance}
-- (a replay of the key: those of the first debit, with idempotent), or
-- {success: false, error} with PREPAID_ACCOUNT_NOT_FOUND (no account, or a
-- deleted one), INSUFFICIENT_PREPAID_BALANCE or DEBIT_REPLAY_MISMATCH,
-- nothing being debited.
create or replace function public.pos_use_store_prepaid(
  p_user_id uuid, p_store_id uuid, p_amount integer, p_order_id uuid default null, p_reason text default null,
  p_device_order_token text default null, p_operator_token text default null, p_device_id text default null,
  p_staff_id uuid default null, p_request_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_account public.store_prepaid_accounts;
  v_txn public.store_prepaid_transactions;
begin
  if p_amount is null or p_amount < 1 or char_length(coalesce(p_reason, '')) > 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_AMOUNT');
  end if;
  if p_order_id is not null and not exists (select 1 from public.orders where id = p_order_id and store_id = p_store_id) then
    return jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = p_user_id for update;
  -- The first debit under this key answers, whatever the balance is now.
  if p_request_id is not null then
    select * into v_txn from public.store_prepaid_transactions where store_id = p_store_id and request_id = p_request_id;
    if found then
      if v_txn.kind <> 'use' or v_txn.user_id <> p_user_id or v_txn.amount <> p_amount then
        return jsonb_build_object('success', false, 'error', 'DEBIT_REPLAY_MISMATCH');
      end if;
      return jsonb_build_object('success', true, 'idempotent', true, 'transaction_id', v_txn.id,
                                'used_amount', v_txn.amount, 'new_balance', v_txn.balance_after);
    end if;
  end if;
  if v_account.user_id is null or v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_NOT_FOUND');
  end if;
  if v_account.balance < p_amount then
    return jsonb_build_object('success', false, 'error', 'INSUFFICIENT_PREPAID_BALANCE', 'balance', v_account.balance);
  end if;
  update public.store_prepaid_accounts set balance = balance - p_amount, updated_at = now()
  where store_id = p_store_id and user_id = p_user_id returning * into v_account;
  insert into public.store_prepaid_transactions
    (store_id, user_id, kind, amount, balance_after, order_id, reason, staff_id, device_row_id, request_id)
  values (p_store_id, p_user_id, 'use', p_amount, v_account.balance, p_order_id, nullif(btrim(p_reason), ''), v_staff.id,
          v_device.id, p_request_id)
  returning * into v_txn;
  return jsonb_build_object('success', true, 'transaction_id', v_txn.id, 'used_amount', p_amount, 'new_balance', v_account.balance);
end
$$;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
