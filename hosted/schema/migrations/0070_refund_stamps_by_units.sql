-- A refund takes back the stamps of the units it refunds, rounding in the
-- shop's favour. The lines it names give back their units' stamps (a line
-- that earned fewer stamps than it has units gives back its share, rounded
-- up); a refund of money alone takes back the same share of the order's
-- stamps as the refunds so far take of what was paid, rounded up. So a
-- refund of 44,999 of 45,000 takes back every stamp (and the reward coupon
-- they paid for), as a whole refund does.

drop function if exists pos_private.reverse_order_stamps(uuid, uuid, boolean, jsonb);

-- Takes back what a finalized reversal operation of an order undoes of its
-- earned stamps, once per operation. p_full: the order is wholly reversed
-- (every stamp not yet taken back). p_lines: {order item id: units refunded},
-- null for a refund of money alone.
-- p_amount: the money this refund gives back; p_refundable: what was left to
-- refund before it. Called by the refund service when it finalizes a refund or
-- cancel, under the order's lock.
create or replace function pos_private.reverse_order_stamps(
  p_order_id uuid, p_operation_id uuid, p_full boolean, p_lines jsonb, p_amount integer, p_refundable integer)
returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_earning pos_private.order_stamp_earnings;
  v_total integer;
  v_asked_before integer;
  v_by_money integer := 0;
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
  select o.total, o.order_number into v_total, v_number from public.orders o where o.id = p_order_id;
  select coalesce(sum(r.requested), 0) into v_asked_before from pos_private.order_stamp_reversals r where r.order_id = p_order_id;
  -- The share of the stamps that the money refunded so far (this refund
  -- included) stands for, rounded up, less what earlier refunds asked back.
  if p_lines is null and v_total > 0 and coalesce(p_amount, 0) > 0 then
    v_by_money := greatest(0,
      ceil(v_earning.added::numeric * least(v_total, v_total - coalesce(p_refundable, v_total) + p_amount) / v_total)::integer
      - v_asked_before);
  end if;
  with earned as (
    select e.key as item_id, e.value::integer as n, i.quantity
    from jsonb_each_text(v_earning.lines) e
    left join public.order_items i on i.id::text = e.key and i.order_id = p_order_id),
  taken as (
    select l.key as item_id, sum(l.value::integer) as n
    from pos_private.order_stamp_reversals r, jsonb_each_text(r.lines) l
    where r.order_id = p_order_id group by l.key),
  asked as (
    select a.key as item_id, a.value::integer as units
    from jsonb_each_text(case when jsonb_typeof(p_lines) = 'object' then p_lines else '{}'::jsonb end) a
    where a.value ~ '^[0-9]{1,4}$'),
  left_of as (
    select e.item_id, e.n - coalesce(t.n, 0) as n_left,
           case when p_full then e.n - coalesce(t.n, 0)
                else ceil(coalesce(a.units, 0)::numeric * e.n / greatest(coalesce(e.quantity, e.n), 1))::integer end as by_units,
           row_number() over (order by e.item_id) as k
    from earned e left join taken t using (item_id) left join asked a using (item_id)),
  by_units as (
    select item_id, n_left, k, least(n_left, by_units) as n from left_of),
  -- The stamps a refund of money alone stands for come from the lines that
  -- have some left, in a fixed order.
  extra as (
    select greatest(0, v_by_money - coalesce((select sum(n) from by_units), 0)) as n),
  give as (
    select b.item_id,
           b.n + least(b.n_left - b.n, greatest(0, (select n from extra)
             - coalesce(sum(b.n_left - b.n) over (order by b.k rows between unbounded preceding and 1 preceding), 0))) as n
    from by_units b)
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
    insert into pos_private.stamp_transactions (store_id, user_id, type, count, reason, order_id)
    values (v_earning.store_id, v_earning.user_id, 'refund_deduct', -(v_card ->> 'taken')::integer,
            '주문 ' || v_number || ' 환불', p_order_id);
  end if;
end
$$;
revoke all on function pos_private.reverse_order_stamps(uuid, uuid, boolean, jsonb, integer, integer) from public, anon, authenticated;
