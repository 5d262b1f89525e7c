-- Payment evidence that the devices report: every step of a terminal checkout
-- that matters for money, so that headquarters learns of every approval even
-- when the order on the device failed. Events are kept per store, are never
-- readable by sessions, and are stored once: a device resends what it has not
-- seen accepted, so a replay is answered as accepted and changes nothing.

create table if not exists public.terminal_checkout_events (
  event_id uuid primary key,
  store_id uuid not null references public.stores (id),
  device_row_id uuid references public.store_devices (id) on delete set null,
  attempt_id uuid not null,
  channel text not null check (channel in ('pos', 'kiosk')),
  method text not null,
  state text not null,
  amount integer not null check (amount >= 0),
  occurred_at timestamptz not null,
  approval_no text,
  transaction_id text,
  transaction_date text,
  client_order_id uuid,
  order_id uuid,
  -- The event as accepted, to tell a replay from another event under the same id.
  event jsonb not null,
  received_at timestamptz not null default now()
);
create index if not exists terminal_checkout_events_store_time_idx
  on public.terminal_checkout_events (store_id, occurred_at);
create index if not exists terminal_checkout_events_attempt_idx
  on public.terminal_checkout_events (store_id, attempt_id);

alter table public.terminal_checkout_events enable row level security;
revoke all on public.terminal_checkout_events from anon, authenticated;

-- A JSON text of min to max characters.
create or replace function pos_private.is_text_within(p_value jsonb, p_min integer, p_max integer)
returns boolean
language sql immutable set search_path = '' as $$
  select jsonb_typeof(p_value) = 'string' and char_length(p_value #>> '{}') between p_min and p_max
$$;

-- A JSON text of 8-4-4-4-12 hexadecimal digits, either case.
create or replace function pos_private.is_uuid_text(p_value jsonb)
returns boolean
language sql immutable set search_path = '' as $$
  select jsonb_typeof(p_value) = 'string'
    and (p_value #>> '{}') ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
$$;

-- A UTC time written "YYYY-MM-DDTHH:MM:SS[.mmm]Z" that names a real instant
-- and prints back to the same text (".000" assumed without milliseconds).
create or replace function pos_private.is_evidence_time(p_value jsonb)
returns boolean
language plpgsql immutable set search_path = '' as $$
declare
  v_text text := p_value #>> '{}';
  v_instant timestamptz;
begin
  if jsonb_typeof(p_value) is distinct from 'string'
     or v_text !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3})?Z$' then
    return false;
  end if;
  begin
    v_instant := v_text::timestamptz;
  exception when others then
    return false;
  end;
  return to_char(v_instant at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
    = case when char_length(v_text) = 20 then left(v_text, 19) || '.000Z' else v_text end;
end
$$;

-- The event with only its known fields when it keeps every field rule, else null.
create or replace function pos_private.checked_checkout_event(p_event jsonb)
returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_amount numeric;
begin
  if jsonb_typeof(p_event) is distinct from 'object'
     or not pos_private.is_uuid_text(p_event -> 'event_id')
     or not pos_private.is_uuid_text(p_event -> 'attempt_id')
     or not pos_private.is_uuid_text(p_event -> 'store_id')
     or jsonb_typeof(p_event -> 'channel') is distinct from 'string'
     or (p_event ->> 'channel') not in ('pos', 'kiosk')
     or not pos_private.is_text_within(p_event -> 'method', 1, 32)
     or not pos_private.is_text_within(p_event -> 'state', 1, 128)
     or jsonb_typeof(p_event -> 'amount') is distinct from 'number'
     or not pos_private.is_evidence_time(p_event -> 'occurred_at')
     or (p_event ? 'approval_no' and not pos_private.is_text_within(p_event -> 'approval_no', 0, 64))
     or (p_event ? 'transaction_id' and not pos_private.is_text_within(p_event -> 'transaction_id', 0, 128))
     or (p_event ? 'transaction_date' and not pos_private.is_text_within(p_event -> 'transaction_date', 0, 32))
     or (p_event ? 'client_order_id' and not pos_private.is_uuid_text(p_event -> 'client_order_id'))
     or (p_event ? 'order_id' and not pos_private.is_uuid_text(p_event -> 'order_id')) then
    return null;
  end if;
  v_amount := (p_event ->> 'amount')::numeric;
  if v_amount <> trunc(v_amount) or v_amount < 0 or v_amount > 2147483647 then
    return null;
  end if;
  return jsonb_strip_nulls(jsonb_build_object(
    'event_id', p_event -> 'event_id', 'attempt_id', p_event -> 'attempt_id', 'store_id', p_event -> 'store_id',
    'channel', p_event -> 'channel', 'method', p_event -> 'method', 'state', p_event -> 'state',
    'amount', to_jsonb(v_amount::bigint), 'occurred_at', p_event -> 'occurred_at',
    'approval_no', p_event -> 'approval_no', 'transaction_id', p_event -> 'transaction_id',
    'transaction_date', p_event -> 'transaction_date', 'client_order_id', p_event -> 'client_order_id',
    'order_id', p_event -> 'order_id'));
end
$$;

-- Stores a batch of at most 50 events of the device's own store and channel.
-- Answers {success: true, accepted: [event_id...]}: the events stored now or
-- before with the same content. An invalid event, one of another store or
-- channel, and one whose id is already taken by different content are left
-- out of `accepted` and change nothing. The device proof comes first.
create or replace function public.report_terminal_checkout_events(
  p_store_id uuid, p_channel text, p_device_order_token text, p_events jsonb)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  -- The channel names the kind of device that may report it ("pos" or "kiosk").
  v_device public.store_devices :=
    pos_private.require_paired_device(p_store_id, p_device_order_token, coalesce(p_channel, ''));
  v_item jsonb;
  v_event jsonb;
  v_id text;
  v_stored jsonb;
  v_stored_store uuid;
  v_accepted jsonb := '[]'::jsonb;
begin
  if jsonb_typeof(p_events) is distinct from 'array' then
    return jsonb_build_object('success', false, 'error', 'INVALID_EVIDENCE_BATCH');
  end if;
  if jsonb_array_length(p_events) > 50 then
    return jsonb_build_object('success', false, 'error', 'EVIDENCE_BATCH_TOO_LARGE');
  end if;
  for v_item in select value from jsonb_array_elements(p_events) loop
    v_event := pos_private.checked_checkout_event(v_item);
    continue when v_event is null
      or (v_event ->> 'store_id')::uuid <> p_store_id
      or v_event ->> 'channel' <> p_channel;
    v_id := v_event ->> 'event_id';
    insert into public.terminal_checkout_events (
      event_id, store_id, device_row_id, attempt_id, channel, method, state, amount, occurred_at,
      approval_no, transaction_id, transaction_date, client_order_id, order_id, event)
    values (
      v_id::uuid, p_store_id, v_device.id, (v_event ->> 'attempt_id')::uuid, v_event ->> 'channel',
      v_event ->> 'method', v_event ->> 'state', (v_event ->> 'amount')::integer,
      (v_event ->> 'occurred_at')::timestamptz, v_event ->> 'approval_no', v_event ->> 'transaction_id',
      v_event ->> 'transaction_date', (v_event ->> 'client_order_id')::uuid, (v_event ->> 'order_id')::uuid, v_event)
    on conflict (event_id) do nothing;
    if not found then
      select event, store_id into v_stored, v_stored_store
      from public.terminal_checkout_events where event_id = v_id::uuid;
      continue when v_stored_store is distinct from p_store_id or v_stored is distinct from v_event;
    end if;
    if not v_accepted ? v_id then
      v_accepted := v_accepted || to_jsonb(v_id);
    end if;
  end loop;
  return jsonb_build_object('success', true, 'accepted', v_accepted);
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
revoke execute on function public.report_terminal_checkout_events(uuid, text, text, jsonb) from public, anon;
grant execute on function public.report_terminal_checkout_events(uuid, text, text, jsonb) to authenticated, service_role;
