// Plugs the discount dialogs (coupon, gifticon, wallet group, B2B group,
// stamp reward coupons), the stamp checkout policy and the stamp/B2B
// combination rule into the order screen.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useAuth } from '../auth/AuthProvider';
import { getPosDeviceId } from '../db/deviceId';
import { OrderScreenSeamsProvider, useOrderScreenSeams, type SeamDialog } from '../ordering/orderSeams';
import { usePageMenuDeps } from '../ordering/useMenuData';
import { useStoreConnection } from '../store/StoreConnectionProvider';
import { CouponDialog, GifticonDialog } from './CouponDialogs';
import { asB2bGroup, DiscountGroupDialog, WalletDialog, type MemberProofs } from './GroupDialogs';
import { policyMenuIds, stampCombinationNotice, type StampPolicy } from './rules';
import { StampCouponDialog } from './StampCouponDialog';
import './discounts.css';

const OWN_KINDS = new Set<SeamDialog['kind']>(['coupon', 'gifticon', 'wallet', 'discountGroup', 'stampCoupons']);

/** The stamp checkout policy, read again whenever `reads` changes; an error, exception or odd answer leaves none. */
export function useStampCheckoutPolicy(client: SupabaseClient | null, storeId: string | null, reads: number): StampPolicy {
  const [policy, setPolicy] = useState<StampPolicy>({ loading: true, eligibleMenuIds: null });
  useEffect(() => {
    let live = true;
    if (!client || !storeId) {
      setPolicy({ loading: false, eligibleMenuIds: null });
      return;
    }
    setPolicy((current) => ({ ...current, loading: true }));
    const settle = (eligibleMenuIds: ReadonlySet<string> | null) => live && setPolicy({ loading: false, eligibleMenuIds });
    void (async () => {
      try {
        const { data, error } = await client.rpc('terminal_get_stamp_checkout_policy');
        settle(error ? null : policyMenuIds(data));
      } catch {
        settle(null);
      }
    })();
    return () => {
      live = false;
    };
  }, [client, storeId, reads]);
  return policy;
}

export function DiscountSeams({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const { deviceOrderToken } = useStoreConnection();
  const { client } = usePageMenuDeps();
  const parent = useOrderScreenSeams();
  const storeId = auth.storeId || null;
  const [dialog, setDialog] = useState<SeamDialog | null>(null);
  const shown = useRef<SeamDialog | null>(null);
  const [policyReads, setPolicyReads] = useState(0);
  const policy = useStampCheckoutPolicy(client, storeId, policyReads);

  const openDialog = useCallback(
    (next: SeamDialog) => {
      if (!OWN_KINDS.has(next.kind)) return parent.openDialog(next);
      if (next.kind === 'discountGroup' && !asB2bGroup(next.group)) return false;
      // The stamp dialog is handed the cart again whenever it changes; only a first opening reads the policy.
      if (next.kind === 'stampCoupons' && shown.current?.kind !== 'stampCoupons') setPolicyReads((count) => count + 1);
      shown.current = next;
      setDialog(next);
      return true;
    },
    [parent],
  );
  const close = () => {
    const closing = shown.current;
    shown.current = null;
    setDialog(null);
    if (closing?.kind === 'stampCoupons') {
      setPolicyReads((count) => count + 1);
      closing.onClose();
    }
  };

  const seams = useMemo(
    () => ({ openDialog, stampEligibleMenuIds: policy.eligibleMenuIds, stampCombinationNotice }),
    [openDialog, policy.eligibleMenuIds],
  );
  const proofs: MemberProofs = {
    storeId,
    deviceOrderToken,
    operatorToken: auth.operatorToken,
    deviceId: getPosDeviceId(),
    staffId: auth.staff?.id ?? null,
    runWithOperatorReauth: auth.runWithOperatorReauth,
  };
  const done =
    <T,>(hand: (value: T) => void) =>
    (value: T) => {
      hand(value);
      close();
    };

  return (
    <OrderScreenSeamsProvider seams={seams}>
      {children}
      {dialog?.kind === 'coupon' && (
        <CouponDialog
          client={client}
          storeId={storeId}
          lines={dialog.lines}
          subtotal={dialog.subtotal}
          onApply={done(dialog.onResult)}
          onClose={close}
        />
      )}
      {dialog?.kind === 'gifticon' && (
        <GifticonDialog
          client={client}
          storeId={storeId}
          deviceOrderToken={dialog.deviceOrderToken}
          onApply={done(dialog.onResult)}
          onClose={close}
        />
      )}
      {dialog?.kind === 'wallet' && (
        <WalletDialog
          client={client}
          group={dialog.group}
          lines={dialog.lines}
          subtotal={dialog.subtotal}
          proofs={proofs}
          onApply={done(dialog.onResult)}
          onClose={close}
        />
      )}
      {dialog?.kind === 'discountGroup' && (
        <DiscountGroupDialog
          client={client}
          group={asB2bGroup(dialog.group)!}
          storeId={storeId}
          deviceOrderToken={deviceOrderToken}
          deviceId={proofs.deviceId}
          lines={dialog.lines}
          subtotal={dialog.subtotal}
          onApply={done(dialog.onResult)}
          onClose={close}
        />
      )}
      {dialog?.kind === 'stampCoupons' && (
        <StampCouponDialog
          client={client}
          cart={dialog.cart}
          policy={policy}
          discount={dialog.discount}
          proofs={proofs}
          apply={dialog.apply}
          remove={dialog.remove}
          removeAll={dialog.removeAll}
          onClose={close}
        />
      )}
    </OrderScreenSeamsProvider>
  );
}
