-- A line earns stamps only when its unit price is at least the store's own
-- price of its menu for the order's pickup type, and a stamp reward coupon
-- sent by its code is checked as one sent by its id.
--
-- A line earned whenever its unit price was above 0: 100 americanos rung at
-- 1 won (100 won paid) earned 100 stamps and 10 free-drink coupons. The price
-- a unit must reach is the one the counter sells the menu at: the store's
-- takeout price for a takeout order (when it has one), else the store's
-- price, else the catalogue's (as `validate_cart_for_payment` prices a cart).
-- Options only add to a unit, so a unit with a paid option still earns. A
-- line whose menu has no such price earns nothing.
--
-- The reward coupon dialog sends a stamp reward coupon by its id, but one
-- typed in as a member coupon code (`p_user_coupon_code`) paid for another
-- member's order and its order still earned stamps. Every stamp reward
-- coupon an order carries, however it names it, now pays only for its own
-- member's order (STAMP_COUPON_MEMBER_MISMATCH), and such an order earns none.

-- The price the store sells a menu at for a pickup type ('store' or
-- 'takeout'), before options; null when the menu is not the store's.
create or replace function pos_private.store_menu_price(p_store_id uuid, p_menu_id text, p_pickup_type text)
returns integer
language sql stable security definer set search_path = '' as $$
  select coalesce(
    (select t.takeout_price from public.store_menu_takeout_prices t
     where p_pickup_type = 'takeout' and t.store_id = p_store_id and t.menu_id = p_menu_id),
    (select p.sale_price from public.store_menu_prices p where p.store_id = p_store_id and p.menu_id = p_menu_id),
    (select m.price from public.menus m where m.id = p_menu_id and (m.store_id is null or m.store_id = p_store_id)))
$$;

-- The stamps each line of a stored counter order earns: {line id: stamps}
-- in line order, at most the order limit in all (the first lines first).
-- A line earns only at the store's price of its menu or above.
create or replace function pos_private.order_line_stamps(p_order public.orders)
returns jsonb
language sql stable security definer set search_path = '' as $$
  with lines as (
    select i.id, i.line_no, i.quantity, i.unit_price, i.total_price,
           pos_private.order_line_menu(p_order.store_id, i.menu_id, i.menu_name) as menu_id
    from public.order_items i
    where i.order_id = p_order.id
  ), eligible as (
    select l.* from lines l
    where l.menu_id = any (coalesce((select p.eligible_menu_ids from pos_private.stamp_checkout_policies p
                                     where p.store_id = p_order.store_id), '{}'::text[]))
      and l.unit_price >= pos_private.store_menu_price(p_order.store_id, l.menu_id, p_order.pickup_type)
  ), paid as (
    -- The line's share of the order's discount, rounded up (in the shop's favour).
    select e.id, e.line_no,
           case when e.unit_price > 0 and e.total_price::bigint = e.unit_price::bigint * e.quantity and p_order.subtotal > 0
                then least(e.quantity::bigint,
                           greatest(0, ceil((e.total_price::numeric
                                             - ceil(p_order.discount::numeric * e.total_price / p_order.subtotal))
                                            / e.unit_price)))::integer
                else 0 end as units
    from eligible e
  ), capped as (
    select p.id, p.line_no,
           least(p.units, greatest(0, pos_private.order_stamp_limit()
                                      - coalesce(sum(p.units) over (order by p.line_no rows between unbounded preceding and 1 preceding), 0)))
             as stamps
    from paid p
  )
  select coalesce(jsonb_object_agg(c.id, c.stamps) filter (where c.stamps > 0), '{}'::jsonb) from capped c;
$$;

-- The coupon codes and stamp reward coupons an order names: the rows of
-- pos_private.coupon_codes its printed, barcode and member coupon codes and
-- its stamp coupon ids stand for.
create or replace function pos_private.named_order_coupons(
  p_printed_code text, p_barcode_code text, p_user_coupon_code text, p_stamp_coupon_ids jsonb)
returns table (code_id uuid, status text, user_id uuid, is_stamp_reward boolean)
language sql stable security definer set search_path = '' as $$
  select c.id, c.status, c.user_id, o.is_stamp_reward
  from pos_private.coupon_codes c join pos_private.coupon_offers o on o.id = c.offer_id
  where (o.kind = 'printed' and c.code = pos_private.normal_code(p_printed_code))
     or (o.kind = 'barcode' and c.code = pos_private.normal_code(p_barcode_code))
     or (o.kind = 'user' and c.code = pos_private.normal_code(p_user_coupon_code))
     or (o.is_stamp_reward and c.id::text in (select jsonb_array_elements_text(
           case when jsonb_typeof(p_stamp_coupon_ids) = 'array' then p_stamp_coupon_ids else '[]'::jsonb end)))
$$;

-- Why the coupons a counter order carries stop it, or null: a code or stamp
-- reward coupon already used by another order, or a stamp reward coupon,
-- named by its id or by its code, of another member than the order's (a
-- reward belongs to the card that earned it). The codes are locked until the
-- order is stored (its trigger uses them), so of orders sent at once with one
-- coupon only the first gets it.
create or replace function pos_private.order_coupon_refusal(
  p_printed_code text, p_barcode_code text, p_user_coupon_code text, p_stamp_coupon_ids jsonb, p_user_id uuid)
returns text
language plpgsql security definer set search_path = '' as $$
declare
  v_code record;
begin
  for v_code in
    select c.status, c.user_id, n.is_stamp_reward
    from pos_private.named_order_coupons(p_printed_code, p_barcode_code, p_user_coupon_code, p_stamp_coupon_ids) n
    join pos_private.coupon_codes c on c.id = n.code_id
    order by c.id
    for update of c
  loop
    if v_code.status = 'redeemed' then
      return 'COUPON_ALREADY_REDEEMED';
    end if;
    if v_code.is_stamp_reward and v_code.user_id is distinct from p_user_id then
      return 'STAMP_COUPON_MEMBER_MISMATCH';
    end if;
  end loop;
  return null;
end
$$;

-- Earns a stored member's counter order its stamps, once, after its payment
-- row (and so its receipt snapshot) is stored; adds the stamp receipt to that
-- snapshot. p_operator_proven: the creation carried a live operator session.
-- An order that used stamp reward coupons, by id or by code, earns none.
create or replace function pos_private.earn_counter_order_stamps(p_order_id uuid, p_operator_proven boolean)
returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_order public.orders;
  v_lines jsonb;
  v_added integer;
  v_card jsonb;
  v_answer jsonb;
begin
  select * into v_order from public.orders where id = p_order_id;
  if v_order.channel is distinct from 'pos' or v_order.user_id is null
     or not exists (select 1 from pos_private.members where user_id = v_order.user_id)
     or exists (select 1 from pos_private.order_stamp_earnings where order_id = v_order.id) then
    return;
  end if;
  if (jsonb_typeof(v_order.stamp_coupon_ids) = 'array' and jsonb_array_length(v_order.stamp_coupon_ids) > 0)
     or exists (select 1 from pos_private.named_order_coupons(v_order.printed_code, v_order.barcode_code,
                                                              v_order.user_coupon_code, v_order.stamp_coupon_ids)
                where is_stamp_reward) then
    v_answer := pos_private.no_stamp_answer(false) || jsonb_build_object('error', 'STAMP_COUPON_ORDER');
  elsif not coalesce(p_operator_proven, false) then
    v_answer := pos_private.no_stamp_answer(false) || jsonb_build_object('error', 'OPERATOR_SESSION_REQUIRED');
  end if;
  if v_answer is not null then
    insert into pos_private.order_stamp_earnings (order_id, store_id, user_id, added, answer)
    values (v_order.id, v_order.store_id, v_order.user_id, 0, v_answer);
    return;
  end if;
  v_lines := pos_private.order_line_stamps(v_order);
  select coalesce(sum(value::integer), 0) into v_added from jsonb_each_text(v_lines);
  if v_added = 0 then
    select jsonb_build_object('success', true, 'added', 0, 'current_count', coalesce(s.stamp_count, 0),
                              'target_count', coalesce(s.stamp_target, 10), 'is_completed', false, 'coupons_issued', 0)
    into v_answer
    from (select 1) one
    left join pos_private.member_stamps s on s.store_id = v_order.store_id and s.user_id = v_order.user_id;
    insert into pos_private.order_stamp_earnings (order_id, store_id, user_id, added, answer)
    values (v_order.id, v_order.store_id, v_order.user_id, 0, v_answer);
    return;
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
end
$$;

revoke all on all functions in schema pos_private from public, anon, authenticated;
grant execute on all functions in schema pos_private to service_role;
grant execute on function pos_private.session_store() to authenticated;
revoke execute on all functions in schema public from public, anon;
grant execute on all functions in schema public to authenticated, service_role;
