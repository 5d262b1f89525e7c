-- Store prepaid charges in the settlement. From the store's switch-over
-- moment a charge counts as sales when it is taken (its receipt carries the
-- VAT), so a sale paid later from the balance is not sales again. The
-- settlement left charges out altogether: a card charge was on no line of
-- the day's report nor in the amount to compare with the card company, and
-- a sale paid from a balance charged as sales counted as sales a second time.
--
-- The figures, each over the window:
--   prepaid_topup_card/cash        the charges taken by card or in cash, less
--                                  the cancellations of such charges made in
--                                  the window (may be negative);
--   prepaid_charge_sales_card/cash the part of those that counts as sales;
--   prepaid_use_excluded           the store prepaid lines of the sold orders
--                                  made from the switch-over on (the balance
--                                  they draw on was counted when charged).
-- Gross and net sales take the charge sales in and the excluded uses out, so
-- the tenders still add up to the net sales; the card company's amount takes
-- the card charges in, and the expected cash the cash charges.

-- The window's prepaid movements: each charge, each cancellation of a charge
-- (the charge's amount taken back, under the charge's method), and each
-- store prepaid line of a sold order made from the switch-over on (`excluded_use`).
create or replace function pos_private.store_prepaid_movements(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns table (moved_at timestamptz, method text, counts_as_sales boolean, amount bigint, excluded_use boolean)
language sql stable security definer set search_path = '' as $$
  select c.created_at, c.payment_method, c.counts_as_sales, c.amount::bigint, false
  from public.store_prepaid_transactions c
  where c.store_id = p_store_id and c.kind = 'charge' and c.created_at >= p_start and c.created_at < p_end
  union all
  select r.created_at, c.payment_method, c.counts_as_sales, -c.amount::bigint, false
  from public.store_prepaid_transactions r
  join public.store_prepaid_transactions c on c.id = r.reverses_transaction_id and c.kind = 'charge'
  where r.store_id = p_store_id and r.kind = 'refund' and r.created_at >= p_start and r.created_at < p_end
  union all
  select o.created_at, t.method, true, t.amount::bigint, true
  from public.orders o
  join public.order_payments p on p.order_id = o.id
  cross join lateral pos_private.payment_tenders(p.method, p.amount, p.card_info) t
  where o.store_id = p_store_id and o.created_at >= p_start and o.created_at < p_end
    and o.status not in ('cancelled', 'refunded') and t.method = 'store_prepaid'
    and o.created_at >= (select charge_sales_from from pos_private.prepaid_settings);
$$;

create or replace function pos_private.store_prepaid_figures(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns table (topup_card bigint, topup_cash bigint, charge_sales_card bigint, charge_sales_cash bigint, use_excluded bigint)
language sql stable security definer set search_path = '' as $$
  select
    coalesce(sum(amount) filter (where not excluded_use and method = 'card'), 0)::bigint,
    coalesce(sum(amount) filter (where not excluded_use and method = 'cash'), 0)::bigint,
    coalesce(sum(amount) filter (where not excluded_use and method = 'card' and counts_as_sales), 0)::bigint,
    coalesce(sum(amount) filter (where not excluded_use and method = 'cash' and counts_as_sales), 0)::bigint,
    coalesce(sum(amount) filter (where excluded_use), 0)::bigint
  from pos_private.store_prepaid_movements(p_store_id, p_start, p_end);
$$;

-- The settlement of orders and manual sales (kept as it was), with the prepaid figures on top.
alter function pos_private.store_settlement(uuid, timestamptz, timestamptz) rename to store_settlement_without_prepaid;

create or replace function pos_private.store_settlement(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select s || jsonb_build_object(
    'gross_sales', (s ->> 'gross_sales')::bigint + p.charge_sales_card + p.charge_sales_cash - p.use_excluded,
    'net_sales', (s ->> 'net_sales')::bigint + p.charge_sales_card + p.charge_sales_cash - p.use_excluded,
    'prepaid_topup_card', p.topup_card, 'prepaid_topup_cash', p.topup_cash,
    'prepaid_charge_sales_card', p.charge_sales_card, 'prepaid_charge_sales_cash', p.charge_sales_cash,
    'prepaid_use_excluded', p.use_excluded,
    'card_vendor_expected', (s ->> 'card_vendor_expected')::bigint + p.topup_card,
    'expected_cash', (s ->> 'expected_cash')::bigint + p.topup_cash)
  from pos_private.store_settlement_without_prepaid(p_store_id, p_start, p_end) s,
       pos_private.store_prepaid_figures(p_store_id, p_start, p_end) p;
$$;

-- What was sold in a window, one row per sale (orders and manual sales, kept
-- as they were) and, as in the settlement, the prepaid charges counted as
-- sales (less their cancellations) and, taken out, the store prepaid lines of
-- orders whose balance was counted when charged.
alter function pos_private.store_sales(uuid, timestamptz, timestamptz) rename to store_sales_without_prepaid;

create or replace function pos_private.store_sales(p_store_id uuid, p_start timestamptz, p_end timestamptz)
returns table (sold_at timestamptz, amount integer, orders integer, quantity integer)
language sql stable security definer set search_path = '' as $$
  select * from pos_private.store_sales_without_prepaid(p_store_id, p_start, p_end)
  union all
  select moved_at, (case when excluded_use then -amount else amount end)::integer, 0, 0
  from pos_private.store_prepaid_movements(p_store_id, p_start, p_end)
  where excluded_use or (counts_as_sales and method in ('card', 'cash'));
$$;
