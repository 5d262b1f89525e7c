-- Refunds: the orders a refund dialog lists, the refund recovery reports a POS
-- sends to the head office, and the restoring of a simple-pay approval number
-- that the terminal gave too late to be stored with the payment.

-- Whether the staff member may refund: owners and managers always, anyone
-- else with the "refund" right.
create or replace function pos_private.staff_may_refund(p_staff public.staff) returns boolean
language sql stable security definer set search_path = '' as $$
  select p_staff.role in ('owner', 'manager') or 'refund' = any (p_staff.permissions)
$$;
revoke all on function pos_private.staff_may_refund(public.staff) from public, anon, authenticated;

-- The refunds of a payment, newest last, under cancel_history: what the
-- refund dialog shows as the refund history and subtracts from what is left.
alter table public.order_payments add column if not exists kicc_raw_response jsonb;

-- Refund recovery jobs a POS could not settle, one row per operation, for a
-- person at the head office to resolve.
create table if not exists public.refund_recovery_alerts (
  operation_id uuid primary key,
  store_id uuid not null references public.stores (id) on delete cascade,
  order_id uuid,
  phase text not null,
  last_error_code text,
  reported_by uuid references public.staff (id),
  reported_at timestamptz not null default now(),
  resolved_at timestamptz
);
create index if not exists refund_recovery_alerts_store_idx on public.refund_recovery_alerts (store_id, resolved_at);
select pos_private.allow_store_reads('public.refund_recovery_alerts');

-- The orders of the store in a period, newest first, with their lines and
-- payments, filtered by status, channel, payment method and a search text
-- (order number or display number, matched literally).
create or replace function public.pos_list_order_rows(
  p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_start timestamptz default null,
  p_end timestamptz default null, p_statuses text[] default null, p_channels text[] default null,
  p_payment_methods text[] default null, p_search text default null, p_limit integer default 50,
  p_offset integer default 0)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_search text := nullif(btrim(coalesce(p_search, '')), '');
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  return coalesce((
    select jsonb_agg(pos_private.order_with_details(o) order by o.created_at desc, o.id)
    from (select * from public.orders o
          where o.store_id = p_store_id
            and (p_start is null or o.created_at >= p_start)
            and (p_end is null or o.created_at < p_end)
            and (p_statuses is null or o.status = any (p_statuses))
            and (p_channels is null or o.channel = any (p_channels))
            and (p_payment_methods is null or exists (
                  select 1 from public.order_payments p where p.order_id = o.id and p.method = any (p_payment_methods)))
            and (v_search is null or strpos(o.order_number, v_search) > 0
                 or strpos(coalesce(o.display_number, ''), v_search) > 0)
          order by o.created_at desc, o.id
          limit least(greatest(coalesce(p_limit, 50), 1), 200) offset greatest(coalesce(p_offset, 0), 0)) o), '[]'::jsonb);
end
$$;

-- Records the refund recovery jobs a POS reports (each {operation_id,
-- order_id, phase, last_error_code}) and answers which of the reported
-- operations the head office has resolved. Only the store's own reports are
-- touched: an operation reported by another store is neither changed nor
-- answered.
create or replace function public.pos_sync_refund_recovery_alerts(
  p_store_id uuid, p_alerts jsonb, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_staff public.staff;
  v_alert jsonb;
  v_operation uuid;
  v_sent uuid[] := '{}';
begin
  v_staff := pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if jsonb_typeof(p_alerts) is distinct from 'array' or jsonb_array_length(p_alerts) > 100 then
    return jsonb_build_object('ok', false, 'error', 'INVALID_ALERTS');
  end if;
  for v_alert in select * from jsonb_array_elements(p_alerts) loop
    begin
      v_operation := (v_alert ->> 'operation_id')::uuid;
    exception when others then
      return jsonb_build_object('ok', false, 'error', 'INVALID_ALERTS');
    end;
    if v_operation is null or nullif(v_alert ->> 'phase', '') is null then
      return jsonb_build_object('ok', false, 'error', 'INVALID_ALERTS');
    end if;
    insert into public.refund_recovery_alerts (operation_id, store_id, order_id, phase, last_error_code, reported_by)
    values (v_operation, p_store_id, nullif(v_alert ->> 'order_id', '')::uuid, left(v_alert ->> 'phase', 40),
            left(v_alert ->> 'last_error_code', 160), v_staff.id)
    on conflict (operation_id) do update
      set phase = excluded.phase, last_error_code = excluded.last_error_code, reported_by = excluded.reported_by,
          reported_at = now()
      where public.refund_recovery_alerts.store_id = excluded.store_id;
    v_sent := v_sent || v_operation;
  end loop;
  return jsonb_build_object('ok', true, 'resolved_operation_ids', coalesce((
    select jsonb_agg(a.operation_id) from public.refund_recovery_alerts a
    where a.store_id = p_store_id and a.operation_id = any (v_sent) and a.resolved_at is not null), '[]'::jsonb));
end
$$;

-- Stores the approval number of a simple-pay payment whose terminal evidence
-- was kept without it. Only a payment of the store's order whose stored
-- transaction id, date and amount equal the given ones, and which has no
-- approval number yet, is completed; any other answers ok false.
create or replace function public.recover_kicc_terminal_approval(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null, p_device_type text default 'pos',
  p_approval_no text default null, p_transaction_id text default null, p_transaction_date text default null,
  p_amount integer default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_payment public.order_payments;
  v_terminal jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  if nullif(btrim(coalesce(p_approval_no, '')), '') is null then
    return jsonb_build_object('ok', false, 'error', 'INVALID_APPROVAL_NO');
  end if;
  select * into v_payment from public.order_payments p
  where p.order_id = p_order_id and p.store_id = p_store_id
    and p.card_info -> 'kicc_terminal' ->> 'payment_method' = 'easy'
    and p.card_info -> 'kicc_terminal' ->> 'evidence_status' = 'partial'
    and nullif(p.card_info -> 'kicc_terminal' ->> 'approval_no', '') is null
    and p.card_info -> 'kicc_terminal' ->> 'transaction_id' = p_transaction_id
    and p.card_info -> 'kicc_terminal' ->> 'transaction_date' = p_transaction_date
    and p.amount = p_amount
  order by p.paid_at limit 1 for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'PAYMENT_EVIDENCE_NOT_FOUND');
  end if;
  v_terminal := (v_payment.card_info -> 'kicc_terminal')
    || jsonb_build_object('approval_no', btrim(p_approval_no), 'evidence_status', 'complete');
  update public.order_payments set card_info = jsonb_set(card_info, '{kicc_terminal}', v_terminal)
  where id = v_payment.id;
  return jsonb_build_object('ok', true, 'kicc_terminal', v_terminal);
end
$$;

do $$
declare
  v_signature text;
begin
  foreach v_signature in array array[
    'public.pos_list_order_rows(uuid, text, text, text, uuid, timestamptz, timestamptz, text[], text[], text[], text, integer, integer)',
    'public.pos_sync_refund_recovery_alerts(uuid, jsonb, text, text, text, uuid)',
    'public.recover_kicc_terminal_approval(uuid, uuid, text, text, text, uuid, text, text, text, text, integer)'] loop
    execute format('revoke execute on function %s from public, anon', v_signature);
    execute format('grant execute on function %s to authenticated, service_role', v_signature);
  end loop;
end
$$;
