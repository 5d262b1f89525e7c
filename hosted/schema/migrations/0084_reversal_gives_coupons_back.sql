-- A cancelled order's coupon comes back.
--
-- A whole cancel or whole refund gave back the order's stamps and store
-- prepaid balance but left the single-use coupons it used redeemed: the
-- customer whose order the shop cancelled lost the coupon. The reversal that
-- leaves nothing of the order (a cancel, a whole refund, or the refund that
-- takes the rest of an order refunded in parts) now gives back every coupon
-- the order used (printed, barcode, member and stamp reward coupons), unless
-- it has expired meanwhile (the code's expiry or its offer's end); a part
-- refund keeps them used. Each coupon's use stays on record as given back.

alter table pos_private.coupon_redemptions drop constraint if exists coupon_redemptions_outcome_check;
alter table pos_private.coupon_redemptions
  add constraint coupon_redemptions_outcome_check check (outcome in ('redeemed', 'refused', 'returned'));

-- Gives back the unexpired coupons order p_order_id used; answers how many.
-- Called by the refund service when it finalizes the reversal that leaves
-- nothing of the order, under the order's lock.
create or replace function pos_private.return_order_coupons(p_order_id uuid)
returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_returned integer;
begin
  with returned as (
    update pos_private.coupon_codes c set status = 'issued', redeemed_order_id = null, redeemed_at = null
    from pos_private.coupon_offers o
    where o.id = c.offer_id and c.redeemed_order_id = p_order_id and c.status = 'redeemed'
      and (c.expires_at is null or c.expires_at > now()) and (o.ends_at is null or o.ends_at > now())
    returning c.id
  )
  update pos_private.coupon_redemptions r set outcome = 'returned'
  from returned
  where r.code_id = returned.id and r.order_id = p_order_id;
  get diagnostics v_returned = row_count;
  return v_returned;
end
$$;

revoke all on function pos_private.return_order_coupons(uuid) from public, anon, authenticated;
grant execute on function pos_private.return_order_coupons(uuid) to service_role;
