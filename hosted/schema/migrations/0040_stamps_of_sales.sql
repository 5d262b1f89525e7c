-- Stamps move with sales and refunds. A member's counter sale earns one stamp
-- for each unit of a stamp menu of the store's policy, in the transaction
-- that stores the order, once per order; a full card becomes the store's
-- stamp reward coupon and the stamps beyond the target carry over to the next
-- card. A refund takes back what its sale earned (all of it once the order is
-- wholly reversed, else the stamps of the refunded lines), first withdrawing
-- an unused reward coupon those stamps paid for. Every change of a card has
-- its ledger row naming the order.

alter table pos_private.stamp_transactions add column if not exists order_id uuid references public.orders (id) on delete set null;

-- Each change of a card takes the next number while the card is locked, so
-- that a refund can tell which reward coupons came after its sale's stamps.
create sequence if not exists pos_private.stamp_card_moves;

-- Reward coupons a stamp card issued, by a sale (order_id) or by staff.
create table if not exists pos_private.stamp_reward_coupons (
  code_id uuid primary key references pos_private.coupon_codes (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  order_id uuid references public.orders (id) on delete set null,
  card_move bigint not null,
  issued_at timestamptz not null default now()
);
create index if not exists stamp_reward_coupons_card_idx on pos_private.stamp_reward_coupons (store_id, user_id, card_move);

-- What a member's counter order earned: one row per order, written with the
-- card change. `lines` maps each order line to the stamps it earned; `answer`
-- is the stamp result of the call that stored the order (created_xact).
create table if not exists pos_private.order_stamp_earnings (
  order_id uuid primary key references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  added integer not null check (added >= 0),
  lines jsonb not null default '{}'::jsonb,
  card_move bigint,
  answer jsonb not null,
  created_xact xid8 not null default pg_current_xact_id(),
  created_at timestamptz not null default now()
);

-- What each refund of such an order took back, one row per reversal
-- operation. `lines` maps order lines to the stamps asked back for them;
-- `revoked_stamps` is what the card gave back (less when a reward coupon the
-- stamps paid for was already used).
create table if not exists pos_private.order_stamp_reversals (
  operation_id uuid primary key,
  order_id uuid not null references public.orders (id) on delete cascade,
  store_id uuid not null references public.stores (id) on delete cascade,
  user_id uuid not null references pos_private.members (user_id),
  lines jsonb not null,
  requested integer not null check (requested > 0),
  revoked_stamps integer not null check (revoked_stamps >= 0),
  coupons_revoked integer not null check (coupons_revoked >= 0),
  current_count integer not null,
  target_count integer not null,
  created_at timestamptz not null default clock_timestamp()
);
create index if not exists order_stamp_reversals_order_idx on pos_private.order_stamp_reversals (order_id, created_at);

-- ---------------------------------------------------------------- the card

-- Adds stamps to a member's card at a store, inside the caller's transaction
-- (the card is locked). Each full card becomes a coupon of the store's stamp
-- reward offer and the stamps beyond the target stay on the next card;
-- without a reward offer the stamps keep counting, none is lost. Answers
-- {current_count, target_count, coupons_issued, card_move}.
create or replace function pos_private.add_card_stamps(
  p_store_id uuid, p_user_id uuid, p_count integer, p_order_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_card pos_private.member_stamps;
  v_move bigint;
  v_rewards integer;
  v_offer uuid;
begin
  insert into pos_private.member_stamps (store_id, user_id) values (p_store_id, p_user_id) on conflict do nothing;
  select * into v_card from pos_private.member_stamps where store_id = p_store_id and user_id = p_user_id for update;
  v_move := nextval('pos_private.stamp_card_moves');
  v_card.stamp_count := v_card.stamp_count + p_count;
  v_rewards := v_card.stamp_count / v_card.stamp_target;
  if v_rewards > 0 then
    select id into v_offer from pos_private.coupon_offers
    where is_stamp_reward and is_active and kind = 'user' and (store_ids is null or p_store_id = any (store_ids))
    order by id limit 1;
    if v_offer is null then
      v_rewards := 0;
    else
      with issued as (
        insert into pos_private.coupon_codes (code, offer_id, user_id, expires_at)
        select 'STAMP' || upper(substr(pos_private.new_token(), 1, 16)), v_offer, p_user_id, now() + interval '90 days'
        from generate_series(1, v_rewards)
        returning id)
      insert into pos_private.stamp_reward_coupons (code_id, store_id, user_id, order_id, card_move)
      select id, p_store_id, p_user_id, p_order_id, nextval('pos_private.stamp_card_moves') from issued;
    end if;
  end if;
  v_card.stamp_count := v_card.stamp_count - v_rewards * v_card.stamp_target;
  update pos_private.member_stamps set stamp_count = v_card.stamp_count where store_id = p_store_id and user_id = p_user_id;
  return jsonb_build_object('current_count', v_card.stamp_count, 'target_count', v_card.stamp_target,
                            'coupons_issued', v_rewards, 'card_move', v_move);
end
$$;

-- Takes stamps back from a member's card (the card is locked). Stamps the
-- card no longer holds went into a reward coupon: an unused, unexpired reward
-- coupon of this card issued after p_after_move is withdrawn, newest first,
-- and its stamps come back before the count is taken. What a coupon already
-- used has paid for cannot come back: the card stops at 0. Answers
-- {taken, coupons_revoked, current_count, target_count}.
create or replace function pos_private.take_card_stamps(
  p_store_id uuid, p_user_id uuid, p_count integer, p_after_move bigint)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_card pos_private.member_stamps;
  v_coupon uuid;
  v_revoked integer := 0;
  v_taken integer;
begin
  select * into v_card from pos_private.member_stamps where store_id = p_store_id and user_id = p_user_id for update;
  if not found then
    return jsonb_build_object('taken', 0, 'coupons_revoked', 0, 'current_count', 0, 'target_count', 10);
  end if;
  while v_card.stamp_count < p_count loop
    select c.id into v_coupon
    from pos_private.stamp_reward_coupons r join pos_private.coupon_codes c on c.id = r.code_id
    where r.store_id = p_store_id and r.user_id = p_user_id and r.card_move > p_after_move
      and c.status = 'issued' and (c.expires_at is null or c.expires_at > now())
    order by r.card_move desc limit 1
    for update of c;
    exit when not found;
    update pos_private.coupon_codes set status = 'revoked' where id = v_coupon;
    v_revoked := v_revoked + 1;
    v_card.stamp_count := v_card.stamp_count + v_card.stamp_target;
  end loop;
  v_taken := least(p_count, v_card.stamp_count);
  v_card.stamp_count := v_card.stamp_count - v_taken;
  update pos_private.member_stamps set stamp_count = v_card.stamp_count where store_id = p_store_id and user_id = p_user_id;
  return jsonb_build_object('taken', v_taken, 'coupons_revoked', v_revoked, 'current_count', v_card.stamp_count,
                            'target_count', v_card.stamp_target);
end
$$;

-- ---------------------------------------------------------------- earning

-- The menu of an order line, as the store's stamp policy names menus: its
-- menu id, or (the interface sends only UUID menu ids) the one menu of the
-- store that carries the line's name; null when that is not exactly one.
create or replace function pos_private.order_line_menu(p_store_id uuid, p_menu_id uuid, p_menu_name text)
returns text
language sql stable security definer set search_path = '' as $$
  select case when p_menu_id is not null then p_menu_id::text
              else (select min(m.id) from public.menus m
                    where m.name = p_menu_name and (m.store_id is null or m.store_id = p_store_id)
                    having count(*) = 1) end
$$;

-- The stamp result of an order without a member card to change.
create or replace function pos_private.no_stamp_answer(p_duplicate boolean) returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_build_object('success', false, 'added', 0, 'current_count', 0, 'target_count', 0, 'is_completed', false,
                            'coupons_issued', 0, 'duplicate', p_duplicate)
$$;

-- Earns a member's counter order its stamps once its payment is stored.
-- Runs after the receipt snapshot is taken (triggers of one event fire in
-- the order of their names: "order_payments_snapshot" before
-- "order_payments_stamps"), so it adds the stamp receipt to that snapshot.
-- An order that used stamp reward coupons earns none.
create or replace function pos_private.earn_order_stamps() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
  v_lines jsonb;
  v_added integer;
  v_card jsonb;
  v_answer jsonb;
begin
  select * into v_order from public.orders where id = new.order_id;
  if v_order.channel is distinct from 'pos' or v_order.user_id is null
     or not exists (select 1 from pos_private.members where user_id = v_order.user_id)
     or exists (select 1 from pos_private.order_stamp_earnings where order_id = v_order.id) then
    return null;
  end if;
  if jsonb_typeof(v_order.stamp_coupon_ids) = 'array' and jsonb_array_length(v_order.stamp_coupon_ids) > 0 then
    insert into pos_private.order_stamp_earnings (order_id, store_id, user_id, added, answer)
    values (v_order.id, v_order.store_id, v_order.user_id, 0,
            pos_private.no_stamp_answer(false) || jsonb_build_object('error', 'STAMP_COUPON_ORDER'));
    return null;
  end if;
  select coalesce(jsonb_object_agg(i.id, i.quantity), '{}'::jsonb), coalesce(sum(i.quantity), 0)
  into v_lines, v_added
  from public.order_items i
  where i.order_id = v_order.id
    and pos_private.order_line_menu(v_order.store_id, i.menu_id, i.menu_name) = any (
          coalesce((select p.eligible_menu_ids from pos_private.stamp_checkout_policies p where p.store_id = v_order.store_id),
                   '{}'::text[]));
  if v_added = 0 then
    select jsonb_build_object('success', true, 'added', 0, 'current_count', coalesce(s.stamp_count, 0),
                              'target_count', coalesce(s.stamp_target, 10), 'is_completed', false, 'coupons_issued', 0)
    into v_answer
    from (select 1) one
    left join pos_private.member_stamps s on s.store_id = v_order.store_id and s.user_id = v_order.user_id;
    insert into pos_private.order_stamp_earnings (order_id, store_id, user_id, added, answer)
    values (v_order.id, v_order.store_id, v_order.user_id, 0, v_answer);
    return null;
  end if;

  v_card := pos_private.add_card_stamps(v_order.store_id, v_order.user_id, v_added, v_order.id);
  v_answer := jsonb_build_object('success', true, 'added', v_added, 'current_count', v_card -> 'current_count',
    'target_count', v_card -> 'target_count', 'is_completed', (v_card ->> 'coupons_issued')::integer > 0,
    'coupons_issued', v_card -> 'coupons_issued');
  insert into pos_private.order_stamp_earnings (order_id, store_id, user_id, added, lines, card_move, answer)
  values (v_order.id, v_order.store_id, v_order.user_id, v_added, v_lines, (v_card ->> 'card_move')::bigint, v_answer);
  insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason, order_id)
  values (v_order.store_id, v_order.user_id, 'earn', v_added, '주문 ' || v_order.order_number, v_order.id);
  update public.orders set receipt_snapshot = jsonb_set(receipt_snapshot, '{stamp_receipt}',
      (v_answer - 'success') || jsonb_build_object('is_backfilled', false))
  where id = v_order.id and jsonb_typeof(receipt_snapshot) = 'object';
  return null;
end
$$;

drop trigger if exists order_payments_stamps on public.order_payments;
create trigger order_payments_stamps after insert on public.order_payments
  for each row execute function pos_private.earn_order_stamps();

-- The stamp result of a stored order as the creation answers it: what the
-- order earned when this call stored it; for a replay (the order was stored
-- by an earlier call) nothing, marked as a duplicate, as the interface's own
-- recovery reads it.
create or replace function pos_private.order_stamp_answer(p_order_id uuid) returns jsonb
language sql stable security definer set search_path = '' as $$
  select case
    when e.order_id is null then pos_private.no_stamp_answer(false)
    when e.created_xact = pg_current_xact_id_if_assigned() then e.answer || jsonb_build_object('duplicate', false)
    else pos_private.no_stamp_answer(true) end
  from (select 1) one left join pos_private.order_stamp_earnings e on e.order_id = p_order_id
$$;

-- The answer of a stored order, the same for its first creation and every
-- replay but for the stamps, which only the first creation earns.
create or replace function pos_private.created_order_answer(p_order public.orders)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'success', true, 'order_id', p_order.id, 'order_number', p_order.order_number,
    'display_number', p_order.display_number, 'client_order_id', p_order.client_order_id,
    'receipt_snapshot', (select o.receipt_snapshot from public.orders o where o.id = p_order.id),
    'postpay_stamp_claim', null,
    'stamp', pos_private.order_stamp_answer(p_order.id))
$$;

-- ---------------------------------------------------------------- refunds

-- Takes back what a finalized reversal operation of an order undoes of its
-- earned stamps, once per operation: every stamp not yet taken back when the
-- order is wholly reversed (p_full), else those of the refunded lines
-- (p_items: [{orderItemId, quantity}], capped by what each line earned).
-- Called by the refund service when it finalizes a refund or cancel.
create or replace function pos_private.reverse_order_stamps(
  p_order_id uuid, p_operation_id uuid, p_full boolean, p_items jsonb)
returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_earning pos_private.order_stamp_earnings;
  v_lines jsonb;
  v_requested integer;
  v_card jsonb;
  v_number text;
begin
  select * into v_earning from pos_private.order_stamp_earnings where order_id = p_order_id for update;
  if not found or v_earning.added = 0
     or exists (select 1 from pos_private.order_stamp_reversals where operation_id = p_operation_id) then
    return;
  end if;
  with earned as (
    select key as item_id, value::integer as n from jsonb_each_text(v_earning.lines)),
  taken as (
    select l.key as item_id, sum(l.value::integer) as n
    from pos_private.order_stamp_reversals r, jsonb_each_text(r.lines) l
    where r.order_id = p_order_id group by l.key),
  asked as (
    select i ->> 'orderItemId' as item_id, sum((i ->> 'quantity')::integer) as n
    from jsonb_array_elements(case when jsonb_typeof(p_items) = 'array' then p_items else '[]'::jsonb end) i
    where jsonb_typeof(i) = 'object' and jsonb_typeof(i -> 'orderItemId') = 'string'
      and coalesce(i ->> 'quantity', '') ~ '^[0-9]{1,4}$'
    group by 1),
  give as (
    select e.item_id, least(e.n - coalesce(t.n, 0), case when p_full then e.n else coalesce(a.n, 0) end) as n
    from earned e left join taken t using (item_id) left join asked a using (item_id))
  select coalesce(jsonb_object_agg(item_id, n) filter (where n > 0), '{}'::jsonb), coalesce(sum(n) filter (where n > 0), 0)
  into v_lines, v_requested
  from give;
  if v_requested = 0 then
    return;
  end if;
  v_card := pos_private.take_card_stamps(v_earning.store_id, v_earning.user_id, v_requested, v_earning.card_move);
  insert into pos_private.order_stamp_reversals (operation_id, order_id, store_id, user_id, lines, requested,
                                                 revoked_stamps, coupons_revoked, current_count, target_count)
  values (p_operation_id, p_order_id, v_earning.store_id, v_earning.user_id, v_lines, v_requested,
          (v_card ->> 'taken')::integer, (v_card ->> 'coupons_revoked')::integer,
          (v_card ->> 'current_count')::integer, (v_card ->> 'target_count')::integer);
  if (v_card ->> 'taken')::integer > 0 then
    select order_number into v_number from public.orders where id = p_order_id;
    insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason, order_id)
    values (v_earning.store_id, v_earning.user_id, 'refund_deduct', -(v_card ->> 'taken')::integer,
            '주문 ' || v_number || ' 환불', p_order_id);
  end if;
end
$$;

-- The stamps the refunds of the order took back, for its refund receipts:
-- the whole taken back (stamps and withdrawn reward coupons) and the card as
-- the last refund left it; {found: false} when no refund took any.
create or replace function public.pos_order_stamp_reversal(
  p_store_id uuid, p_order_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_answer jsonb;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select jsonb_build_object('found', true, 'revoked_stamps', sum(r.revoked_stamps),
           'coupons_revoked', sum(r.coupons_revoked),
           'current_count', (array_agg(r.current_count order by r.created_at desc))[1],
           'target_count', (array_agg(r.target_count order by r.created_at desc))[1],
           'reversed_at', max(r.created_at))
  into v_answer
  from pos_private.order_stamp_reversals r
  where r.order_id = p_order_id and r.store_id = p_store_id
  having count(*) > 0;
  return coalesce(v_answer, jsonb_build_object('found', false));
end
$$;

-- ---------------------------------------------------------------- receipts

-- The member of the order for the "적립 고객" line of its receipts: the
-- order's own customer fields, else the member the counter linked to it.
create or replace function public.pos_secure_lookup_order_customer(
  p_order_id uuid, p_store_id uuid, p_device_order_token text default null, p_operator_token text default null,
  p_device_id text default null, p_staff_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
  v_member pos_private.members;
begin
  perform pos_private.require_operator(p_store_id, p_device_order_token, p_operator_token, p_device_id, p_staff_id);
  select * into v_order from public.orders where id = p_order_id and store_id = p_store_id;
  if not found then
    return jsonb_build_object('found', false, 'error', 'ORDER_NOT_FOUND');
  end if;
  if v_order.customer_name is null and v_order.customer_phone is null and v_order.user_id is not null then
    select * into v_member from pos_private.members where user_id = v_order.user_id;
    v_order.customer_name := v_member.name;
    v_order.customer_phone := v_member.phone;
  end if;
  return jsonb_build_object('found', v_order.customer_name is not null or v_order.customer_phone is not null,
                            'name', v_order.customer_name, 'phone', v_order.customer_phone);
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
  v_previous jsonb;
  v_card jsonb;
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
  -- One staff member hands out at most 100 stamps a day, whatever the logins.
  if pos_private.manual_stamps_over_allowance(v_staff.id, p_count) then
    return jsonb_build_object('success', false, 'error', 'OPERATOR_SESSION_LIMIT_EXCEEDED');
  end if;
  v_card := pos_private.add_card_stamps(v_session.store_id, v_member.user_id, p_count);
  v_answer := jsonb_build_object('success', true, 'added', p_count, 'current_count', v_card -> 'current_count',
                                 'target_count', v_card -> 'target_count',
                                 'is_completed', (v_card ->> 'coupons_issued')::integer > 0);
  insert into pos_private.manual_stamp_requests (request_id, store_id, user_id, operator_token_hash, staff_id, stamp_count, reason, answer)
  values (p_request_id, v_session.store_id, v_member.user_id, v_hash, v_staff.id, p_count, left(p_reason, 200), v_answer);
  insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason)
  values (v_session.store_id, v_member.user_id, 'manual_add', p_count, left(p_reason, 200));
  return v_answer;
end
$$;

-- The helpers stay private (new functions of the schema are not executable by default).
do $$
declare
  v_signature text;
begin
  foreach v_signature in array array[
    'pos_private.add_card_stamps(uuid, uuid, integer, uuid)',
    'pos_private.take_card_stamps(uuid, uuid, integer, bigint)',
    'pos_private.order_line_menu(uuid, uuid, text)',
    'pos_private.no_stamp_answer(boolean)',
    'pos_private.order_stamp_answer(uuid)',
    'pos_private.reverse_order_stamps(uuid, uuid, boolean, jsonb)'] loop
    execute format('revoke all on function %s from public', v_signature);
  end loop;
end
$$;
