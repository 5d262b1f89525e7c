// The gift voucher step with this page's connections: the voucher company
// through the hosted database's function under the paired store and device,
// the payment evidence journal, and one session per opening of the dialog.
// Also the retry of the deductions still to be recorded against their orders.
import { useEffect, useRef } from 'react';
import { isSupabaseConfigured, supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { isDesktopShell } from '../native/bridge';
import { recordCheckoutEvent } from '../payment/checkoutEvidenceJournal';
import { sleep } from '../rules/waiting';
import { createGiftVoucherStep, type GiftVoucherStep } from './giftVoucherStep';
import { startRecordOnlyRetry } from './recordOnly';
import type { InvokeFunction, VoucherCompanyAccess } from './voucherCompany';

export const invokeFunction: InvokeFunction = async (name, body) => {
  const { data, error } = await supabase.functions.invoke(name, { body });
  return { data, error };
};

/** The company's access for this store and device, or one that sends nothing. */
export function voucherCompanyAccess(storeId: string | null, deviceOrderToken: string | null): VoucherCompanyAccess {
  return { invoke: isSupabaseConfigured() ? invokeFunction : null, storeId, deviceOrderToken, deviceId: getPosDeviceId() };
}

export function useGiftVoucherStep(options: {
  open: boolean;
  storeId: string | null;
  deviceOrderToken: string | null;
  onInumberRejected(): void;
}): GiftVoucherStep {
  const latest = useRef(options);
  latest.current = options;
  const step = useRef<GiftVoucherStep | null>(null);
  if (!step.current) {
    step.current = createGiftVoucherStep({
      access: () => voucherCompanyAccess(latest.current.storeId, latest.current.deviceOrderToken),
      sleep,
      removeVoucher: () => latest.current.onInumberRejected(),
      recordUnresolved: (amount, clientOrderId) =>
        recordCheckoutEvent('gift_redemption_unresolved', amount, 'gifticon', null, null, latest.current.storeId, {
          clientOrderId: clientOrderId || null,
          orderId: null,
        }),
    });
  }
  const { open } = options;
  useEffect(() => {
    step.current!.newSession();
    if (open && isDesktopShell()) void step.current!.releaseAtStartup();
    return () => {
      step.current!.newSession();
    };
  }, [open]);
  return step.current;
}

/** Sends the deductions still to be recorded: now, every 30 s and when the network comes back. */
export function useGiftRecordOnlyRetry(storeId: string | null, deviceOrderToken: string | null): void {
  useEffect(() => {
    if (!storeId || !deviceOrderToken) return;
    return startRecordOnlyRetry(() => voucherCompanyAccess(storeId, deviceOrderToken));
  }, [storeId, deviceOrderToken]);
}
