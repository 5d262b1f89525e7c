-- The drawer reads each refund once.
--
-- The cash of each refund entry was computed by a call of its own that read
-- the payment's whole refund history again: a sale refunded 1 won at a time
-- made the close quadratic (3,000 refunds took 6.8 s, 3,600 ran past the
-- statement limit, and the day could not close while each try held the
-- store's drawer). Now the entries of a drawer are counted together: each
-- payment's history is read once, its running total taken in one pass, and
-- each entry's cash is what the running total moved of the order's cash
-- tender lines. The rule is the same: refunds take the order's tender lines
-- in the order the settlement takes them (store prepaid balance first, then
-- cash, points, group payment, simple pay, card), entries in their order.
-- The drawer's cash prepaid charges are read on their own rather than from a
-- whole settlement of its time (which read every refund history again).

-- The cash the refund entries of payments p_payment_ids handed back: one
-- row per entry and cash line of its order (what the entry took of that
-- line), with the entry's place in its history (from 1) and its time as
-- written. Entries that took no cash have rows of 0 or none: the cash of a
-- set of entries is the sum of their rows.
create or replace function pos_private.refund_history_cash(p_payment_ids uuid[])
returns table (payment_id uuid, entry_no integer, cancelled_at text, cash bigint)
language sql stable security definer set search_path = '' as $$
  with payments as materialized (
    select p.id, p.order_id, p.kicc_raw_response -> 'cancel_history' as history from public.order_payments p
    where p.id = any (p_payment_ids) and jsonb_typeof(p.kicc_raw_response -> 'cancel_history') = 'array'
  ), entries as (
    -- Each history once: what the entries up to each one refunded.
    select p.id as payment_id, p.order_id, h.n::integer as n,
           case when jsonb_typeof(h.e) = 'object' then h.e ->> 'cancelled_at' end as at,
           a.amount, sum(a.amount) over (partition by p.id order by h.n) as upto
    from payments p
    cross join lateral jsonb_array_elements(p.history) with ordinality h(e, n)
    cross join lateral (select case when jsonb_typeof(h.e) = 'object' and (h.e ->> 'requested_amount') ~ '^[0-9]{1,9}$'
                                    then (h.e ->> 'requested_amount')::bigint else 0 end as amount) a
  ), cash_lines as (
    -- The cash lines of each order concerned, with what the lines before
    -- each one come to.
    select t.* from (
      select o.order_id, t.method, t.amount::bigint as amount,
             coalesce(sum(t.amount) over (partition by o.order_id
                                          order by case t.method when 'store_prepaid' then 0 when 'cash' then 1 when 'point' then 2
                                                     when 'group_b2b' then 3 when 'easy' then 4 when 'card' then 5 else 6 end,
                                                   p.paid_at, t.method, t.amount
                                          rows between unbounded preceding and 1 preceding), 0) as before
      from (select distinct order_id from payments) o
      join public.order_payments p on p.order_id = o.order_id
      cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t) t
    where t.method = 'cash'
  )
  select e.payment_id, e.n, e.at,
         least(t.amount, greatest(0, e.upto - t.before)) - least(t.amount, greatest(0, e.upto - e.amount - t.before))
  from entries e join cash_lines t on t.order_id = e.order_id;
$$;

-- Replaced by refund_history_cash: it read the whole history for one entry.
drop function if exists pos_private.refund_entry_cash(uuid, integer);

-- The cash prepaid charges of the store in [p_since, p_until), less the
-- cancellations in that time of cash charges: the settlement's
-- `prepaid_topup_cash` of that window, read without the rest of it.
create or replace function pos_private.prepaid_cash_topups(p_store_id uuid, p_since timestamptz, p_until timestamptz)
returns bigint
language sql stable security definer set search_path = '' as $$
  select coalesce(sum(x.amount), 0)::bigint from (
    select c.amount::bigint as amount from public.store_prepaid_transactions c
    where c.store_id = p_store_id and c.kind = 'charge' and c.payment_method = 'cash'
      and c.created_at >= p_since and c.created_at < p_until
    union all
    select -c.amount from public.store_prepaid_transactions r
    join public.store_prepaid_transactions c on c.id = r.reverses_transaction_id and c.kind = 'charge'
    where r.store_id = p_store_id and r.kind = 'refund' and c.payment_method = 'cash'
      and r.created_at >= p_since and r.created_at < p_until) x;
$$;

-- The cash in and out of day p_day_id's drawer, through p_until:
-- {open_cash, cash_in, cash_out, prepaid_topup_cash, carried, expected_cash}.
-- Orders and refunds recorded for the day count whatever their time; orders
-- and refunds that recorded none (not rung at the counter, or before this
-- rule) count by their time from the day's start (the window of its date, or
-- the close of an earlier day of that date) as the cash prepaid charges do.
-- The close counts its drawer with it, and the open day's drawer is read
-- with it (pos_get_open_day_drawer).
create or replace function pos_private.drawer_cash(p_day_id uuid, p_until timestamptz)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_day public.business_days;
  v_since timestamptz;
  v_rule timestamptz := (select since from pos_private.drawer_rule);
  v_in bigint;
  v_out bigint;
  v_topup bigint;
  v_carried bigint;
begin
  select * into v_day from public.business_days where id = p_day_id;
  v_since := pos_private.drawer_time_start(v_day, coalesce(v_day.closed_at, p_until));
  with orders_in as (
    select o.id, o.status from pos_private.order_drawers d join public.orders o on o.id = d.order_id
    where d.day_id = p_day_id
    union all
    select o.id, o.status from public.orders o
    where o.store_id = v_day.store_id and o.created_at >= v_since and o.created_at < p_until
      and not exists (select 1 from pos_private.order_drawers d where d.order_id = o.id)
  )
  -- A refunded or cancelled order took its cash in only when a recorded
  -- refund gave it back (the refund counts it out); one marked so without
  -- a refund history never took it in.
  select coalesce(sum(t.amount), 0) into v_in
  from orders_in o join public.order_payments p on p.order_id = o.id
  cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  where t.method = 'cash'
    and (o.status not in ('cancelled', 'refunded')
         or exists (select 1 from public.order_payments h where h.order_id = o.id
                    and jsonb_typeof(h.kicc_raw_response -> 'cancel_history') = 'array'
                    and jsonb_array_length(h.kicc_raw_response -> 'cancel_history') > 0));
  select coalesce(sum(c.cash), 0) into v_out
  from pos_private.refund_history_cash(array(select distinct r.payment_id from pos_private.refund_drawers r where r.day_id = p_day_id)) c
  join pos_private.refund_drawers r on r.payment_id = c.payment_id and r.entry_no = c.entry_no
  where r.day_id = p_day_id;
  if v_since < v_rule then
    v_out := v_out + (
      select coalesce(sum(c.cash), 0)
      from pos_private.refund_history_cash(array(
             select p.id from public.order_payments p
             where p.store_id = v_day.store_id and jsonb_typeof(p.kicc_raw_response -> 'cancel_history') = 'array')) c
      where c.cancelled_at is not null and c.cancelled_at::timestamptz >= v_since and c.cancelled_at::timestamptz < p_until
        and not exists (select 1 from pos_private.refund_drawers r where r.payment_id = c.payment_id and r.entry_no = c.entry_no));
  end if;
  v_topup := pos_private.prepaid_cash_topups(v_day.store_id, v_since, p_until);
  v_carried := coalesce((select amount from pos_private.drawer_carried where day_id = p_day_id), 0);
  return jsonb_build_object('open_cash', v_day.open_cash, 'cash_in', v_in, 'cash_out', v_out, 'prepaid_topup_cash', v_topup,
                            'carried', v_carried, 'expected_cash', v_day.open_cash + v_in - v_out + v_topup + v_carried);
end
$$;

revoke all on function pos_private.refund_history_cash(uuid[]) from public, anon, authenticated;
revoke all on function pos_private.prepaid_cash_topups(uuid, timestamptz, timestamptz) from public, anon, authenticated;
grant execute on function pos_private.refund_history_cash(uuid[]) to service_role;
grant execute on function pos_private.prepaid_cash_topups(uuid, timestamptz, timestamptz) to service_role;
