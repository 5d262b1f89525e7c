-- Who may reverse an order. Giving a customer's money back needs the refund
-- right (pos_private.staff_may_refund), whether the POS calls it a refund or
-- the cancel of an order not yet made: a cash or card order cancelled at the
-- counter is money out of the drawer all the same. The one reversal every
-- signed-in staff member may make is turning down an app order that is not
-- made yet, which is how app orders are declined.
create or replace function pos_private.reversal_needs_refund_right(p_order public.orders, p_mode text)
returns boolean
language sql stable set search_path = '' as $$
  select not (p_mode = 'cancel' and p_order.channel = 'app'
              and p_order.status in ('pending', 'accepted', 'preparing'))
$$;
revoke all on function pos_private.reversal_needs_refund_right(public.orders, text) from public, anon, authenticated;
