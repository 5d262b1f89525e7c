-- A refund takes back all the stamps its units earned, also when other
-- refunds have drawn the card down since.
--
-- When the card held too few stamps, only a reward coupon issued after the
-- refunded order's stamps was withdrawn. A refund of an earlier order could
-- already have taken the stamps of a later one from the card, while the
-- earlier order's own coupon stayed: the later order's refund then found
-- neither, and the member kept stamps for units handed back. Now the card is
-- made up from the coupons issued after the order first (they hold its
-- stamps), then from any other unused, unexpired reward coupon of the card,
-- newest first: a coupon is worth its target of stamps, so the member keeps
-- exactly what the sales they kept earned. What a coupon already used has
-- paid for still cannot come back: the card stops at 0.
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
    where r.store_id = p_store_id and r.user_id = p_user_id
      and c.status = 'issued' and (c.expires_at is null or c.expires_at > now())
    order by (r.card_move > p_after_move) desc, r.card_move desc limit 1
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
revoke all on function pos_private.take_card_stamps(uuid, uuid, integer, bigint) from public, anon, authenticated;
