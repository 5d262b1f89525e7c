-- A counter order paid partly with a gift voucher prints the voucher's lines
-- (used amount, balance after, rest paid) on its receipt. The counter sends
-- them in the card information's own snapshot of the sale; the stored
-- snapshot carries them in its pricing, so the first receipt and every
-- reprint show them.
alter function pos_private.order_receipt_snapshot(uuid) rename to order_receipt_snapshot_of_rows;

create function pos_private.order_receipt_snapshot(p_order_id uuid)
returns jsonb
language sql stable security definer set search_path = '' as $$
  select case when voucher is null then snapshot
              else jsonb_set(snapshot, '{pricing,gifticon}', voucher) end
  from (select pos_private.order_receipt_snapshot_of_rows(p_order_id) as snapshot,
               (select p.card_info #> '{receipt_snapshot,gifticon}'
                from public.order_payments p
                where p.order_id = p_order_id
                  and jsonb_typeof(p.card_info #> '{receipt_snapshot,gifticon}') = 'object'
                order by p.paid_at limit 1) as voucher) parts
$$;

revoke all on function pos_private.order_receipt_snapshot(uuid) from public;
revoke all on function pos_private.order_receipt_snapshot_of_rows(uuid) from public;
grant execute on function pos_private.order_receipt_snapshot(uuid) to service_role;
