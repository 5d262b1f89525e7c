// The payment dialog's recovery machine bound to this page: the journals, the
// terminal, the hosted database, the offline queue and the evidence journal.
// While the dialog is open it checks every 500 ms whether a deferral is due.
import { archiveGiftRedemption, clearGiftRedemption, loadGiftRedemption } from '../giftVouchers/giftJournal';
import { useEffect, useReducer, useRef } from 'react';
import { randomUuid } from '../browser/uuid';
import { supabase } from '../db/client';
import { getPosDeviceId } from '../db/deviceId';
import { clearPurchaseWal, loadPurchaseWal, updatePurchaseWal } from '../journals/purchaseJournal';
import { archiveAndClearPurchaseWal, archivePurchaseWal, forgetStrandedApproval, recordStrandedApproval } from '../journals/recoveryArchive';
import { archiveAndClearSplitWal, clearSplitWal, loadSplitWal, updateSplitWal, type SplitLine } from '../journals/splitJournal';
import { archiveAndClearStorePrepaidWal, clearStorePrepaidWal, loadStorePrepaidWal, updateStorePrepaidWal } from '../journals/storePrepaidJournal';
import { isDesktopShell } from '../native/bridge';
import { openCashDrawer } from '../native/printer';
import { cancelCashReceipt, cancelTerminalPayment } from '../native/terminal';
import { offlineOrders } from '../offline/offlineQueue';
import { sleep } from '../rules/waiting';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { appendEmergencyLog } from './emergencyRecoveryLog';
import { createPaymentRecovery, DEFERRAL_CHECK_MS, type PaymentRecovery, type SaleFacts, type ServerOrderCheck } from './paymentRecovery';
import type { CashReceiptRecord } from './saleOrder';

export interface RecoveryBindings {
  storeId: string | null;
  deviceOrderToken: string | null;
  operatorToken: string | null;
  operatorExpiresAt: string | null;
  staffId: string | null;
  sale(): SaleFacts;
  adoptClientOrderId(clientOrderId: string): void;
  forgetCashReceipt(receipt: CashReceiptRecord): void;
  onDeferralStart(): void;
  onReset(message: string | null): void;
  /** Gives back the sale's voucher deduction; true when nothing is left to give back. */
  undoGift(): Promise<boolean>;
  /** True while the sale holds a voucher deduction. */
  giftKept(): boolean;
  /** Puts a prepaid line of the sale's split record back on the customer's balance; true when confirmed. */
  restoreSplitPrepaid(line: SplitLine): Promise<boolean>;
  /** True while a payment step of the dialog waits on the terminal, the database or the printer. */
  inFlight(): boolean;
}

export function usePaymentRecovery(open: boolean, bindings: RecoveryBindings): PaymentRecovery {
  const live = useRef(bindings);
  live.current = bindings;
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const machine = useRef<PaymentRecovery | null>(null);

  if (machine.current === null) {
    const readServerOrder = async (clientOrderId: string): Promise<ServerOrderCheck> => {
      const b = live.current;
      try {
        const { data, error } = await supabase.rpc('pos_read_order', {
          p_store_id: b.storeId,
          p_client_order_id: clientOrderId,
          p_device_order_token: b.deviceOrderToken,
          p_operator_token: b.operatorToken,
          p_device_id: getPosDeviceId(),
          p_staff_id: b.staffId,
        });
        if (error) return 'unchecked';
        return data && typeof data === 'object' ? 'found' : 'none';
      } catch (failure) {
        console.warn('[POS] recovery server order read failed', failure);
        return 'unchecked';
      }
    };
    machine.current = createPaymentRecovery({
      purchase: { load: loadPurchaseWal, archiveAndClear: archiveAndClearPurchaseWal, clear: clearPurchaseWal, update: updatePurchaseWal },
      split: { load: loadSplitWal, archiveAndClear: archiveAndClearSplitWal, clear: clearSplitWal, update: updateSplitWal },
      storePrepaid: {
        load: loadStorePrepaidWal,
        archiveAndClear: archiveAndClearStorePrepaidWal,
        clear: clearStorePrepaidWal,
        update: updateStorePrepaidWal,
      },
      gift: { load: loadGiftRedemption, archiveAndClear: archiveGiftRedemption, clear: clearGiftRedemption },
      archivePurchase: archivePurchaseWal,
      cancelApproval: async (target) =>
        (await cancelTerminalPayment(target.approvalNo, target.transactionId, target.transactionDate, target.amount, target.paymentMethod)).success ===
        true,
      cancelCashReceipt: async (receipt) =>
        (
          await cancelCashReceipt(receipt.approval_no, receipt.transaction_date, receipt.amount, {
            reason: '1',
            purpose: receipt.purpose,
            identifier: receipt.identifier,
            mode: 'regular',
          })
        ).success === true,
      readServerOrder,
      offlineOrders: () => offlineOrders(),
      storeId: () => live.current.storeId,
      operatorSessionValid: () => {
        const { operatorToken, operatorExpiresAt } = live.current;
        const expires = operatorExpiresAt ? Date.parse(operatorExpiresAt) : NaN;
        return Boolean(operatorToken) && Number.isFinite(expires) && expires > Date.now();
      },
      isDesktopShell,
      sale: () => live.current.sale(),
      adoptClientOrderId: (id) => live.current.adoptClientOrderId(id),
      forgetCashReceipt: (receipt) => live.current.forgetCashReceipt(receipt),
      undoGift: () => live.current.undoGift(),
      giftKept: () => live.current.giftKept(),
      restoreSplitPrepaid: (line) => live.current.restoreSplitPrepaid(line),
      recordEvent: (state, fields) =>
        recordCheckoutEvent(state, fields.amount, fields.method, fields.result ?? null, null, live.current.storeId, {
          clientOrderId: fields.clientOrderId ?? null,
          orderId: fields.orderId ?? null,
        }),
      recordStranded: (target, detail, clientOrderId) => recordStrandedApproval(target, detail, clientOrderId),
      forgetStranded: (target) => forgetStrandedApproval(target),
      openCashDrawer: () => (isDesktopShell() ? openCashDrawer() : Promise.resolve()),
      appendEmergencyLog: (entry) => appendEmergencyLog(entry),
      onDeferralStart: () => live.current.onDeferralStart(),
      onReset: (message) => live.current.onReset(message),
      onChange: rerender,
      now: () => Date.now(),
      sleep,
      uuid: randomUuid,
    });
  }

  useEffect(() => {
    if (!open) return;
    const timer = setInterval(() => machine.current!.check(live.current.inFlight()), DEFERRAL_CHECK_MS);
    return () => clearInterval(timer);
  }, [open]);

  return machine.current;
}
