-- The three edge functions the interface calls, as stand-ins in SQL. The
-- service calls edge_functions.invoke(name, body) as service_role, with the
-- caller's claims and headers in the request settings; each function answers
-- {status, body}. The outside parties of the real functions (the voucher
-- company, the card refund service, customer push messages) are simulated
-- by tables of this schema. Never part of a hosted project.

create schema if not exists edge_functions;
grant usage on schema edge_functions to service_role;

-- ------------------------------------------------------------- shared checks

-- The caller must hold a signed-in session, as every interface call does.
create or replace function edge_functions.signed_in() returns boolean
language sql stable set search_path = '' as $$
  select pos_private.request_claims() ->> 'role' in ('authenticated', 'service_role')
$$;

create or replace function edge_functions.answer(p_status integer, p_body jsonb) returns jsonb
language sql immutable as $$ select jsonb_build_object('status', p_status, 'body', p_body) $$;

-- The refusal for a device or operator proof that did not hold, or null
-- when `p_check` ran without raising.
create or replace function edge_functions.credential_refusal(p_sqlstate text, p_message text) returns jsonb
language sql immutable as $$
  select case when p_sqlstate = '42501'
    then edge_functions.answer(401, jsonb_build_object('ok', false, 'success', false, 'error', p_message, 'reason', p_message))
    else null end
$$;

-- ------------------------------------------------------- notify-order-ready

-- Customer notifications sent (the push itself is outside this service).
create table if not exists edge_functions.order_ready_notifications (
  order_id uuid primary key,
  store_id uuid not null,
  staff_id uuid not null,
  device_id text,
  notified_at timestamptz not null default now()
);

-- Tells the customer that the order is ready, once per order.
create or replace function edge_functions.notify_order_ready(p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_store_id uuid;
  v_order_id uuid;
  v_staff public.staff;
  v_order public.orders;
begin
  begin
    v_store_id := (p_body ->> 'store_id')::uuid;
    v_order_id := (p_body ->> 'order_id')::uuid;
  exception when others then
    return edge_functions.answer(400, jsonb_build_object('ok', false, 'reason', 'INVALID_REQUEST'));
  end;
  begin
    v_staff := pos_private.require_operator(v_store_id, p_body ->> 'device_order_token', p_body ->> 'operator_token',
                                            p_body ->> 'device_id', nullif(p_body ->> 'staff_id', '')::uuid);
  exception when others then
    return coalesce(edge_functions.credential_refusal(sqlstate, sqlerrm),
                    edge_functions.answer(400, jsonb_build_object('ok', false, 'reason', 'INVALID_REQUEST')));
  end;
  select * into v_order from public.orders where id = v_order_id and store_id = v_store_id;
  if not found then
    return edge_functions.answer(404, jsonb_build_object('ok', false, 'reason', 'ORDER_NOT_FOUND'));
  end if;
  if v_order.status <> 'ready' then
    return edge_functions.answer(409, jsonb_build_object('ok', false, 'reason', 'ORDER_NOT_READY'));
  end if;
  insert into edge_functions.order_ready_notifications (order_id, store_id, staff_id, device_id)
  values (v_order.id, v_store_id, v_staff.id, p_body ->> 'device_id')
  on conflict (order_id) do nothing;
  if not found then
    return edge_functions.answer(200, jsonb_build_object('ok', false, 'reason', 'ALREADY_PROCESSED'));
  end if;
  return edge_functions.answer(200, jsonb_build_object('ok', true));
end
$$;

-- ----------------------------------------------------------- inumber-coupon

-- The voucher company's vouchers. Types "02" and "03" are amount vouchers
-- with a balance, others exchange vouchers used whole: a deduction of any
-- amount up to the voucher's price (the menu it is exchanged for may cost
-- less) uses it up.
create table if not exists edge_functions.gift_vouchers (
  coupon_num text primary key,
  comp_code text not null,
  coupon_type text not null,
  product_code text,
  coupon_name text not null,
  sel_price integer not null,
  bal_price integer not null,
  used boolean not null default false,
  end_day date not null
);

-- Deductions (L1), their cancellations (L2) and the orders they were recorded for.
create table if not exists edge_functions.gift_redemptions (
  brand_auth_code text primary key,
  original_auth_code text not null unique,
  coupon_num text not null references edge_functions.gift_vouchers (coupon_num),
  store_id uuid not null,
  amount integer not null,
  order_id text,
  cancelled_at timestamptz,
  created_at timestamptz not null default now()
);

insert into edge_functions.gift_vouchers
  (coupon_num, comp_code, coupon_type, product_code, coupon_name, sel_price, bal_price, end_day)
values
  ('8000000000000017', 'MIRL', '01', 'AMERICANO-R', '아메리카노 교환권', 3000, 3000, current_date + 90),
  ('997000000024', 'MIRL', '02', null, '미렐룬드 금액권 1만원', 10000, 10000, current_date + 90),
  ('8000000000000025', 'MIRL', '01', 'LATTE-R', '카페라떼 교환권 (만료)', 3500, 3500, current_date - 1)
on conflict (coupon_num) do nothing;
insert into edge_functions.gift_vouchers
  (coupon_num, comp_code, coupon_type, product_code, coupon_name, sel_price, bal_price, end_day)
values
  ('8000000000000041', 'MIRL', '01', 'AMERICANO-R', '아메리카노 교환권', 3000, 3000, current_date + 90)
on conflict (coupon_num) do nothing;
insert into edge_functions.gift_vouchers
  (coupon_num, comp_code, coupon_type, product_code, coupon_name, sel_price, bal_price, used, end_day)
values
  ('850000000033', 'MIRL', '00', 'AMERICANO-R', '아메리카노 교환권 (사용됨)', 3000, 3000, true, current_date + 90)
on conflict (coupon_num) do nothing;

-- Whether the voucher is an amount voucher, whose balance a deduction lowers by its amount.
create or replace function edge_functions.is_amount_voucher(p_coupon_type text) returns boolean
language sql immutable as $$
  select p_coupon_type in ('02', '03')
$$;

-- Gives a deduction back to its voucher: an amount voucher gets the amount
-- back, an exchange voucher (used whole by any deduction) is whole again.
create or replace function edge_functions.give_voucher_back(p_redemption edge_functions.gift_redemptions)
returns edge_functions.gift_vouchers
language sql as $$
  update edge_functions.gift_vouchers
  set bal_price = case when edge_functions.is_amount_voucher(coupon_type) then bal_price + p_redemption.amount else sel_price end,
      used = false
  where coupon_num = p_redemption.coupon_num
  returning *
$$;

create or replace function edge_functions.vendor_record(p_voucher edge_functions.gift_vouchers, p_result text,
                                                        p_message text, p_brand_auth_code text default null)
returns jsonb
language sql immutable as $$
  select jsonb_build_object(
    'ResultCode', p_result, 'ResultMsg', p_message,
    'ProductCode', p_voucher.product_code, 'CouponName', p_voucher.coupon_name,
    'SelPrice', p_voucher.sel_price, 'UsePrice', p_voucher.sel_price, 'BalPrice', p_voucher.bal_price,
    'BrandAuthCode', p_brand_auth_code, 'UseYN', case when p_voucher.used then 'Y' else 'N' end,
    'EndDay', to_char(p_voucher.end_day, 'YYYYMMDD'))
$$;

-- Lookup ("L0"), deduction ("L1"), recording a deduction against its order
-- ("L1" with recordOnly) and cancellation ("L2").
create or replace function edge_functions.inumber_coupon(p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_process text := p_body ->> 'processType';
  v_store_id uuid;
  v_voucher edge_functions.gift_vouchers;
  v_redemption edge_functions.gift_redemptions;
  v_amount integer;
  v_brand text;
  v_original text;
  v_refusal jsonb;
begin
  if nullif(btrim(p_body ->> 'deviceOrderToken'), '') is null then
    return edge_functions.answer(401, jsonb_build_object('ok', false, 'error', 'MISSING_DEVICE_ORDER_TOKEN',
      'message', '단말 주문 권한이 없습니다.'));
  end if;
  begin
    v_store_id := (p_body ->> 'storeId')::uuid;
    perform pos_private.require_bound_device(v_store_id, p_body ->> 'deviceOrderToken', 'pos', p_body ->> 'deviceId');
  exception when others then
    return edge_functions.answer(401, jsonb_build_object('ok', false, 'error', 'INVALID_DEVICE_ORDER_TOKEN',
      'message', '단말 주문 권한이 만료되었거나 해제되었습니다.'));
  end;

  if v_process = 'L1' and coalesce((p_body ->> 'recordOnly')::boolean, false) then
    select * into v_redemption from edge_functions.gift_redemptions
    where brand_auth_code = p_body ->> 'brandAuthCode' and original_auth_code = p_body ->> 'originalAuthCode'
      and coupon_num = p_body ->> 'couponNum' and store_id = v_store_id and cancelled_at is null
    for update;
    if not found or v_redemption.amount is distinct from (p_body ->> 'authPrice')::integer then
      return edge_functions.answer(200, jsonb_build_object('ok', false, 'recordOnly', true, 'applied', false,
        'error', 'REDEMPTION_NOT_FOUND', 'message', '기프티콘 차감 기록을 찾을 수 없습니다.'));
    end if;
    if v_redemption.order_id is not null and v_redemption.order_id <> p_body ->> 'orderId' then
      return edge_functions.answer(200, jsonb_build_object('ok', false, 'recordOnly', true, 'applied', false,
        'error', 'REDEMPTION_ALREADY_RECORDED', 'message', '다른 주문에 기록된 기프티콘 차감입니다.'));
    end if;
    update edge_functions.gift_redemptions set order_id = p_body ->> 'orderId'
    where brand_auth_code = v_redemption.brand_auth_code;
    return edge_functions.answer(200, jsonb_build_object('ok', true, 'recordOnly', true, 'applied', true,
      'message', '기프티콘 차감이 주문에 기록되었습니다.'));
  end if;

  select * into v_voucher from edge_functions.gift_vouchers
  where coupon_num = regexp_replace(coalesce(p_body ->> 'couponNum', ''), '[^0-9]', '', 'g')
  for update;
  if not found then
    return edge_functions.answer(200, jsonb_build_object('ok', false,
      'vendor', jsonb_build_object('ResultCode', '8001', 'ResultMsg', '존재하지 않는 쿠폰입니다.')));
  end if;

  if v_process = 'L0' then
    if v_voucher.end_day < current_date then
      return edge_functions.answer(200, jsonb_build_object('ok', false, 'compCode', v_voucher.comp_code,
        'couponType', v_voucher.coupon_type, 'vendor', edge_functions.vendor_record(v_voucher, '8003', '유효기간이 만료된 쿠폰입니다.')));
    end if;
    return edge_functions.answer(200, jsonb_build_object('ok', not v_voucher.used, 'compCode', v_voucher.comp_code,
      'couponType', v_voucher.coupon_type, 'originalAuthCode', null,
      'vendor', edge_functions.vendor_record(v_voucher, '0000', '정상')));
  end if;

  if v_process = 'L1' then
    v_amount := (p_body ->> 'authPrice')::integer;
    v_refusal := case
      when v_voucher.end_day < current_date then edge_functions.vendor_record(v_voucher, '8003', '유효기간이 만료된 쿠폰입니다.')
      when v_voucher.used then edge_functions.vendor_record(v_voucher, '8005', '이미 사용된 쿠폰입니다.')
      when v_voucher.comp_code <> p_body ->> 'compCode' or v_voucher.coupon_type <> p_body ->> 'couponType'
        then edge_functions.vendor_record(v_voucher, '8099', '쿠폰 타입이 일치하지 않습니다.')
      when v_amount is null or v_amount <= 0 or v_amount > v_voucher.sel_price or v_amount > v_voucher.bal_price
        then edge_functions.vendor_record(v_voucher, '9981', '차감 금액이 올바르지 않습니다.')
    end;
    if v_refusal is not null then
      return edge_functions.answer(200, jsonb_build_object('ok', false, 'vendor', v_refusal,
        'reconciliation', jsonb_build_object('l0', jsonb_build_object('useYn', v_refusal ->> 'UseYN'), 'rolledBack', false)));
    end if;
    -- The amount sent is what the deduction records (the order's record-only call names it again).
    update edge_functions.gift_vouchers
    set bal_price = case when edge_functions.is_amount_voucher(coupon_type) then bal_price - v_amount else 0 end,
        used = not edge_functions.is_amount_voucher(coupon_type) or bal_price - v_amount = 0
    where coupon_num = v_voucher.coupon_num returning * into v_voucher;
    v_brand := 'B' || upper(substr(pos_private.new_token(), 1, 15));
    v_original := 'O' || upper(substr(pos_private.new_token(), 1, 15));
    insert into edge_functions.gift_redemptions (brand_auth_code, original_auth_code, coupon_num, store_id, amount)
    values (v_brand, v_original, v_voucher.coupon_num, v_store_id, v_amount);
    return edge_functions.answer(200, jsonb_build_object('ok', true, 'compCode', v_voucher.comp_code,
      'couponType', v_voucher.coupon_type, 'originalAuthCode', v_original,
      'vendor', edge_functions.vendor_record(v_voucher, '0000', '정상', v_brand)));
  end if;

  if v_process = 'L2' then
    select * into v_redemption from edge_functions.gift_redemptions
    where brand_auth_code = p_body ->> 'brandAuthCode' and coupon_num = v_voucher.coupon_num and store_id = v_store_id
    for update;
    if not found or v_redemption.cancelled_at is not null then
      return edge_functions.answer(200, jsonb_build_object('ok', false,
        'vendor', edge_functions.vendor_record(v_voucher, '8006', '취소할 수 없는 쿠폰 사용입니다.')));
    end if;
    update edge_functions.gift_redemptions set cancelled_at = now() where brand_auth_code = v_redemption.brand_auth_code;
    v_voucher := edge_functions.give_voucher_back(v_redemption);
    return edge_functions.answer(200, jsonb_build_object('ok', true,
      'vendor', edge_functions.vendor_record(v_voucher, '0000', '정상')));
  end if;

  return edge_functions.answer(400, jsonb_build_object('ok', false, 'error', 'UNKNOWN_PROCESS_TYPE',
    'message', 'processType must be L0, L1 or L2'));
end
$$;

-- ------------------------------------------------------------- kicc-cancel

-- Reversals prepared and finalized by the refund service, one per operation.
create table if not exists edge_functions.reversal_operations (
  operation_id uuid primary key,
  order_id uuid not null,
  request_fingerprint text not null,
  mode text not null,
  origin_plan jsonb not null,
  staff_id uuid not null,
  refund_amount integer,
  finalized_at timestamptz,
  created_at timestamptz not null default now()
);
-- The order lines a refund gives back: {order item id: units}; null when it names none.
alter table edge_functions.reversal_operations add column if not exists refund_items jsonb;

-- A prepared refund holds the units it names against the order's other
-- refunds until it is finalized or abandoned, an owner or manager ends the
-- hold, or the hold lapses (edge_functions.refund_hold_lifetime() after it
-- was taken). Ending a hold keeps the record: the counter's terminal may
-- already have given the money back, and its finalize must still land (it is
-- checked against the refunds finalized, and goes to a person when they took
-- the units meanwhile).
alter table edge_functions.reversal_operations add column if not exists held_at timestamptz;
update edge_functions.reversal_operations set held_at = created_at where held_at is null;
alter table edge_functions.reversal_operations alter column held_at set default now();
alter table edge_functions.reversal_operations alter column held_at set not null;
alter table edge_functions.reversal_operations add column if not exists released_at timestamptz;
alter table edge_functions.reversal_operations add column if not exists released_by uuid;

-- How long a prepared refund holds its units. A terminal's answer comes
-- within minutes and the counter finalizes within seconds of it (it retries
-- every 15 s), so a day leaves a counter that lost its connection after its
-- terminal answered the rest of the shop's day to come back, and a hold left
-- by a counter that never comes back stops blocking the order's other
-- refunds by the next day; an owner or manager can end one sooner.
create or replace function edge_functions.refund_hold_lifetime() returns interval
language sql immutable as $$ select interval '24 hours' $$;

-- Whether a prepared refund still holds its units: not finalized, not ended,
-- not lapsed, and not the cancel of an order that has since been made (a
-- cancel turns down a pending order; it holds nothing of a completed one).
create or replace function edge_functions.reversal_holds(p_operation edge_functions.reversal_operations, p_order_status text)
returns boolean
language sql stable set search_path = '' as $$
  select p_operation.finalized_at is null and p_operation.released_at is null
     and p_operation.held_at > now() - edge_functions.refund_hold_lifetime()
     and p_order_status not in ('cancelled', 'refunded')
     and not (p_operation.mode = 'cancel' and p_order_status in ('ready', 'completed'))
$$;

-- The fields of a planned or finished terminal effect that identify it.
create or replace function edge_functions.effect_identity(p_effect jsonb) returns jsonb
language sql immutable as $$
  select jsonb_build_object('effectId', p_effect -> 'effectId', 'kind', p_effect -> 'kind',
    'amount', p_effect -> 'amount', 'sourceApprovalNo', p_effect -> 'sourceApprovalNo',
    'sourceTransactionId', p_effect -> 'sourceTransactionId', 'sourceTransactionDate', p_effect -> 'sourceTransactionDate')
$$;

-- A whole number of won from a JSON number or a text of digits; null for
-- anything else (fractions, signs, words, values beyond an integer).
create or replace function edge_functions.whole_won(p_value jsonb) returns integer
language sql immutable set search_path = '' as $$
  select case
    when jsonb_typeof(p_value) = 'number' and p_value::text ~ '^[0-9]{1,10}$' and p_value::text::bigint <= 2147483647
      then p_value::text::integer
    when jsonb_typeof(p_value) = 'string' and p_value #>> '{}' ~ '^[0-9]{1,10}$' and (p_value #>> '{}')::bigint <= 2147483647
      then (p_value #>> '{}')::integer
  end
$$;

-- What is left to refund of an order: its total less the refunds finalized.
create or replace function edge_functions.refundable_amount(p_order public.orders) returns integer
language sql stable set search_path = '' as $$
  select p_order.total - coalesce((select sum(refund_amount) from edge_functions.reversal_operations
                                   where order_id = p_order.id and finalized_at is not null), 0)::integer
$$;

-- The lines a request's `refundItems` name, as {order item id: units}: each
-- entry an object naming a line of the order and a whole number of units of
-- at least 1 (entries of one line add up). Null when the request names none;
-- the text 'invalid' when an entry is not such.
create or replace function edge_functions.refund_item_units(p_order_id uuid, p_items jsonb) returns jsonb
language sql stable set search_path = '' as $$
  select case
    when p_items is null or jsonb_typeof(p_items) = 'null'
         or (jsonb_typeof(p_items) = 'array' and jsonb_array_length(p_items) = 0) then null
    when jsonb_typeof(p_items) <> 'array'
         or exists (select 1 from jsonb_array_elements(p_items) i
                    where jsonb_typeof(i) <> 'object'
                       or coalesce(edge_functions.whole_won(i -> 'quantity'), 0) < 1
                       or not exists (select 1 from public.order_items l
                                      where l.order_id = p_order_id and l.id::text = i ->> 'orderItemId')) then '"invalid"'::jsonb
    else (select jsonb_object_agg(item_id, units)
          from (select i ->> 'orderItemId' as item_id, sum(edge_functions.whole_won(i -> 'quantity')) as units
                from jsonb_array_elements(p_items) i group by 1) a)
  end
$$;

-- Whether the units a refund names exceed what is left of a line: its
-- quantity less the units of the order's other refunds, the finalized ones,
-- and with p_pending also those prepared that still hold their units (a
-- refund running on another device).
create or replace function edge_functions.refund_exceeds_lines(
  p_order_id uuid, p_operation_id uuid, p_units jsonb, p_pending boolean) returns boolean
language sql stable set search_path = '' as $$
  select exists (
    select 1
    from jsonb_each_text(coalesce(p_units, '{}'::jsonb)) a
    join public.order_items l on l.order_id = p_order_id and l.id::text = a.key
    where a.value::bigint + coalesce((
            select sum((r.refund_items ->> a.key)::bigint)
            from edge_functions.reversal_operations r join public.orders o on o.id = r.order_id
            where r.order_id = p_order_id and r.operation_id <> p_operation_id
              and (r.finalized_at is not null or (p_pending and edge_functions.reversal_holds(r, o.status)))), 0) > l.quantity)
$$;

-- The named units as the refund history keeps them, all from their lines:
-- name, units and their share of the line's total (rounded down).
create or replace function edge_functions.refund_item_lines(p_order_id uuid, p_units jsonb) returns jsonb
language sql stable set search_path = '' as $$
  select coalesce(jsonb_agg(jsonb_build_object('order_item_id', l.id, 'menu_name', l.menu_name,
                    'quantity', a.value::integer, 'amount', a.value::bigint * l.total_price / l.quantity) order by l.line_no), '[]'::jsonb)
  from jsonb_each_text(coalesce(p_units, '{}'::jsonb)) a
  join public.order_items l on l.order_id = p_order_id and l.id::text = a.key
$$;

-- Whether the order was paid in split tenders (a payment with split lines).
create or replace function edge_functions.order_is_split(p_order_id uuid) returns boolean
language sql stable set search_path = '' as $$
  select exists (select 1 from public.order_payments p
                 where p.order_id = p_order_id and jsonb_typeof(p.card_info -> 'split_payments') = 'array'
                   and jsonb_array_length(p.card_info -> 'split_payments') > 0)
$$;

-- Lists ("list_holds") or ends ("abandon_hold") the holds of a store's
-- prepared refunds, for its owners and managers: only the counter that
-- prepared a refund knows its operation id, and one it never finishes would
-- hold its units until the hold lapses. Ending a hold keeps the record, so
-- that a finalize still in flight lands (checked against the refunds
-- finalized by then).
create or replace function edge_functions.refund_holds(p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_phase text := p_body ->> 'phase';
  v_store_id uuid;
  v_operation_id uuid;
  v_staff public.staff;
  v_operation edge_functions.reversal_operations;
begin
  begin
    v_store_id := (p_body ->> 'storeId')::uuid;
    v_operation_id := nullif(p_body ->> 'operationId', '')::uuid;
  exception when others then
    return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST'));
  end;
  if v_store_id is null or (v_phase = 'abandon_hold' and v_operation_id is null) then
    return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST'));
  end if;
  begin
    v_staff := pos_private.require_operator(v_store_id, p_body ->> 'deviceOrderToken', p_body ->> 'operatorToken',
                                            p_body ->> 'deviceId', nullif(p_body ->> 'staffId', '')::uuid);
  exception when others then
    return coalesce(edge_functions.credential_refusal(sqlstate, sqlerrm),
                    edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST')));
  end;
  if v_staff.role not in ('owner', 'manager') then
    return edge_functions.answer(403, jsonb_build_object('success', false, 'error', 'FORBIDDEN'));
  end if;

  if v_phase = 'list_holds' then
    return edge_functions.answer(200, jsonb_build_object('success', true, 'holds', coalesce((
      select jsonb_agg(jsonb_build_object(
               'operationId', r.operation_id, 'orderId', r.order_id, 'orderNumber', o.order_number, 'mode', r.mode,
               'refundAmount', r.refund_amount, 'refundItems', edge_functions.refund_item_lines(r.order_id, r.refund_items),
               'staffId', r.staff_id, 'staffName', m.name, 'heldAt', r.held_at,
               'holdsUntil', r.held_at + edge_functions.refund_hold_lifetime()) order by r.held_at, r.operation_id)
      from edge_functions.reversal_operations r
      join public.orders o on o.id = r.order_id
      left join public.staff m on m.id = r.staff_id
      where o.store_id = v_store_id and edge_functions.reversal_holds(r, o.status)), '[]'::jsonb)));
  end if;

  select r.* into v_operation
  from edge_functions.reversal_operations r join public.orders o on o.id = r.order_id
  where r.operation_id = v_operation_id and o.store_id = v_store_id
  for update of r;
  if not found then
    return edge_functions.answer(200, jsonb_build_object('success', true, 'missing', true));
  end if;
  if v_operation.finalized_at is not null then
    return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_NOT_SAFE_TO_ABANDON'));
  end if;
  update edge_functions.reversal_operations
  set released_at = coalesce(released_at, now()), released_by = coalesce(released_by, v_staff.id)
  where operation_id = v_operation_id;
  return edge_functions.answer(200, jsonb_build_object('success', true, 'abandoned', true));
end
$$;

-- Prepares ("prepare"), confirms ("finalize") or drops ("abandon") the
-- reversal of an order, on the device and operator proofs of the staff member.
-- The proofs must be of the order's store and the operation of that order, in
-- every phase; a refund, and the terminal effects planned for it, never exceed
-- what is left to refund of the order, nor the units it names what is left of
-- their lines. A cancel of an order made meanwhile is a refund; every answer
-- says which mode was used.
create or replace function edge_functions.kicc_cancel(p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_phase text := p_body ->> 'phase';
  v_operation_id uuid;
  v_order public.orders;
  v_staff public.staff;
  v_operation edge_functions.reversal_operations;
  v_plan jsonb;
  v_effects jsonb;
  v_mode text := coalesce(p_body ->> 'mode', 'refund');
  v_amount integer;
  v_refundable integer;
  v_refuse jsonb;
  v_units jsonb;
  v_items_amount bigint;
begin
  if v_phase in ('list_holds', 'abandon_hold') then
    return edge_functions.refund_holds(p_body);
  end if;
  begin
    v_operation_id := (p_body ->> 'operationId')::uuid;
    -- One reversal step of an order at a time: the amount left is read and written under this lock.
    select * into v_order from public.orders where id = (p_body ->> 'orderId')::uuid for update;
  exception when others then
    return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST'));
  end;
  if v_operation_id is null or nullif(p_body ->> 'requestFingerprint', '') is null or v_mode not in ('cancel', 'refund') then
    return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST'));
  end if;
  -- What a reversal keeps of the caller's text is bounded: the reasons and the
  -- fingerprint are short texts, the refunded lines and effects a short list.
  if octet_length(p_body::text) > 65536
     or exists (select 1 from unnest(array['reason', 'refundReason', 'reasonMemo', 'reasonDetail', 'reasonCode',
                                           'processedBy', 'requestFingerprint']) k
                where char_length(p_body ->> k) > 2000)
     or (jsonb_typeof(p_body -> 'refundItems') = 'array' and jsonb_array_length(p_body -> 'refundItems') > 200)
     or (jsonb_typeof(p_body -> 'originPlan') = 'array' and jsonb_array_length(p_body -> 'originPlan') > 32)
     or (jsonb_typeof(p_body -> 'originEffects') = 'array' and jsonb_array_length(p_body -> 'originEffects') > 32) then
    return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST'));
  end if;
  if v_order.id is null then
    return edge_functions.answer(404, jsonb_build_object('success', false, 'error', 'ORDER_NOT_FOUND'));
  end if;
  begin
    v_staff := pos_private.require_operator(v_order.store_id, p_body ->> 'deviceOrderToken', p_body ->> 'operatorToken',
                                            p_body ->> 'deviceId', nullif(p_body ->> 'staffId', '')::uuid);
  exception when others then
    return coalesce(edge_functions.credential_refusal(sqlstate, sqlerrm),
                    edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_REQUEST')));
  end;
  -- Giving money back needs the refund right of the staff member signed in
  -- on the POS; turning down an app order not yet made does not. An order
  -- that is ready or handed over has been made: its cancel is a refund.
  if v_mode = 'cancel' and v_order.status in ('ready', 'completed') then
    v_mode := 'refund';
  end if;
  if pos_private.reversal_needs_refund_right(v_order, v_mode) and not pos_private.staff_may_refund(v_staff) then
    return edge_functions.answer(403, jsonb_build_object('success', false, 'error', 'FORBIDDEN'));
  end if;
  select * into v_operation from edge_functions.reversal_operations where operation_id = v_operation_id for update;
  -- An operation of another order (and so possibly of another store) is never touched.
  if v_operation.operation_id is not null and v_operation.order_id <> v_order.id then
    return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'));
  end if;

  if v_phase = 'abandon' then
    if v_operation.operation_id is null then
      return edge_functions.answer(200, jsonb_build_object('success', true, 'missing', true));
    end if;
    if v_operation.finalized_at is not null then
      return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_NOT_SAFE_TO_ABANDON'));
    end if;
    delete from edge_functions.reversal_operations where operation_id = v_operation_id;
    return edge_functions.answer(200, jsonb_build_object('success', true, 'abandoned', true));
  end if;

  if v_operation.operation_id is not null and v_operation.request_fingerprint <> p_body ->> 'requestFingerprint' then
    return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_PAYLOAD_CONFLICT'));
  end if;
  if v_operation.finalized_at is not null then
    return edge_functions.answer(200, jsonb_build_object('success', true, 'prepared', false, 'idempotentReplay', true,
      'order_number', v_order.order_number, 'refund_amount', v_operation.refund_amount, 'payment_method', null,
      'mode', v_operation.mode, 'message', '이미 처리된 환불/취소입니다.'));
  end if;
  if v_order.status in ('cancelled', 'refunded') then
    return edge_functions.answer(409, jsonb_build_object('success', false,
      'error', case v_order.status when 'cancelled' then 'ORDER_ALREADY_CANCELLED' else 'ORDER_ALREADY_REFUNDED' end));
  end if;
  v_refundable := edge_functions.refundable_amount(v_order);

  if v_phase = 'prepare' then
    v_plan := coalesce(p_body -> 'originPlan', '[]'::jsonb);
    if jsonb_typeof(v_plan) <> 'array'
       or exists (select 1 from jsonb_array_elements(v_plan) e where edge_functions.whole_won(e -> 'amount') is null) then
      return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'INVALID_ORIGIN_PLAN'));
    end if;
    if v_operation.operation_id is null then
      -- The lines named are the order's, and no more of each than is left of
      -- it, counting the refunds of other devices still running.
      v_units := edge_functions.refund_item_units(v_order.id, p_body -> 'refundItems');
      if v_units = '"invalid"'::jsonb then
        return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'INVALID_REFUND_ITEMS'));
      end if;
      if edge_functions.refund_exceeds_lines(v_order.id, v_operation_id, v_units, true) then
        return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REFUND_ITEMS_EXCEED_LINE',
          'message', '환불 수량이 주문 항목의 남은 수량을 넘습니다.'));
      end if;
      select coalesce(sum((l ->> 'amount')::bigint), 0) into v_items_amount
      from jsonb_array_elements(edge_functions.refund_item_lines(v_order.id, v_units)) l;
      v_amount := case when p_body -> 'amount' is null or jsonb_typeof(p_body -> 'amount') = 'null'
                         then case when v_units is null then v_refundable else least(v_refundable, v_items_amount)::integer end
                       else edge_functions.whole_won(p_body -> 'amount') end;
      -- A part of the order is worth at most its lines at their prices.
      if v_amount is null or v_amount > v_refundable
         or (v_units is not null and v_amount < v_refundable and v_amount > v_items_amount)
         or (select coalesce(sum(edge_functions.whole_won(e -> 'amount')), 0) from jsonb_array_elements(v_plan) e) > v_refundable then
        return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'INVALID_REFUND_AMOUNT',
          'refundable_amount', v_refundable));
      end if;
      -- Which tender a part of a split sale went back to is not known here:
      -- a split sale is refunded whole, as the counter refunds it.
      if v_amount < v_refundable and edge_functions.order_is_split(v_order.id) then
        return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'SPLIT_PARTIAL_REFUND_NOT_SUPPORTED',
          'message', '복합 분할결제는 전액환불만 가능합니다.'));
      end if;
      insert into edge_functions.reversal_operations
        (operation_id, order_id, request_fingerprint, mode, origin_plan, staff_id, refund_amount, refund_items)
      values (v_operation_id, v_order.id, p_body ->> 'requestFingerprint', v_mode,
              (select coalesce(jsonb_agg(edge_functions.effect_identity(e)), '[]') from jsonb_array_elements(v_plan) e),
              v_staff.id, v_amount, v_units);
    elsif v_operation.released_at is not null or v_operation.held_at <= now() - edge_functions.refund_hold_lifetime() then
      -- A hold that was ended or lapsed is taken again only while its units
      -- are still free: the counter goes to its terminal with a hold or not at all.
      if edge_functions.refund_exceeds_lines(v_order.id, v_operation_id, v_operation.refund_items, true) then
        return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REFUND_ITEMS_EXCEED_LINE',
          'message', '환불 수량이 주문 항목의 남은 수량을 넘습니다.'));
      end if;
      update edge_functions.reversal_operations set held_at = now(), released_at = null, released_by = null
      where operation_id = v_operation_id;
    end if;
    return edge_functions.answer(200, jsonb_build_object('success', true, 'prepared', true,
      'idempotentReplay', v_operation.operation_id is not null, 'excludedOriginEffects', '[]'::jsonb,
      'expectedOriginEffectCount', jsonb_array_length(v_plan), 'mode', coalesce(v_operation.mode, v_mode)));
  end if;

  if v_phase = 'finalize' then
    if v_operation.operation_id is null then
      return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_NOT_PREPARED'));
    end if;
    v_effects := coalesce(p_body -> 'originEffects', '[]'::jsonb);
    if jsonb_typeof(v_effects) <> 'array' or jsonb_array_length(v_effects) <> jsonb_array_length(v_operation.origin_plan) then
      return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'ORIGIN_PLAN_COUNT_MISMATCH'));
    end if;
    select jsonb_build_object('success', false, 'error', 'ORIGIN_PLAN_EVIDENCE_MISMATCH') into v_refuse
    from jsonb_array_elements(v_effects) with ordinality e(effect, i)
    where edge_functions.effect_identity(e.effect) <> v_operation.origin_plan -> (e.i::integer - 1)
       or nullif(btrim(e.effect ->> 'refundApprovalNo'), '') is null
    limit 1;
    if v_refuse is not null then
      return edge_functions.answer(409, v_refuse);
    end if;
    -- Checked when it was prepared; a record that would now exceed what was
    -- paid is left for a person to look at.
    if v_operation.refund_amount is null or v_operation.refund_amount > v_refundable then
      return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_MANUAL_REVIEW',
        'reason', 'INVALID_REFUND_AMOUNT', 'refundable_amount', v_refundable));
    end if;
    if edge_functions.refund_exceeds_lines(v_order.id, v_operation_id, v_operation.refund_items, false) then
      return edge_functions.answer(409, jsonb_build_object('success', false, 'error', 'REVERSAL_OPERATION_MANUAL_REVIEW',
        'reason', 'REFUND_ITEMS_EXCEED_LINE'));
    end if;
    -- An order made since the cancel was prepared is refunded, not cancelled.
    v_mode := case when v_operation.mode = 'cancel' and v_order.status in ('ready', 'completed') then 'refund'
                   else v_operation.mode end;
    -- A refund of less than what is left is partial: the order keeps its
    -- status, so the rest can still be refunded.
    if v_mode = 'refund' and v_operation.refund_amount < v_refundable then
      update public.orders set refund_status = 'partial', updated_at = now() where id = v_order.id;
    else
      update public.orders set status = case v_mode when 'cancel' then 'cancelled' else 'refunded' end,
                               refund_status = case v_mode when 'refund' then 'full' else refund_status end,
                               updated_at = now()
      where id = v_order.id;
    end if;
    update edge_functions.reversal_operations set finalized_at = now(), mode = v_mode where operation_id = v_operation_id;
    -- An order reversed whole gives back the coupons it used (unless expired),
    -- before its stamps are taken back: a reward coupon given back is on the card again.
    if v_mode = 'cancel' or v_operation.refund_amount >= v_refundable then
      perform pos_private.return_order_coupons(v_order.id);
    end if;
    -- The stamps the sale earned go back with it: all once the order is wholly
    -- reversed, else those of the units refunded.
    perform pos_private.reverse_order_stamps(v_order.id, v_operation_id,
      v_mode = 'cancel' or v_operation.refund_amount >= v_refundable, v_operation.refund_items,
      v_operation.refund_amount, v_refundable);
    -- What the order took from a store prepaid balance goes back with the refund.
    perform pos_private.refund_order_store_prepaid(v_order.id, v_order.store_id, v_operation.refund_amount, v_staff.id);
    -- The refund joins the first payment's refund history.
    update public.order_payments p
    set kicc_raw_response = coalesce(p.kicc_raw_response, '{}'::jsonb) || jsonb_build_object('cancel_history',
      coalesce(p.kicc_raw_response -> 'cancel_history', '[]'::jsonb) || jsonb_build_array(jsonb_build_object(
        'cancelled_at', now(), 'requested_amount', v_operation.refund_amount,
        'remain_amount', v_refundable - v_operation.refund_amount,
        'revise_type_code', case when v_operation.refund_amount < v_refundable then '32' else '40' end,
        'reason', p_body ->> 'reason', 'refund_reason', p_body ->> 'refundReason', 'reason_memo', p_body ->> 'reasonMemo',
        'refund_items', edge_functions.refund_item_lines(v_order.id, v_operation.refund_items))))
    where p.id = (select id from public.order_payments where order_id = v_order.id order by paid_at limit 1);
    return edge_functions.answer(200, jsonb_build_object('success', true, 'idempotentReplay', false,
      'order_number', v_order.order_number, 'refund_amount', v_operation.refund_amount,
      'cancelledAmount', v_operation.refund_amount, 'payment_method', null, 'mode', v_mode,
      'message', '환불/취소가 완료되었습니다.'));
  end if;

  return edge_functions.answer(400, jsonb_build_object('success', false, 'error', 'UNKNOWN_PHASE'));
end
$$;

-- --------------------------------------------------------------- dispatch

create or replace function edge_functions.invoke(p_name text, p_body jsonb) returns jsonb
language plpgsql security definer set search_path = '' as $$
begin
  if p_name not in ('notify-order-ready', 'inumber-coupon', 'kicc-cancel') then
    return edge_functions.answer(404, jsonb_build_object('code', 'NOT_FOUND', 'message', 'Requested function was not found'));
  end if;
  if not edge_functions.signed_in() then
    return edge_functions.answer(401, jsonb_build_object('code', 'UNAUTHORIZED', 'message', 'A signed-in session is required'));
  end if;
  if jsonb_typeof(p_body) is distinct from 'object' then
    return edge_functions.answer(400, jsonb_build_object('error', 'INVALID_REQUEST'));
  end if;
  return case p_name
    when 'notify-order-ready' then edge_functions.notify_order_ready(p_body)
    when 'inumber-coupon' then edge_functions.inumber_coupon(p_body)
    else edge_functions.kicc_cancel(p_body)
  end;
end
$$;

revoke all on all functions in schema edge_functions from public;
grant execute on function edge_functions.invoke(text, jsonb) to service_role;
