-- A split sale is stored as one "mixed" payment whose lines (card, cash,
-- simple pay, store prepaid) are in its card information. The settlement
-- summed payments by method, so a split sale counted in no tender: the
-- expected cash at close was short by its cash lines and the day's report
-- failed its check that the tenders add up to the net sales. The settlement
-- now counts each line under its own tender.

-- The tenders of one payment: a mixed payment's lines, else the payment itself.
create or replace function pos_private.payment_tenders(p_method text, p_amount integer, p_card_info jsonb)
returns table (method text, amount integer)
language sql immutable set search_path = '' as $$
  select p_method, p_amount
  where p_method <> 'mixed' or jsonb_typeof(p_card_info -> 'split_payments') is distinct from 'array'
  union all
  select s ->> 'method', (s ->> 'amount')::integer
  from jsonb_array_elements(case when p_method = 'mixed' and jsonb_typeof(p_card_info -> 'split_payments') = 'array'
                                 then p_card_info -> 'split_payments' else '[]'::jsonb end) s
  where jsonb_typeof(s) = 'object' and (s ->> 'amount') ~ '^[0-9]{1,9}$'
$$;

-- The settlement of the store's orders (manual sales are added around it).
create or replace function pos_private.store_settlement_of_orders(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  with window_orders as (
    select * from public.orders
    where store_id = p_store_id and created_at >= p_start and created_at < p_end
  ), sold as (
    select * from window_orders where status not in ('cancelled', 'refunded')
  ), sold_payments as (
    select t.method, t.amount, o.channel from public.order_payments p join sold o on o.id = p.order_id
    cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  ), refunded_payments as (
    select t.method, t.amount from public.order_payments p
    join window_orders o on o.id = p.order_id
    cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
    where o.status = 'refunded'
  ), tenders as (
    select
      coalesce(sum(amount) filter (where method = 'cash'), 0) as cash,
      coalesce(sum(amount) filter (where method = 'card'), 0) as card,
      coalesce(sum(amount) filter (where method = 'easy'), 0) as easy,
      coalesce(sum(amount) filter (where method = 'store_prepaid'), 0) as prepaid,
      coalesce(sum(amount) filter (where method = 'point'), 0) as point,
      coalesce(sum(amount) filter (where method = 'group_b2b'), 0) as group_b2b,
      coalesce(sum(amount) filter (where method in ('card', 'easy') and channel = 'app'), 0) as online_card
    from sold_payments
  ), refunds as (
    select
      coalesce(sum(amount) filter (where method = 'cash'), 0) as cash,
      coalesce(sum(amount) filter (where method = 'card'), 0) as card,
      coalesce(sum(amount) filter (where method = 'easy'), 0) as easy,
      coalesce(sum(amount) filter (where method = 'store_prepaid'), 0) as prepaid
    from refunded_payments
  ), sales as (
    select count(*) as orders, coalesce(sum(subtotal), 0) as gross, coalesce(sum(discount), 0) as discount,
           coalesce(sum(total), 0) as net,
           coalesce((select sum(i.quantity) from public.order_items i join sold s on s.id = i.order_id), 0) as quantity
    from sold
  ), days as (
    select coalesce(sum(open_cash), 0) as open_cash, coalesce(sum(close_cash), 0) as close_cash
    from public.business_days
    where store_id = p_store_id
      and business_date >= (p_start at time zone 'Asia/Seoul')::date
      and business_date <= ((p_end - interval '1 microsecond') at time zone 'Asia/Seoul')::date
  )
  select jsonb_build_object(
    'total_orders', s.orders, 'total_quantity', s.quantity,
    'gross_sales', s.gross, 'real_discount', s.discount, 'net_sales', s.net, 'discount_total', s.discount,
    'gifticon_amount', 0, 'point_amount', t.point, 'group_b2b_amount', t.group_b2b, 'stamp_discount', 0,
    'cash_sales', t.cash, 'card_sales', t.card, 'easy_sales', t.easy, 'prepaid_sales', t.prepaid,
    'online_card_sales', t.online_card,
    'refund_total', (select coalesce(sum(total), 0) from window_orders where status = 'refunded'),
    'cash_refund', r.cash, 'card_refund', r.card, 'easy_refund', r.easy, 'prepaid_refund', r.prepaid,
    'refund_count', (select count(*) from window_orders where status = 'refunded'),
    'cancel_amount', (select coalesce(sum(total), 0) from window_orders where status = 'cancelled'),
    'cancel_count', (select count(*) from window_orders where status = 'cancelled'),
    'prepaid_topup_card', 0, 'prepaid_topup_cash', 0,
    'card_vendor_expected', t.card + t.easy - t.online_card,
    'open_cash', d.open_cash, 'close_cash', d.close_cash, 'expected_cash', d.open_cash + t.cash,
    'manual_transfer_sales', 0, 'manual_other_sales', 0, 'manual_sales_total', 0,
    'prepaid_charge_sales_card', 0, 'prepaid_charge_sales_cash', 0, 'prepaid_use_excluded', 0)
  from sales s, tenders t, refunds r, days d;
$$;
