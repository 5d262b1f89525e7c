-- Cash receipts issued and cancelled on the POS's card terminal. The database
-- bounds and records them: an operation is prepared (the amount reserved
-- against the order's eligible amount, the exception limits or the prepaid
-- charge), its dispatch to the terminal is opened, and its outcome recorded.
-- An operation whose terminal outcome is unknown stays listed as unresolved
-- until a person settles it; it is never reopened from a POS.

create table if not exists public.cash_receipt_operations (
  operation_id uuid primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  device_row_id uuid not null references public.store_devices (id),
  staff_id uuid not null references public.staff (id),
  kind text not null check (kind in ('issue', 'cancel')),
  source_type text not null check (source_type in ('order', 'order_payment', 'manager_exception', 'store_prepaid_charge')),
  order_id uuid references public.orders (id),
  store_prepaid_transaction_id uuid references public.store_prepaid_transactions (id),
  -- Cancel: the receipt cancelled, by its issue operation (when it has one) and its source key.
  issue_operation_id uuid references public.cash_receipt_operations (operation_id),
  source_key text check (char_length(source_key) <= 200),
  amount integer not null check (amount > 0),
  purpose text not null check (purpose in ('00', '01')),
  receipt_mode text not null default 'regular' check (receipt_mode in ('regular', 'voluntary')),
  cancel_reason text check (cancel_reason in ('1', '2', '3')),
  exception_reason text check (char_length(exception_reason) <= 300),
  original_approval_no text,
  original_transaction_date text,
  -- "expired": prepared but never sent within 30 minutes; the terminal was never asked.
  status text not null default 'prepared'
    check (status in ('prepared', 'dispatching', 'succeeded', 'rejected', 'ambiguous', 'expired')),
  approval_no text check (char_length(approval_no) <= 64),
  transaction_id text check (char_length(transaction_id) <= 64),
  transaction_date text check (char_length(transaction_date) <= 64),
  error_code text check (char_length(error_code) <= 64),
  prepared_at timestamptz not null default now(),
  dispatched_at timestamptz,
  finished_at timestamptz
);
create index if not exists cash_receipt_operations_store_idx on public.cash_receipt_operations (store_id, status);
create index if not exists cash_receipt_operations_order_idx on public.cash_receipt_operations (order_id);
create index if not exists cash_receipt_operations_source_idx on public.cash_receipt_operations (store_id, source_key);

select pos_private.allow_store_reads('public.cash_receipt_operations');

create or replace function pos_private.cash_receipt_resume_window() returns interval
language sql immutable as $$ select interval '30 minutes' $$;

-- Prepared operations never sent within the window are dropped: the terminal
-- was never asked, so their reservation ends.
create or replace function pos_private.expire_cash_receipt_operations(p_store_id uuid) returns void
language sql security definer set search_path = '' as $$
  update public.cash_receipt_operations set status = 'expired', finished_at = now()
  where store_id = p_store_id and status = 'prepared' and prepared_at < now() - pos_private.cash_receipt_resume_window();
$$;

-- Every cash receipt of the store that holds or held an amount: the issue
-- operations not refused, and the receipts the payment dialog issued with an
-- order (kept in the payment's card information). `issued` once the terminal
-- approved it, `cancelled` once a cancellation succeeded, `cancel_open` while
-- one is under way or unresolved.
create or replace function pos_private.cash_receipt_entries(p_store_id uuid)
returns table (
  source_key text, issue_operation_id uuid, source_type text, order_id uuid, store_prepaid_transaction_id uuid,
  approval_no text, transaction_date text, amount integer, purpose text, receipt_mode text, issued boolean,
  cancelled boolean, cancel_open boolean, issued_at timestamptz)
language sql stable security definer set search_path = '' as $$
  with receipts as (
    select 'op:' || o.operation_id::text as source_key, o.operation_id as issue_operation_id, o.source_type, o.order_id,
           o.store_prepaid_transaction_id, o.approval_no, o.transaction_date, o.amount, o.purpose, o.receipt_mode,
           o.status = 'succeeded' as issued, coalesce(o.finished_at, o.prepared_at) as issued_at
    from public.cash_receipt_operations o
    where o.store_id = p_store_id and o.kind = 'issue' and o.status in ('prepared', 'dispatching', 'succeeded', 'ambiguous')
    union all
    select 'payment:' || p.id::text || ':' || btrim(r ->> 'approval_no'), null, 'order_payment', p.order_id, null,
           btrim(r ->> 'approval_no'), btrim(coalesce(r ->> 'transaction_date', '')),
           case when (r ->> 'amount') ~ '^[0-9]{1,9}$' and (r ->> 'amount')::integer > 0 then (r ->> 'amount')::integer
                else p.amount end,
           case when r ->> 'purpose' = '01' then '01' else '00' end,
           case when r ->> 'mode' = 'voluntary' then 'voluntary' else 'regular' end,
           true, p.paid_at
    from public.order_payments p
    cross join lateral jsonb_array_elements(
      case when jsonb_typeof(p.card_info -> 'cash_receipts') = 'array' and jsonb_array_length(p.card_info -> 'cash_receipts') > 0
             then p.card_info -> 'cash_receipts'
           when jsonb_typeof(p.card_info -> 'cash_receipt') = 'object' then jsonb_build_array(p.card_info -> 'cash_receipt')
           else '[]'::jsonb end) r
    where p.store_id = p_store_id and jsonb_typeof(r) = 'object' and nullif(btrim(r ->> 'approval_no'), '') is not null
  )
  select r.source_key, r.issue_operation_id, r.source_type, r.order_id, r.store_prepaid_transaction_id, r.approval_no,
         r.transaction_date, r.amount, r.purpose, r.receipt_mode, r.issued,
         exists (select 1 from public.cash_receipt_operations c
                 where c.store_id = p_store_id and c.kind = 'cancel' and c.source_key = r.source_key and c.status = 'succeeded'),
         exists (select 1 from public.cash_receipt_operations c
                 where c.store_id = p_store_id and c.kind = 'cancel' and c.source_key = r.source_key
                   and c.status in ('prepared', 'dispatching', 'ambiguous')),
         r.issued_at
  from receipts r
$$;

-- The part of an order's payment that may receive cash receipts: cash
-- payments, and the cash parts of a mixed payment.
create or replace function pos_private.cash_receipt_eligible_amount(p_order_id uuid) returns integer
language sql stable security definer set search_path = '' as $$
  select coalesce(sum(
    case when p.method = 'cash' then p.amount
         when p.method = 'mixed' and jsonb_typeof(p.card_info -> 'split_payments') = 'array' then (
           select coalesce(sum(case when (s ->> 'amount') ~ '^[0-9]{1,9}$' then (s ->> 'amount')::integer else 0 end), 0)
           from jsonb_array_elements(p.card_info -> 'split_payments') s
           where jsonb_typeof(s) = 'object' and s ->> 'method' = 'cash')
         else 0 end), 0)::integer
  from public.order_payments p where p.order_id = p_order_id
$$;

create or replace function pos_private.cash_receipt_reserved_amount(p_store_id uuid, p_order_id uuid) returns integer
language sql stable security definer set search_path = '' as $$
  select coalesce(sum(e.amount), 0)::integer from pos_private.cash_receipt_entries(p_store_id) e
  where e.order_id = p_order_id and not e.cancelled
$$;

-- The active receipt as the interface reads it.
create or replace function pos_private.cash_receipt_json(
  p_source_key text, p_issue_operation_id uuid, p_source_type text, p_approval_no text, p_transaction_date text,
  p_amount integer, p_purpose text, p_mode text)
returns jsonb language sql immutable as $$
  select jsonb_build_object('issueOperationId', p_issue_operation_id, 'sourceKey', p_source_key, 'sourceType', p_source_type,
                            'approvalNo', p_approval_no, 'transactionDate', p_transaction_date, 'amount', p_amount,
                            'purpose', p_purpose, 'mode', p_mode)
$$;

-- The operation's prepared fields as the interface keeps them.
create or replace function pos_private.cash_receipt_prepared_answer(p_op public.cash_receipt_operations)
returns jsonb language sql stable as $$
  select jsonb_build_object('success', true, 'status', p_op.status, 'operationId', p_op.operation_id,
                            'amount', p_op.amount, 'purpose', p_op.purpose, 'mode', p_op.receipt_mode)
         || case when p_op.kind = 'cancel'
                 then jsonb_build_object('approvalNo', p_op.original_approval_no, 'transactionDate', p_op.original_transaction_date)
                 else '{}'::jsonb end
$$;

-- Refusal unless the operation with this id is the same request again.
create or replace function pos_private.cash_receipt_replay(
  p_op public.cash_receipt_operations, p_store_id uuid, p_device_row_id uuid, p_kind text, p_order_id uuid,
  p_amount integer, p_source_key text)
returns jsonb language sql stable as $$
  select case
    when p_op.store_id is distinct from p_store_id or p_op.device_row_id is distinct from p_device_row_id
         or p_op.kind <> p_kind or p_op.order_id is distinct from p_order_id
         or (p_kind = 'issue' and p_op.amount is distinct from p_amount)
         or (p_kind = 'cancel' and p_op.source_key is distinct from p_source_key)
      then jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORIGINAL_PROOF_INVALID')
    else pos_private.cash_receipt_prepared_answer(p_op) end
$$;

-- Reserves an issue: for a completed order within its unreceipted eligible
-- amount, for a store prepaid charge within its amount, or, by an owner or
-- manager, without an order within 100,000 won per receipt and 300,000 won
-- per store and day. The same operation id again answers the first result.
create or replace function public.pos_prepare_cash_receipt_issue(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_operation_id uuid, p_order_id uuid, p_amount integer, p_purpose text, p_exception_reason text default null,
  p_store_prepaid_transaction_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_op public.cash_receipt_operations;
  v_order public.orders;
  v_charge public.store_prepaid_transactions;
  v_source text;
  v_reason text := nullif(btrim(coalesce(p_exception_reason, '')), '');
  v_eligible integer;
  v_reserved integer;
  v_today date := (now() at time zone 'Asia/Seoul')::date;
begin
  if p_operation_id is null or p_amount is null or p_amount < 1 or coalesce(p_purpose, '') not in ('00', '01') then
    return jsonb_build_object('success', false, 'error', 'INVALID_CASH_RECEIPT_REQUEST');
  end if;
  -- One cash receipt decision at a time per store, so limits hold under concurrency.
  perform pg_advisory_xact_lock(hashtext('cash_receipt:' || p_store_id::text));
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id;
  if found then
    return pos_private.cash_receipt_replay(v_op, p_store_id, v_device.id, 'issue', p_order_id, p_amount, null);
  end if;
  perform pos_private.expire_cash_receipt_operations(p_store_id);

  if p_store_prepaid_transaction_id is not null then
    v_source := 'store_prepaid_charge';
    select * into v_charge from public.store_prepaid_transactions
    where id = p_store_prepaid_transaction_id and store_id = p_store_id;
    if not found or v_charge.kind <> 'charge' or p_order_id is not null then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_PREPAID_CHARGE_NOT_ELIGIBLE');
    end if;
    if exists (select 1 from public.cash_receipt_operations where store_prepaid_transaction_id = v_charge.id
               and status in ('prepared', 'dispatching', 'ambiguous')) then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_OPERATION_IN_PROGRESS');
    end if;
    select coalesce(sum(e.amount), 0) into v_reserved from pos_private.cash_receipt_entries(p_store_id) e
    where e.store_prepaid_transaction_id = v_charge.id and not e.cancelled;
    if p_amount > v_charge.amount - v_reserved then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED');
    end if;
  elsif p_order_id is null then
    v_source := 'manager_exception';
    if v_staff.role not in ('owner', 'manager') then
      return jsonb_build_object('success', false, 'error', 'MANAGER_PIN_REQUIRED');
    end if;
    if v_reason is null or char_length(v_reason) < 10 or char_length(v_reason) > 300 then
      return jsonb_build_object('success', false, 'error', 'EXCEPTION_REASON_REQUIRED');
    end if;
    if p_amount > 100000 then
      return jsonb_build_object('success', false, 'error', 'EXCEPTION_OPERATION_LIMIT_EXCEEDED');
    end if;
    select coalesce(sum(e.amount), 0) into v_reserved from pos_private.cash_receipt_entries(p_store_id) e
    where e.source_type = 'manager_exception' and not e.cancelled
      and (e.issued_at at time zone 'Asia/Seoul')::date = v_today;
    if v_reserved + p_amount > 300000 then
      return jsonb_build_object('success', false, 'error', 'EXCEPTION_DAILY_LIMIT_EXCEEDED');
    end if;
  else
    v_source := 'order';
    select * into v_order from public.orders where id = p_order_id and store_id = p_store_id for update;
    if not found then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORDER_NOT_ELIGIBLE');
    end if;
    if v_order.status <> 'completed' then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORDER_NOT_COMPLETED');
    end if;
    v_eligible := pos_private.cash_receipt_eligible_amount(v_order.id);
    if v_eligible <= 0 then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORDER_NOT_ELIGIBLE');
    end if;
    if exists (select 1 from public.cash_receipt_operations where order_id = v_order.id
               and status in ('prepared', 'dispatching', 'ambiguous')) then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_OPERATION_IN_PROGRESS');
    end if;
    if p_amount > v_eligible - pos_private.cash_receipt_reserved_amount(p_store_id, v_order.id) then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED');
    end if;
  end if;

  insert into public.cash_receipt_operations (
    operation_id, store_id, device_row_id, staff_id, kind, source_type, order_id, store_prepaid_transaction_id,
    amount, purpose, exception_reason)
  values (p_operation_id, p_store_id, v_device.id, v_staff.id, 'issue', v_source, p_order_id,
          p_store_prepaid_transaction_id, p_amount, p_purpose, case when v_source = 'manager_exception' then v_reason end)
  returning * into v_op;
  return pos_private.cash_receipt_prepared_answer(v_op);
end
$$;

-- Reserves the cancellation of one active receipt of the order (or of no
-- order: exception and prepaid charge receipts, the former by an owner or
-- manager only). The prepared fields carry the original approval to cancel.
create or replace function public.pos_prepare_cash_receipt_cancel(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_operation_id uuid, p_order_id uuid, p_issue_operation_id uuid, p_source_key text, p_cancel_reason text)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_op public.cash_receipt_operations;
  v_entry record;
begin
  if p_operation_id is null or coalesce(p_cancel_reason, '') not in ('1', '2', '3')
     or nullif(btrim(coalesce(p_source_key, '')), '') is null or char_length(p_source_key) > 200 then
    return jsonb_build_object('success', false, 'error', 'INVALID_CASH_RECEIPT_REQUEST');
  end if;
  perform pg_advisory_xact_lock(hashtext('cash_receipt:' || p_store_id::text));
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id;
  if found then
    return pos_private.cash_receipt_replay(v_op, p_store_id, v_device.id, 'cancel', p_order_id, null, btrim(p_source_key));
  end if;
  perform pos_private.expire_cash_receipt_operations(p_store_id);

  select * into v_entry from pos_private.cash_receipt_entries(p_store_id) e
  where e.source_key = btrim(p_source_key) and e.issued
    and e.order_id is not distinct from p_order_id
    and (p_issue_operation_id is null or e.issue_operation_id = p_issue_operation_id);
  if not found then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORIGINAL_PROOF_INVALID');
  end if;
  if v_entry.cancelled or v_entry.cancel_open then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_CANCEL_IN_PROGRESS');
  end if;
  if v_entry.source_type = 'manager_exception' and v_staff.role not in ('owner', 'manager') then
    return jsonb_build_object('success', false, 'error', 'MANAGER_PIN_REQUIRED');
  end if;
  if nullif(v_entry.transaction_date, '') is null then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORIGINAL_PROOF_INVALID');
  end if;

  insert into public.cash_receipt_operations (
    operation_id, store_id, device_row_id, staff_id, kind, source_type, order_id, store_prepaid_transaction_id,
    issue_operation_id, source_key, amount, purpose, receipt_mode, cancel_reason, original_approval_no,
    original_transaction_date)
  values (p_operation_id, p_store_id, v_device.id, v_staff.id, 'cancel', v_entry.source_type, p_order_id,
          v_entry.store_prepaid_transaction_id, v_entry.issue_operation_id, v_entry.source_key, v_entry.amount,
          v_entry.purpose, v_entry.receipt_mode, p_cancel_reason, v_entry.approval_no, v_entry.transaction_date)
  returning * into v_op;
  return pos_private.cash_receipt_prepared_answer(v_op);
end
$$;

-- The operation of this store, prepared by this POS and this staff member;
-- refusals as {success: false, error}.
create or replace function pos_private.own_cash_receipt_operation(
  p_store_id uuid, p_device_row_id uuid, p_staff_id uuid, p_operation_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_op public.cash_receipt_operations;
begin
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id and store_id = p_store_id for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORIGINAL_PROOF_INVALID');
  end if;
  if v_op.device_row_id <> p_device_row_id then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_RESUME_DEVICE_MISMATCH');
  end if;
  if p_staff_id is not null and v_op.staff_id <> p_staff_id then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_ORIGINAL_PROOF_INVALID');
  end if;
  return null;
end
$$;

-- Renews a prepared operation after the POS restarted: only on the POS and
-- by the staff member that prepared it, and within 30 minutes.
create or replace function public.pos_resume_cash_receipt_operation(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_operation_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_refusal jsonb := pos_private.own_cash_receipt_operation(p_store_id, v_device.id, v_staff.id, p_operation_id);
  v_op public.cash_receipt_operations;
begin
  if v_refusal is not null then
    return v_refusal;
  end if;
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id;
  if v_op.status = 'expired' or (v_op.status = 'prepared' and v_op.prepared_at < now() - pos_private.cash_receipt_resume_window()) then
    update public.cash_receipt_operations set status = 'expired', finished_at = coalesce(finished_at, now())
    where operation_id = p_operation_id;
    return jsonb_build_object('success', false, 'status', 'expired', 'error', 'CASH_RECEIPT_RESUME_EXPIRED');
  end if;
  if v_op.status <> 'prepared' then
    return jsonb_build_object('success', false, 'status', v_op.status, 'error', 'CASH_RECEIPT_DISPATCH_OUTCOME_UNKNOWN');
  end if;
  return jsonb_build_object('success', true, 'status', 'prepared');
end
$$;

-- Opens the dispatch to the terminal, once: a prepared operation of this POS
-- whose order is still as it was.
create or replace function public.pos_begin_cash_receipt_dispatch(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_operation_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_refusal jsonb := pos_private.own_cash_receipt_operation(p_store_id, v_device.id, v_staff.id, p_operation_id);
  v_op public.cash_receipt_operations;
begin
  if v_refusal is not null then
    return v_refusal;
  end if;
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id;
  if v_op.status <> 'prepared' then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_DISPATCH_OUTCOME_UNKNOWN');
  end if;
  if v_op.prepared_at < now() - pos_private.cash_receipt_resume_window() then
    update public.cash_receipt_operations set status = 'expired', finished_at = now() where operation_id = p_operation_id;
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_RESUME_EXPIRED');
  end if;
  if v_op.kind = 'issue' and v_op.order_id is not null
     and not exists (select 1 from public.orders where id = v_op.order_id and status = 'completed') then
    update public.cash_receipt_operations set status = 'rejected', finished_at = now(),
      error_code = 'CASH_RECEIPT_PREPARED_STATE_REQUIRES_MANUAL_RECONCILIATION' where operation_id = p_operation_id;
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_PREPARED_STATE_REQUIRES_MANUAL_RECONCILIATION');
  end if;
  update public.cash_receipt_operations set status = 'dispatching', dispatched_at = now() where operation_id = p_operation_id;
  return jsonb_build_object('success', true, 'status', 'dispatching');
end
$$;

-- Records the terminal's outcome. "succeeded" needs the approval number and
-- date; "rejected" closes a prepared or dispatched operation; "ambiguous"
-- leaves a dispatched one unresolved for a person. The same outcome again
-- answers success; another outcome of a finished operation is refused.
create or replace function public.pos_finish_cash_receipt_operation(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_operation_id uuid, p_outcome text, p_approval_no text default null, p_transaction_id text default null,
  p_transaction_date text default null, p_identifier_masked text default null, p_error_code text default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_device public.store_devices := pos_private.require_paired_device(p_store_id, p_device_order_token, 'pos', p_device_id);
  v_refusal jsonb := pos_private.own_cash_receipt_operation(p_store_id, v_device.id, null, p_operation_id);
  v_op public.cash_receipt_operations;
  v_approval text := left(nullif(btrim(coalesce(p_approval_no, '')), ''), 64);
  v_date text := left(nullif(btrim(coalesce(p_transaction_date, '')), ''), 64);
begin
  perform v_staff;
  if v_refusal is not null then
    return v_refusal;
  end if;
  if coalesce(p_outcome, '') not in ('succeeded', 'rejected', 'ambiguous') then
    return jsonb_build_object('success', false, 'error', 'INVALID_CASH_RECEIPT_OUTCOME');
  end if;
  select * into v_op from public.cash_receipt_operations where operation_id = p_operation_id;
  if v_op.status = p_outcome then
    return jsonb_build_object('success', true, 'status', v_op.status);
  end if;
  if p_outcome = 'succeeded' then
    if v_op.status <> 'dispatching' then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_OPERATION_STATE_CONFLICT');
    end if;
    if v_approval is null or v_date is null then
      return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_SUCCESS_EVIDENCE_REQUIRED');
    end if;
  elsif p_outcome = 'rejected' and v_op.status not in ('prepared', 'dispatching') then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_OPERATION_STATE_CONFLICT');
  elsif p_outcome = 'ambiguous' and v_op.status <> 'dispatching' then
    return jsonb_build_object('success', false, 'error', 'CASH_RECEIPT_OPERATION_STATE_CONFLICT');
  end if;
  update public.cash_receipt_operations set
    status = p_outcome, finished_at = now(),
    approval_no = v_approval, transaction_id = left(nullif(btrim(coalesce(p_transaction_id, '')), ''), 64),
    transaction_date = v_date,
    error_code = left(regexp_replace(btrim(coalesce(p_error_code, '')), '[^A-Za-z0-9_-]', '_', 'g'), 64)
  where operation_id = p_operation_id;
  return jsonb_build_object('success', true, 'status', p_outcome);
end
$$;

-- The store's completed orders of the last seven days (Korea time) that may
-- still receive a receipt or hold active ones, the receipts without an order,
-- and the operations still open or unresolved.
create or replace function public.pos_list_cash_receipt_cases(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_since timestamptz := ((now() at time zone 'Asia/Seoul')::date - 6)::timestamp at time zone 'Asia/Seoul';
  v_orders jsonb;
  v_exceptions jsonb;
  v_unresolved jsonb;
begin
  perform v_staff;
  perform pos_private.expire_cash_receipt_operations(p_store_id);

  -- The store's receipts are read once for every listed order.
  with entries as materialized (select * from pos_private.cash_receipt_entries(p_store_id))
  select coalesce(jsonb_agg(c order by c ->> 'completedAt' desc), '[]'::jsonb) into v_orders from (
    select jsonb_build_object(
      'orderId', o.id, 'orderNumber', o.order_number, 'completedAt', o.updated_at, 'totalAmount', o.total,
      'paymentMethod', o.payment_method, 'eligibleAmount', x.eligible, 'reservedAmount', x.reserved,
      'remainingAmount', greatest(x.eligible - x.reserved, 0),
      'activeReceipts', coalesce((
        select jsonb_agg(pos_private.cash_receipt_json(e.source_key, e.issue_operation_id, e.source_type, e.approval_no,
                                                       e.transaction_date, e.amount, e.purpose, e.receipt_mode)
                         order by e.issued_at)
        from entries e where e.order_id = o.id and e.issued and not e.cancelled), '[]'::jsonb)) c
    from public.orders o
    cross join lateral (
      select pos_private.cash_receipt_eligible_amount(o.id) as eligible,
             (select coalesce(sum(e.amount), 0)::integer from entries e
              where e.order_id = o.id and not e.cancelled) as reserved) x
    where o.store_id = p_store_id and o.status = 'completed' and o.created_at >= v_since and x.eligible > 0
    order by o.updated_at desc
    limit 200) cases;

  select coalesce(jsonb_agg(pos_private.cash_receipt_json(e.source_key, e.issue_operation_id, e.source_type, e.approval_no,
                                                          e.transaction_date, e.amount, e.purpose, e.receipt_mode)
                            order by e.issued_at desc), '[]'::jsonb)
  into v_exceptions
  from pos_private.cash_receipt_entries(p_store_id) e where e.order_id is null and e.issued and not e.cancelled;

  select coalesce(jsonb_agg(jsonb_build_object('operationId', o.operation_id, 'status', o.status, 'kind', o.kind,
                                               'amount', o.amount, 'orderId', o.order_id, 'preparedAt', o.prepared_at)
                            order by o.prepared_at), '[]'::jsonb)
  into v_unresolved
  from public.cash_receipt_operations o
  where o.store_id = p_store_id and o.status in ('prepared', 'dispatching', 'ambiguous');

  return jsonb_build_object('success', true, 'orders', v_orders, 'exceptionReceipts', v_exceptions, 'unresolved', v_unresolved);
end
$$;

-- The slips that can be printed again: issues and cancellations recorded as
-- succeeded between the two dates (Korea time, at most 31 days), newest
-- first, at most 200 with `truncated` when there were more.
create or replace function public.pos_list_cash_receipt_print_history(
  p_store_id uuid, p_device_order_token text, p_operator_token text, p_device_id text, p_staff_id uuid,
  p_start_date date, p_end_date date)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  v_rows jsonb;
begin
  perform v_staff;
  if p_start_date is null or p_end_date is null or p_end_date < p_start_date or p_end_date - p_start_date > 30 then
    return jsonb_build_object('success', false, 'error', 'INVALID_CASH_RECEIPT_HISTORY_RANGE');
  end if;
  select coalesce(jsonb_agg(r order by r ->> 'occurredAt' desc), '[]'::jsonb) into v_rows from (
    select jsonb_build_object(
      'id', o.operation_id, 'kind', o.kind, 'amount', o.amount, 'occurredAt', o.finished_at,
      'isCancelled', o.kind = 'issue' and exists (
        select 1 from public.cash_receipt_operations c
        where c.store_id = p_store_id and c.kind = 'cancel' and c.status = 'succeeded'
          and c.source_key = 'op:' || o.operation_id::text),
      'orderNumber', ord.order_number, 'approvalNo', o.approval_no, 'transactionId', o.transaction_id,
      'transactionDate', o.transaction_date, 'purpose', o.purpose, 'cashierName', s.name) r
    from public.cash_receipt_operations o
    left join public.orders ord on ord.id = o.order_id
    left join public.staff s on s.id = o.staff_id
    where o.store_id = p_store_id and o.status = 'succeeded'
      and o.finished_at >= p_start_date::timestamp at time zone 'Asia/Seoul'
      and o.finished_at < (p_end_date + 1)::timestamp at time zone 'Asia/Seoul'
    order by o.finished_at desc
    limit 201) rows;
  return jsonb_build_object('success', true,
    'receipts', coalesce((select jsonb_agg(value) from (select value from jsonb_array_elements(v_rows) with ordinality t(value, n) where n <= 200) kept), '[]'::jsonb),
    'truncated', jsonb_array_length(v_rows) > 200);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
