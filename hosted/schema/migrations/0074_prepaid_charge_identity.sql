-- A prepaid charge is answered as a replay only when it is the same charge:
-- the same account and amount, and for a card the same approval on the same
-- Korean calendar day (approval numbers are 8 digits per card company and
-- repeat across cards and days). The same approval number on another account
-- is another customer's charge and is stored apart. The account is locked
-- before the replay is looked for, so two copies of one charge sent at once
-- are answered with the one stored charge.

-- The Korean calendar day of an instant (fixed offset, so usable in an index).
create or replace function pos_private.korea_day(p_at timestamptz) returns date
language sql immutable set search_path = '' as $$ select (p_at at time zone 'Asia/Seoul')::date $$;

drop index if exists public.store_prepaid_transactions_card_charge_idx;
create unique index if not exists store_prepaid_transactions_card_charge_day_idx
  on public.store_prepaid_transactions (store_id, user_id, approval_no, pos_private.korea_day(created_at))
  where kind = 'charge' and payment_method = 'card';

-- A card charge stands on the terminal's approval that the charging POS
-- reported as payment evidence (`report_terminal_checkout_events`) before it
-- asked for the charge: an approval of that amount and number seen at its
-- terminal within the last day, each approval crediting one charge only. An
-- approval number with no such evidence credits nothing.
alter table public.store_prepaid_transactions add column if not exists checkout_event_id uuid;
create unique index if not exists store_prepaid_transactions_checkout_event_idx
  on public.store_prepaid_transactions (checkout_event_id) where checkout_event_id is not null;

-- The evidence event a new card charge of the device may stand on, or null.
-- States: a confirmed approval of the terminal checkout, or one the charge
-- found again by asking the terminal for its last transaction.
create or replace function pos_private.card_charge_evidence(p_device public.store_devices, p_amount integer, p_approval_no text)
returns uuid
language sql volatile security definer set search_path = '' as $$
  select e.event_id from public.terminal_checkout_events e
  where e.store_id = p_device.store_id and e.device_row_id = p_device.id and e.channel = 'pos' and e.method = 'credit'
    and e.state in ('approved', 'prepaid_charge_approval_recovered') and e.amount = p_amount
    and e.approval_no = btrim(p_approval_no) and e.occurred_at > now() - interval '1 day'
    and not exists (select 1 from public.store_prepaid_transactions t where t.checkout_event_id = e.event_id)
  order by e.occurred_at desc
  limit 1
  for update of e
$$;

-- The refusal of a charge request that no account needs to judge, or null.
create or replace function pos_private.charge_refusal(p_amount integer, p_method text, p_approval_no text)
returns jsonb
language sql immutable set search_path = '' as $$
  select case
    when p_amount is null or p_amount not between 1 and 500000 then
      jsonb_build_object('success', false, 'error', 'CHARGE_AMOUNT_OUT_OF_RANGE', 'message', '1회 최대 충전 금액은 500,000원입니다.')
    when p_method is null or p_method not in ('cash', 'card') then
      jsonb_build_object('success', false, 'error', 'INVALID_PAYMENT_METHOD')
    when p_method = 'card' and coalesce(btrim(p_approval_no), '') !~ '^[0-9A-Za-z-]{1,32}$' then
      jsonb_build_object('success', false, 'error', 'APPROVAL_NO_REQUIRED')
  end
$$;

-- For an account the caller has locked: the refusal, the earlier answer of
-- the same charge (its request id, or for a card its approval and card on
-- this account today), or null when the charge may be made. An earlier
-- charge under the same key with another amount, card or account is refused.
drop function if exists pos_private.charge_refusal_or_replay(uuid, integer, text, text, uuid);
create or replace function pos_private.charge_refusal_or_replay(
  p_account public.store_prepaid_accounts, p_amount integer, p_method text, p_approval_no text, p_card_no text,
  p_request_id uuid)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_refusal jsonb := pos_private.charge_refusal(p_amount, p_method, p_approval_no);
  v_txn public.store_prepaid_transactions;
  v_card text := left(nullif(btrim(p_card_no), ''), 64);
begin
  if v_refusal is not null then
    return v_refusal;
  end if;
  if p_request_id is not null then
    select * into v_txn from public.store_prepaid_transactions
    where store_id = p_account.store_id and request_id = p_request_id;
  end if;
  if v_txn.id is null and p_method = 'card' then
    select * into v_txn from public.store_prepaid_transactions
    where store_id = p_account.store_id and user_id = p_account.user_id and kind = 'charge' and payment_method = 'card'
      and approval_no = btrim(p_approval_no) and pos_private.korea_day(created_at) = pos_private.korea_day(now());
  end if;
  if v_txn.id is null then
    return null;
  end if;
  if v_txn.user_id <> p_account.user_id or v_txn.kind <> 'charge' or v_txn.amount <> p_amount
     or v_txn.payment_method is distinct from p_method
     or (p_method = 'card' and (v_txn.approval_no is distinct from btrim(p_approval_no)
                                or (v_card is not null and v_txn.card_no is not null and v_txn.card_no <> v_card))) then
    return jsonb_build_object('success', false, 'error', 'CHARGE_REPLAY_MISMATCH');
  end if;
  return jsonb_build_object('success', true, 'idempotent', true, 'message', '이미 충전되었습니다.',
                            'new_balance', p_account.balance, 'charge_counts_as_sales', v_txn.counts_as_sales,
                            'transaction_id', v_txn.id);
end
$$;

-- One charge of an account the caller has locked: the replay or refusal of
-- pos_private.charge_refusal_or_replay, else the charge
-- (pos_private.charge_prepaid_account); a card charge only on its evidence,
-- which the charge row then names.
create or replace function pos_private.charge_locked_account(
  p_staff public.staff, p_device public.store_devices, p_account public.store_prepaid_accounts, p_amount integer,
  p_name text, p_method text, p_approval_no text, p_card_no text, p_card_name text, p_acquirer text, p_request_id uuid,
  p_reason text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_early jsonb := pos_private.charge_refusal_or_replay(p_account, p_amount, p_method, p_approval_no, p_card_no, p_request_id);
  v_event uuid;
  v_answer jsonb;
begin
  if v_early is not null then
    return v_early;
  end if;
  if p_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_DELETED');
  end if;
  if p_method = 'card' then
    v_event := pos_private.card_charge_evidence(p_device, p_amount, p_approval_no);
    if v_event is null then
      return jsonb_build_object('success', false, 'error', 'CARD_APPROVAL_EVIDENCE_MISSING',
                                'message', '카드 승인 기록을 확인하지 못해 충전하지 않았습니다.');
    end if;
  end if;
  v_answer := pos_private.charge_prepaid_account(p_staff, p_device, p_account, p_amount, p_name, p_method, p_approval_no,
                                                 p_card_no, p_card_name, p_acquirer, p_request_id, p_reason);
  if v_event is not null and (v_answer ->> 'success')::boolean then
    update public.store_prepaid_transactions set checkout_event_id = v_event where id = (v_answer ->> 'transaction_id')::uuid;
  end if;
  return v_answer;
end
$$;

-- Charges a member's balance (found by phone); the member's account in the store is opened on the first charge.
create or replace function public.pos_charge_store_prepaid(
  p_store_id uuid, p_phone text, p_amount integer, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null, p_method text default 'cash', p_reason text default null, p_name text default null,
  p_approval_no text default null, p_card_no text default null, p_card_name text default null, p_acquirer text default null,
  p_request_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_name text := nullif(btrim(left(coalesce(p_name, ''), 100)), '');
  v_early jsonb := pos_private.charge_refusal(p_amount, p_method, p_approval_no);
  v_member pos_private.members;
  v_account public.store_prepaid_accounts;
begin
  if v_early is not null then
    return v_early;
  end if;
  select * into v_member from pos_private.members where phone = pos_private.phone_digits(p_phone);
  if not found then
    return jsonb_build_object('success', false, 'error', 'USER_NOT_FOUND', 'message', '회원 정보를 찾지 못했습니다.');
  end if;
  insert into public.store_prepaid_accounts (store_id, user_id, customer_name, customer_phone)
  values (p_store_id, v_member.user_id, coalesce(v_name, v_member.name), v_member.phone)
  on conflict (store_id, user_id) do nothing;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = v_member.user_id for update;
  return pos_private.charge_locked_account(v_staff, v_device, v_account, p_amount, v_name, p_method, p_approval_no,
                                           p_card_no, p_card_name, p_acquirer, p_request_id, p_reason);
end
$$;

-- Charges a prepaid customer's balance (found by user id).
create or replace function public.pos_charge_store_prepaid_customer(
  p_store_id uuid, p_user_id uuid, p_amount integer, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null, p_method text default 'cash', p_reason text default null, p_name text default null,
  p_approval_no text default null, p_card_no text default null, p_card_name text default null, p_acquirer text default null,
  p_request_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_name text := nullif(btrim(left(coalesce(p_name, ''), 100)), '');
  v_early jsonb := pos_private.charge_refusal(p_amount, p_method, p_approval_no);
  v_account public.store_prepaid_accounts;
begin
  if v_early is not null then
    return v_early;
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = p_user_id for update;
  if not found or v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_CUSTOMER_NOT_FOUND');
  end if;
  return pos_private.charge_locked_account(v_staff, v_device, v_account, p_amount, v_name, p_method, p_approval_no,
                                           p_card_no, p_card_name, p_acquirer, p_request_id, p_reason);
end
$$;

revoke all on function pos_private.korea_day(timestamptz) from public, anon, authenticated;
revoke all on function pos_private.charge_refusal(integer, text, text) from public, anon, authenticated;
revoke all on function pos_private.card_charge_evidence(public.store_devices, integer, text) from public, anon, authenticated;
revoke all on function pos_private.charge_locked_account(public.staff, public.store_devices, public.store_prepaid_accounts, integer, text, text, text, text, text, text, uuid, text)
  from public, anon, authenticated;
revoke all on function pos_private.charge_refusal_or_replay(public.store_prepaid_accounts, integer, text, text, text, uuid)
  from public, anon, authenticated;

revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
