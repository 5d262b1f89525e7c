// The payment commands as every screen calls them: each request runs through
// the checkout wrapper with its evidence, counts as terminal activity until
// the wrapper answers, and cancels an approval that arrives too late.
import { isDesktopShell, NOT_DESKTOP_SHELL } from '../native/bridge';
import { sendPaymentRequest, sendSimplePaymentRequest, type CardPaymentRequest } from '../native/terminal';
import { trackTerminalCall } from '../native/terminalActivity';
import type { NaverpayConnectIdentifiers } from '../native/types';
import { randomUuid } from '../browser/uuid';
import { readStoredStoreId } from '../store/pairingStorage';
import { recordCheckoutEvent } from './checkoutEvidenceJournal';
import { cancelDetachedApproval, forgetOrphanApproval } from './detachedApproval';
import { runTerminalCheckout, type TerminalCheckoutResult } from './terminalCheckout';

export type { CardPaymentRequest } from '../native/terminal';

/** Runs one terminal request through the checkout wrapper, its evidence tied to one attempt and the paired store. */
export async function startTerminalCheckout(
  amount: number,
  method: 'credit' | 'easy',
  call: () => Promise<unknown>,
): Promise<TerminalCheckoutResult & { checkout_store_id: string }> {
  const attemptId = randomUuid();
  const storeId = readStoredStoreId() ?? '';
  const sentAt = Date.now();
  // Once another request has gone out, the terminal's last transaction is no longer the orphan's.
  forgetOrphanApproval();
  const result = await runTerminalCheckout(
    attemptId,
    amount,
    call,
    (state, terminalResult) => recordCheckoutEvent(state, amount, method, terminalResult, attemptId, storeId),
    (late) => {
      const detached = { ...late, checkout_attempt_id: attemptId, checkout_store_id: storeId };
      void cancelDetachedApproval({ method, result: detached, amount, sentAt });
    },
  );
  return { ...result, checkout_store_id: storeId };
}

/** A card approval ("credit"), or a tap simple-pay approval ("easy"). Fails at once outside the shell. */
export function requestCardPayment(request: CardPaymentRequest) {
  if (!isDesktopShell()) return Promise.reject(NOT_DESKTOP_SHELL);
  return trackTerminalCall(() =>
    startTerminalCheckout(request.amount, request.payment_method, () => sendPaymentRequest(request)),
  );
}

/** A barcode simple-pay approval, with the Naver Pay connect identifiers when given. Fails at once outside the shell. */
export function requestSimplePayment(amount: number, barcodeData: string, identifiers?: NaverpayConnectIdentifiers | null) {
  if (!isDesktopShell()) return Promise.reject(NOT_DESKTOP_SHELL);
  return trackTerminalCall(() =>
    startTerminalCheckout(amount, 'easy', () => sendSimplePaymentRequest(amount, barcodeData, identifiers)),
  );
}
