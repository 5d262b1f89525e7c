-- Customers at the counter: members looked up by phone or barcode and given
-- stamps by staff, store prepaid customers by their numeric customer number,
-- prepaid charges in cash or by card (each once: a card charge by its approval
-- number, a cash charge by the client's request id), charge cancellations
-- (each once, with the "refund" right), profile edits, and the prepaid
-- history with its member search.

-- ---------------------------------------------------------------- tables

alter table public.store_prepaid_accounts add column if not exists customer_number text
  check (customer_number ~ '^[0-9]{1,20}$');
alter table public.store_prepaid_accounts add column if not exists customer_memo text not null default ''
  check (char_length(customer_memo) <= 500);
create unique index if not exists store_prepaid_accounts_number_idx
  on public.store_prepaid_accounts (store_id, customer_number) where customer_number is not null and deleted_at is null;

alter table public.store_prepaid_transactions drop constraint if exists store_prepaid_transactions_kind_check;
alter table public.store_prepaid_transactions add constraint store_prepaid_transactions_kind_check
  check (kind in ('charge', 'use', 'restore', 'manual_add', 'manual_deduct', 'refund'));
alter table public.store_prepaid_transactions add column if not exists payment_method text;
alter table public.store_prepaid_transactions add column if not exists approval_no text;
alter table public.store_prepaid_transactions add column if not exists card_no text;
alter table public.store_prepaid_transactions add column if not exists card_name text;
alter table public.store_prepaid_transactions add column if not exists acquirer text;
alter table public.store_prepaid_transactions add column if not exists counts_as_sales boolean not null default false;
alter table public.store_prepaid_transactions add column if not exists request_id uuid;
alter table public.store_prepaid_transactions add column if not exists reverses_transaction_id uuid
  references public.store_prepaid_transactions (id);
-- A charge is made once per client request and once per card approval; a charge is cancelled once.
create unique index if not exists store_prepaid_transactions_request_idx
  on public.store_prepaid_transactions (store_id, request_id) where request_id is not null;
create unique index if not exists store_prepaid_transactions_card_charge_idx
  on public.store_prepaid_transactions (store_id, approval_no) where kind = 'charge' and payment_method = 'card';
create unique index if not exists store_prepaid_transactions_reversal_idx
  on public.store_prepaid_transactions (reverses_transaction_id) where reverses_transaction_id is not null;
create index if not exists store_prepaid_transactions_store_time_idx
  on public.store_prepaid_transactions (store_id, created_at);

-- The member barcode of the app ("MIR" and ten digits).
alter table pos_private.members add column if not exists barcode text unique check (barcode ~ '^MIR[0-9]{10}$');

-- The moment from which prepaid charges count as sales (and carry VAT).
create table if not exists pos_private.prepaid_settings (
  only_row boolean primary key default true check (only_row),
  charge_sales_from timestamptz not null
);
insert into pos_private.prepaid_settings (charge_sales_from) values ('2026-01-01T00:00:00+09:00') on conflict do nothing;

-- Stamps given by staff: one row per request id, holding the first answer,
-- written in the transaction that changes the count.
create table if not exists pos_private.manual_stamp_requests (
  request_id uuid primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  operator_token_hash text not null,
  staff_id uuid not null references public.staff (id),
  stamp_count integer not null check (stamp_count between 1 and 20),
  reason text,
  answer jsonb not null,
  created_at timestamptz not null default now()
);

-- ---------------------------------------------------------------- helpers

-- The customer fields the panel reads, for a member of the store.
create or replace function pos_private.member_fields(p_store_id uuid, p_member pos_private.members) returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'user_id', p_member.user_id, 'name', coalesce(p_member.name, ''), 'phone', p_member.phone,
    'customer_number', a.customer_number, 'customer_memo', coalesce(a.customer_memo, ''), 'identifier_type', 'phone',
    'stamp_count', coalesce(s.stamp_count, 0), 'stamp_target', coalesce(s.stamp_target, 10),
    'prepaid_balance', coalesce(a.balance, 0))
  from (select 1) one
  left join pos_private.member_stamps s on s.store_id = p_store_id and s.user_id = p_member.user_id
  left join public.store_prepaid_accounts a
    on a.store_id = p_store_id and a.user_id = p_member.user_id and a.deleted_at is null
$$;

create or replace function pos_private.prepaid_customer_fields(p_account public.store_prepaid_accounts) returns jsonb
language sql stable set search_path = '' as $$
  select jsonb_build_object(
    'user_id', p_account.user_id, 'name', coalesce(p_account.customer_name, ''),
    'phone', coalesce(p_account.customer_phone, ''), 'customer_number', p_account.customer_number,
    'customer_memo', p_account.customer_memo, 'identifier_type', 'customer_number',
    'stamp_count', 0, 'stamp_target', 10, 'prepaid_balance', p_account.balance)
$$;

create or replace function pos_private.may_refund(p_staff public.staff) returns boolean
language sql stable set search_path = '' as $$
  select p_staff.role in ('owner', 'manager') or 'refund' = any (p_staff.permissions)
$$;

-- ---------------------------------------------------------------- lookups and registration

-- Finds a member by the full number (10 or 11 digits) or by the last four
-- (also the last four of 7 digits that begin with a mobile prefix). A last-four
-- search looks only at the store's own members, and several give the list.
create or replace function public.pos_lookup_member(
  p_phone text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_digits text := pos_private.phone_digits(p_phone);
  v_last4 text;
  v_member pos_private.members;
  v_members jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if char_length(v_digits) in (10, 11) then
    select * into v_member from pos_private.members where phone = v_digits;
    if not found then
      return jsonb_build_object('found', false, 'user_id', null, 'lookup_type', 'full');
    end if;
    return pos_private.member_fields(p_store_id, v_member) || jsonb_build_object('found', true, 'lookup_type', 'full');
  end if;
  if char_length(v_digits) = 4 then
    v_last4 := v_digits;
  elsif char_length(v_digits) = 7 and left(v_digits, 3) in ('010', '011', '016', '017', '018', '019') then
    v_last4 := right(v_digits, 4);
  else
    return jsonb_build_object('found', false, 'user_id', null, 'error', 'INVALID_PHONE');
  end if;
  select coalesce(jsonb_agg(pos_private.member_fields(p_store_id, m) order by m.name, m.phone), '[]'::jsonb) into v_members
  from (select m.* from pos_private.members m
        where right(m.phone, 4) = v_last4
          and (exists (select 1 from pos_private.member_stamps s where s.store_id = p_store_id and s.user_id = m.user_id)
               or exists (select 1 from public.store_prepaid_accounts a
                          where a.store_id = p_store_id and a.user_id = m.user_id and a.deleted_at is null))
        order by m.name, m.phone limit 20) m;
  if jsonb_array_length(v_members) = 0 then
    return jsonb_build_object('found', false, 'user_id', null, 'lookup_type', 'last4');
  end if;
  if jsonb_array_length(v_members) > 1 then
    return jsonb_build_object('found', false, 'user_id', null, 'lookup_type', 'last4', 'error', 'MULTIPLE_MEMBERS',
                              'members', v_members);
  end if;
  return (v_members -> 0) || jsonb_build_object('found', true, 'lookup_type', 'last4');
end
$$;

create or replace function public.pos_lookup_store_prepaid_customer(
  p_store_id uuid, p_customer_number text, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_number text := btrim(coalesce(p_customer_number, ''));
  v_account public.store_prepaid_accounts;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_number !~ '^[0-9]{1,20}$' then
    return jsonb_build_object('found', false, 'error', 'INVALID_CUSTOMER_NUMBER');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and customer_number = v_number and deleted_at is null;
  if not found then
    return jsonb_build_object('found', false, 'error', 'CUSTOMER_NOT_FOUND');
  end if;
  return pos_private.prepaid_customer_fields(v_account) || jsonb_build_object('found', true);
end
$$;

create or replace function public.pos_lookup_member_by_barcode(
  p_barcode text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_code text := upper(btrim(left(coalesce(p_barcode, ''), 64)));
  v_member pos_private.members;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_code !~ '^MIR[0-9]{10}$' then
    return jsonb_build_object('found', false, 'error', 'INVALID_BARCODE');
  end if;
  select * into v_member from pos_private.members where barcode = v_code;
  if not found then
    return jsonb_build_object('found', false);
  end if;
  return pos_private.member_fields(p_store_id, v_member) || jsonb_build_object('found', true);
end
$$;

-- Registers a walk-in member by an 11-digit mobile number, as a member of the store.
create or replace function public.pos_register_walk_in_member(
  p_phone text, p_name text, p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_digits text := pos_private.phone_digits(p_phone);
  v_name text := nullif(btrim(coalesce(p_name, '')), '');
  v_user uuid;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_digits !~ '^01[0-9]{9}$' then
    return jsonb_build_object('success', false, 'error', 'INVALID_PHONE', 'message', '휴대폰 번호 11자리를 입력해주세요.');
  end if;
  if char_length(coalesce(v_name, '')) > 100 then
    return jsonb_build_object('success', false, 'error', 'INVALID_NAME', 'message', '이름은 100자까지 입력할 수 있습니다.');
  end if;
  if exists (select 1 from pos_private.members where phone = v_digits) then
    return jsonb_build_object('success', false, 'error', 'ALREADY_REGISTERED', 'message', '이미 등록된 번호입니다.');
  end if;
  insert into pos_private.members (user_id, name, phone) values (gen_random_uuid(), v_name, v_digits)
  returning user_id into v_user;
  insert into pos_private.member_stamps (store_id, user_id) values (p_store_id, v_user) on conflict do nothing;
  return jsonb_build_object('success', true, 'user_id', v_user, 'message', '회원으로 등록되었습니다.');
end
$$;

create or replace function public.pos_register_store_prepaid_customer_profile(
  p_store_id uuid, p_customer_number text, p_name text, p_customer_memo text, p_device_order_token text,
  p_operator_token text, p_device_id text, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_number text := btrim(coalesce(p_customer_number, ''));
  v_name text := btrim(coalesce(p_name, ''));
  v_memo text := btrim(coalesce(p_customer_memo, ''));
  v_user uuid := gen_random_uuid();
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_number !~ '^[0-9]{1,20}$' then
    return jsonb_build_object('success', false, 'error', 'INVALID_CUSTOMER_NUMBER',
                              'message', '선결제 고객번호는 1~20자리 숫자로 입력해주세요.');
  end if;
  if char_length(v_name) > 100 or char_length(v_memo) > 500 then
    return jsonb_build_object('success', false, 'error', 'INVALID_PROFILE', 'message', '고객명은 100자, 메모는 500자까지 입력할 수 있습니다.');
  end if;
  if exists (select 1 from public.store_prepaid_accounts
             where store_id = p_store_id and customer_number = v_number and deleted_at is null) then
    return jsonb_build_object('success', false, 'error', 'CUSTOMER_NUMBER_TAKEN', 'message', '이미 등록된 선결제 고객번호입니다.');
  end if;
  insert into public.store_prepaid_accounts (store_id, user_id, customer_name, customer_number, customer_memo)
  values (p_store_id, v_user, nullif(v_name, ''), v_number, v_memo);
  return jsonb_build_object('success', true, 'user_id', v_user, 'message', '선결제 고객이 등록되었습니다.');
end
$$;

create or replace function public.pos_update_store_prepaid_customer(
  p_store_id uuid, p_user_id uuid, p_name text, p_customer_memo text, p_device_order_token text,
  p_operator_token text, p_device_id text, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
  v_memo text := btrim(coalesce(p_customer_memo, ''));
  v_account public.store_prepaid_accounts;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if char_length(v_name) > 100 or char_length(v_memo) > 500 then
    return jsonb_build_object('success', false, 'error', 'INVALID_PROFILE', 'message', '고객명은 100자, 메모는 500자까지 입력할 수 있습니다.');
  end if;
  update public.store_prepaid_accounts set customer_name = nullif(v_name, ''), customer_memo = v_memo, updated_at = now()
  where store_id = p_store_id and user_id = p_user_id and deleted_at is null
  returning * into v_account;
  if not found then
    return jsonb_build_object('success', false, 'error', 'STORE_PREPAID_CUSTOMER_NOT_FOUND');
  end if;
  return jsonb_build_object('success', true, 'user_id', v_account.user_id, 'name', coalesce(v_account.customer_name, ''),
                            'customer_memo', v_account.customer_memo);
end
$$;

-- ---------------------------------------------------------------- manual stamps

-- Stamps a staff member gives a member by hand. The operator session alone
-- names the store and the staff; a request id answers its first answer again.
create or replace function public.manual_accumulate_stamp(
  p_device_id text, p_phone text, p_count integer, p_reason text, p_request_id uuid, p_operator_token text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_header uuid := pos_private.request_store_id();
  v_hash text := pos_private.digest_hex(btrim(coalesce(p_operator_token, '')));
  v_session public.operator_sessions;
  v_staff public.staff;
  v_member pos_private.members;
  v_stamps pos_private.member_stamps;
  v_previous jsonb;
  v_given bigint;
  v_total integer;
  v_rewards integer;
  v_offer uuid;
  v_answer jsonb;
begin
  select s.* into v_session from public.operator_sessions s
  join public.store_devices d on d.id = s.device_row_id and d.revoked_at is null
  where s.token_hash = v_hash and s.device_id = coalesce(p_device_id, '') and s.revoked_at is null;
  if not found or (v_header is not null and v_header is distinct from v_session.store_id) then
    return jsonb_build_object('success', false, 'error', 'INVALID_OPERATOR_TOKEN_OR_DEVICE');
  end if;
  if v_session.expires_at <= now() then
    return jsonb_build_object('success', false, 'error', 'OPERATOR_SESSION_EXPIRED');
  end if;
  select * into v_staff from public.staff where id = v_session.staff_id and store_id = v_session.store_id and is_active;
  if not found then
    return jsonb_build_object('success', false, 'error', 'OPERATOR_STAFF_INACTIVE');
  end if;
  if p_count is null or p_count not between 1 and 20 then
    return jsonb_build_object('success', false, 'error', 'COUNT_OUT_OF_RANGE');
  end if;
  if p_request_id is null then
    return jsonb_build_object('success', false, 'error', 'REQUEST_ID_REQUIRED');
  end if;
  select answer into v_previous from pos_private.manual_stamp_requests
  where request_id = p_request_id and store_id = v_session.store_id;
  if found then
    return v_previous;
  end if;
  if pos_private.phone_digits(p_phone) !~ '^[0-9]{10,11}$' then
    return jsonb_build_object('success', false, 'error', 'INVALID_PHONE');
  end if;
  select * into v_member from pos_private.members where phone = pos_private.phone_digits(p_phone);
  if not found then
    return jsonb_build_object('success', false, 'error', 'USER_NOT_FOUND');
  end if;
  -- One login hands out at most 100 stamps.
  select coalesce(sum(stamp_count), 0) into v_given from pos_private.manual_stamp_requests where operator_token_hash = v_hash;
  if v_given + p_count > 100 then
    return jsonb_build_object('success', false, 'error', 'OPERATOR_SESSION_LIMIT_EXCEEDED');
  end if;
  insert into pos_private.member_stamps (store_id, user_id) values (v_session.store_id, v_member.user_id) on conflict do nothing;
  select * into v_stamps from pos_private.member_stamps
  where store_id = v_session.store_id and user_id = v_member.user_id for update;
  v_total := v_stamps.stamp_count + p_count;
  v_rewards := v_total / v_stamps.stamp_target;
  if v_rewards > 0 then
    select id into v_offer from pos_private.coupon_offers
    where is_stamp_reward and is_active and kind = 'user'
      and (store_ids is null or v_session.store_id = any (store_ids))
    order by id limit 1;
    -- Without a reward to give, the stamps keep counting instead of being spent.
    if v_offer is null then
      v_rewards := 0;
    else
      insert into pos_private.coupon_codes (code, offer_id, user_id, expires_at)
      select 'STAMP' || upper(substr(pos_private.new_token(), 1, 16)), v_offer, v_member.user_id, now() + interval '90 days'
      from generate_series(1, v_rewards);
    end if;
  end if;
  v_total := v_total - v_rewards * v_stamps.stamp_target;
  update pos_private.member_stamps set stamp_count = v_total
  where store_id = v_session.store_id and user_id = v_member.user_id;
  v_answer := jsonb_build_object('success', true, 'added', p_count, 'current_count', v_total,
                                 'target_count', v_stamps.stamp_target, 'is_completed', v_rewards > 0);
  insert into pos_private.manual_stamp_requests (request_id, store_id, user_id, operator_token_hash, staff_id, stamp_count, reason, answer)
  values (p_request_id, v_session.store_id, v_member.user_id, v_hash, v_staff.id, p_count, left(p_reason, 200), v_answer);
  -- The store's stamp history (its table comes with the staff and stamp history migration).
  insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason)
  values (v_session.store_id, v_member.user_id, 'manual_add', p_count, left(p_reason, 200));
  return v_answer;
end
$$;

-- ---------------------------------------------------------------- charges

create or replace function public.store_prepaid_charge_sales_from() returns text
language sql stable security definer set search_path = '' as $$
  select to_char(charge_sales_from at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') from pos_private.prepaid_settings
$$;

-- One charge of an account locked by the caller, within the balance limit,
-- keeping the name given with it. A card charge is made once per approval
-- number and a cash charge once per request id: a replay answers the first charge.
create or replace function pos_private.charge_prepaid_account(
  p_staff public.staff, p_device public.store_devices, p_account public.store_prepaid_accounts, p_amount integer,
  p_name text, p_method text, p_approval_no text, p_card_no text, p_card_name text, p_acquirer text, p_request_id uuid,
  p_reason text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_balance integer;
  v_counts boolean;
  v_id uuid;
begin
  if p_account.balance::bigint + p_amount > 1000000 then
    return jsonb_build_object('success', false, 'error', 'BALANCE_LIMIT_EXCEEDED', 'message', '최대 보유 잔액은 1,000,000원입니다.');
  end if;
  update public.store_prepaid_accounts
  set balance = balance + p_amount, customer_name = coalesce(p_name, customer_name), updated_at = now()
  where store_id = p_account.store_id and user_id = p_account.user_id returning balance into v_balance;
  select now() >= charge_sales_from into v_counts from pos_private.prepaid_settings;
  insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, reason, staff_id, device_row_id,
                                                 payment_method, approval_no, card_no, card_name, acquirer, counts_as_sales, request_id)
  values (p_account.store_id, p_account.user_id, 'charge', p_amount, v_balance, nullif(btrim(left(p_reason, 200)), ''),
          p_staff.id, p_device.id, p_method, nullif(btrim(p_approval_no), ''), left(nullif(btrim(p_card_no), ''), 64),
          left(nullif(btrim(p_card_name), ''), 128), left(nullif(btrim(p_acquirer), ''), 128), coalesce(v_counts, false), p_request_id)
  returning id into v_id;
  return jsonb_build_object('success', true, 'message', '충전되었습니다.', 'new_balance', v_balance,
                            'charge_counts_as_sales', coalesce(v_counts, false), 'transaction_id', v_id);
end
$$;

-- Checks a charge request and answers the refusal, the earlier charge of the
-- same approval or request, or null when the charge may be made.
create or replace function pos_private.charge_refusal_or_replay(
  p_store_id uuid, p_amount integer, p_method text, p_approval_no text, p_request_id uuid)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_txn public.store_prepaid_transactions;
begin
  if p_amount is null or p_amount not between 1 and 500000 then
    return jsonb_build_object('success', false, 'error', 'CHARGE_AMOUNT_OUT_OF_RANGE', 'message', '1회 최대 충전 금액은 500,000원입니다.');
  end if;
  if p_method is null or p_method not in ('cash', 'card') then
    return jsonb_build_object('success', false, 'error', 'INVALID_PAYMENT_METHOD');
  end if;
  if p_method = 'card' and coalesce(btrim(p_approval_no), '') !~ '^[0-9A-Za-z-]{1,32}$' then
    return jsonb_build_object('success', false, 'error', 'APPROVAL_NO_REQUIRED');
  end if;
  if p_method = 'card' then
    select * into v_txn from public.store_prepaid_transactions
    where store_id = p_store_id and kind = 'charge' and payment_method = 'card' and approval_no = btrim(p_approval_no);
  elsif p_request_id is not null then
    select * into v_txn from public.store_prepaid_transactions where store_id = p_store_id and request_id = p_request_id;
  end if;
  if v_txn.id is not null then
    if v_txn.amount <> p_amount then
      return jsonb_build_object('success', false, 'error', 'CHARGE_REPLAY_MISMATCH');
    end if;
    return jsonb_build_object('success', true, 'idempotent', true, 'message', '이미 충전되었습니다.',
                              'new_balance', (select balance from public.store_prepaid_accounts
                                              where store_id = p_store_id and user_id = v_txn.user_id),
                              'charge_counts_as_sales', v_txn.counts_as_sales, 'transaction_id', v_txn.id);
  end if;
  return null;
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
  v_early jsonb := pos_private.charge_refusal_or_replay(p_store_id, p_amount, p_method, p_approval_no, p_request_id);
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
  if v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_DELETED');
  end if;
  return pos_private.charge_prepaid_account(v_staff, v_device, v_account, p_amount, v_name, p_method, p_approval_no,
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
  v_early jsonb := pos_private.charge_refusal_or_replay(p_store_id, p_amount, p_method, p_approval_no, p_request_id);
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
  return pos_private.charge_prepaid_account(v_staff, v_device, v_account, p_amount, v_name, p_method, p_approval_no,
                                            p_card_no, p_card_name, p_acquirer, p_request_id, p_reason);
end
$$;

-- Cancels one charge, once: the balance goes down by the charge with a
-- refund row that names it. Needs the "refund" right of the operator.
create or replace function public.pos_cancel_store_prepaid_charge(
  p_store_id uuid, p_charge_transaction_id uuid, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null, p_reason text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_charge public.store_prepaid_transactions;
  v_refund public.store_prepaid_transactions;
  v_account public.store_prepaid_accounts;
begin
  if not pos_private.may_refund(v_staff) then
    return jsonb_build_object('success', false, 'error', 'REFUND_PERMISSION_REQUIRED');
  end if;
  select * into v_charge from public.store_prepaid_transactions
  where id = p_charge_transaction_id and store_id = p_store_id and kind = 'charge' for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'CHARGE_TRANSACTION_NOT_FOUND');
  end if;
  select * into v_account from public.store_prepaid_accounts
  where store_id = p_store_id and user_id = v_charge.user_id for update;
  select * into v_refund from public.store_prepaid_transactions where reverses_transaction_id = v_charge.id;
  if found then
    return jsonb_build_object('success', true, 'idempotent', true, 'reversal_transaction_id', v_refund.id,
                              'new_balance', v_account.balance);
  end if;
  if v_charge.payment_method is null or v_charge.payment_method not in ('cash', 'card', 'easy', 'transfer') then
    return jsonb_build_object('success', false, 'error', 'CHARGE_PAYMENT_METHOD_INVALID');
  end if;
  if v_account.deleted_at is not null then
    return jsonb_build_object('success', false, 'error', 'PREPAID_ACCOUNT_DELETED');
  end if;
  if v_account.balance < v_charge.amount then
    return jsonb_build_object('success', false, 'error', 'INSUFFICIENT_BALANCE_FOR_CHARGE_CANCELLATION');
  end if;
  update public.store_prepaid_accounts set balance = balance - v_charge.amount, updated_at = now()
  where store_id = p_store_id and user_id = v_charge.user_id returning * into v_account;
  insert into public.store_prepaid_transactions (store_id, user_id, kind, amount, balance_after, reason, staff_id, device_row_id,
                                                 payment_method, approval_no, reverses_transaction_id)
  values (p_store_id, v_charge.user_id, 'refund', v_charge.amount, v_account.balance, nullif(btrim(left(p_reason, 200)), ''),
          v_staff.id, v_device.id, v_charge.payment_method, v_charge.approval_no, v_charge.id)
  returning * into v_refund;
  return jsonb_build_object('success', true, 'idempotent', false, 'reversal_transaction_id', v_refund.id,
                            'new_balance', v_account.balance);
end
$$;

-- ---------------------------------------------------------------- history

-- The store's prepaid movements from p_start (inclusive) to p_end (exclusive),
-- newest first, a page at a time (at most 500), with totals by kind of the whole range.
create or replace function public.pos_list_store_prepaid_transactions_range(
  p_store_id uuid, p_start timestamptz, p_end timestamptz, p_device_order_token text, p_operator_token text,
  p_device_id text, p_staff_id uuid default null, p_limit integer default 50, p_offset integer default 0,
  p_user_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_rows jsonb;
  v_summary jsonb;
  v_total bigint;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if p_start is null or p_end is null or p_end <= p_start or p_limit is null or p_limit not between 1 and 500
     or p_offset is null or p_offset not between 0 and 1000000 then
    return jsonb_build_object('success', false, 'error', 'INVALID_RANGE');
  end if;
  select count(*),
         jsonb_build_object(
           'charge', coalesce(sum(amount) filter (where kind = 'charge'), 0),
           'use', coalesce(sum(amount) filter (where kind = 'use'), 0),
           'manual_add', coalesce(sum(amount) filter (where kind = 'manual_add'), 0),
           'manual_deduct', coalesce(sum(amount) filter (where kind = 'manual_deduct'), 0),
           'refund', coalesce(sum(amount) filter (where kind = 'refund'), 0))
    into v_total, v_summary
  from public.store_prepaid_transactions
  where store_id = p_store_id and created_at >= p_start and created_at < p_end
    and (p_user_id is null or user_id = p_user_id);
  select coalesce(jsonb_agg(jsonb_build_object(
           'id', t.id, 'created_at', t.created_at, 'type', t.kind, 'amount', t.amount, 'balance_after', t.balance_after,
           'payment_method', t.payment_method, 'reason', t.reason, 'user_name', a.customer_name,
           'user_phone', a.customer_phone, 'customer_number', a.customer_number, 'approval_no', t.approval_no,
           'related_order_id', t.order_id, 'reverses_transaction_id', t.reverses_transaction_id)
         order by t.created_at desc, t.id), '[]'::jsonb)
    into v_rows
  from (select * from public.store_prepaid_transactions
        where store_id = p_store_id and created_at >= p_start and created_at < p_end
          and (p_user_id is null or user_id = p_user_id)
        order by created_at desc, id limit p_limit offset p_offset) t
  left join public.store_prepaid_accounts a on a.store_id = t.store_id and a.user_id = t.user_id;
  return jsonb_build_object('success', true, 'rows', v_rows, 'summary', v_summary, 'total_count', v_total,
                            'has_more', p_offset + jsonb_array_length(v_rows) < v_total);
end
$$;

-- Prepaid customers of the store by customer number, or by the last four digits of the phone.
create or replace function public.pos_search_store_prepaid_members(
  p_store_id uuid, p_phone_last4 text, p_device_order_token text, p_operator_token text, p_device_id text,
  p_staff_id uuid default null, p_limit integer default 20)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_digits text := coalesce(p_phone_last4, '');
  v_members jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if v_digits !~ '^[0-9]{1,20}$' then
    return jsonb_build_object('success', false, 'error', 'INVALID_LOOKUP');
  end if;
  select coalesce(jsonb_agg(jsonb_build_object(
           'user_id', a.user_id, 'user_name', a.customer_name, 'user_phone', a.customer_phone,
           'customer_number', a.customer_number, 'customer_memo', a.customer_memo, 'balance', a.balance,
           'transaction_count', (select count(*) from public.store_prepaid_transactions t
                                 where t.store_id = a.store_id and t.user_id = a.user_id))
         order by a.customer_name, a.user_id), '[]'::jsonb)
    into v_members
  from (select * from public.store_prepaid_accounts a
        where a.store_id = p_store_id and a.deleted_at is null
          and (a.customer_number = v_digits
               or (char_length(v_digits) = 4 and right(pos_private.phone_digits(a.customer_phone), 4) = v_digits))
        order by a.customer_name, a.user_id limit least(greatest(coalesce(p_limit, 20), 1), 50)) a;
  return jsonb_build_object('success', true, 'members', v_members);
end
$$;

-- ---------------------------------------------------------------- grants

revoke all on function pos_private.member_fields(uuid, pos_private.members) from public, anon, authenticated;
revoke all on function pos_private.prepaid_customer_fields(public.store_prepaid_accounts) from public, anon, authenticated;
revoke all on function pos_private.may_refund(public.staff) from public, anon, authenticated;
revoke all on function pos_private.charge_prepaid_account(public.staff, public.store_devices, public.store_prepaid_accounts, integer, text, text, text, text, text, text, uuid, text) from public, anon, authenticated;
revoke all on function pos_private.charge_refusal_or_replay(uuid, integer, text, text, uuid) from public, anon, authenticated;

revoke execute on function public.pos_lookup_store_prepaid_customer(uuid, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_lookup_store_prepaid_customer(uuid, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_lookup_member_by_barcode(text, uuid, text, text, text, uuid) from public, anon;
grant execute on function public.pos_lookup_member_by_barcode(text, uuid, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_register_walk_in_member(text, text, uuid, text, text, text, uuid) from public, anon;
grant execute on function public.pos_register_walk_in_member(text, text, uuid, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_register_store_prepaid_customer_profile(uuid, text, text, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_register_store_prepaid_customer_profile(uuid, text, text, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_update_store_prepaid_customer(uuid, uuid, text, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_update_store_prepaid_customer(uuid, uuid, text, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.manual_accumulate_stamp(text, text, integer, text, uuid, text) from public, anon;
grant execute on function public.manual_accumulate_stamp(text, text, integer, text, uuid, text) to authenticated, service_role;
revoke execute on function public.store_prepaid_charge_sales_from() from public, anon;
grant execute on function public.store_prepaid_charge_sales_from() to authenticated, service_role;
revoke execute on function public.pos_charge_store_prepaid(uuid, text, integer, text, text, text, uuid, text, text, text, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_charge_store_prepaid(uuid, text, integer, text, text, text, uuid, text, text, text, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_charge_store_prepaid_customer(uuid, uuid, integer, text, text, text, uuid, text, text, text, text, text, text, text, uuid) from public, anon;
grant execute on function public.pos_charge_store_prepaid_customer(uuid, uuid, integer, text, text, text, uuid, text, text, text, text, text, text, text, uuid) to authenticated, service_role;
revoke execute on function public.pos_cancel_store_prepaid_charge(uuid, uuid, text, text, text, uuid, text) from public, anon;
grant execute on function public.pos_cancel_store_prepaid_charge(uuid, uuid, text, text, text, uuid, text) to authenticated, service_role;
revoke execute on function public.pos_list_store_prepaid_transactions_range(uuid, timestamptz, timestamptz, text, text, text, uuid, integer, integer, uuid) from public, anon;
grant execute on function public.pos_list_store_prepaid_transactions_range(uuid, timestamptz, timestamptz, text, text, text, uuid, integer, integer, uuid) to authenticated, service_role;
revoke execute on function public.pos_search_store_prepaid_members(uuid, text, text, text, text, uuid, integer) from public, anon;
grant execute on function public.pos_search_store_prepaid_members(uuid, text, text, text, text, uuid, integer) to authenticated, service_role;
