// The page's one payment evidence journal, which every payment flow records
// into. Whether the native incident journal backs it is decided once, when the
// interface loads; the page start schedules its flushes.
import { isSupabaseConfigured, supabase } from '../db/client';
import { awaitPosSession } from '../db/posSession';
import { isDesktopShell } from '../native/bridge';
import {
  buildCheckoutEvent,
  checkoutEvidenceBindings,
  scheduleEvidenceFlush,
  type CheckoutOrderRefs,
  type CheckoutResult,
} from '../native/checkoutEvidence';
import { createEvidenceJournal } from './evidenceJournal';

export const checkoutEvidenceJournal = createEvidenceJournal(
  checkoutEvidenceBindings(isDesktopShell(), isSupabaseConfigured() ? supabase : null, awaitPosSession),
);

/** Builds one evidence event and records it; never fails and never waits. */
export function recordCheckoutEvent(
  state: string,
  amount: number,
  method: string,
  result?: CheckoutResult | null,
  attemptId?: string | null,
  storeId?: string | null,
  orderRefs?: CheckoutOrderRefs | null,
): void {
  try {
    checkoutEvidenceJournal.record(buildCheckoutEvent(state, amount, method, result, attemptId, storeId, orderRefs));
  } catch {
    // Evidence never breaks the payment that records it.
  }
}

/** Sends what is pending to headquarters; never fails. */
export const flushCheckoutEvidence = (): Promise<void> => checkoutEvidenceJournal.flush();

/** Sends until what is pending has reached headquarters (a few tries); never fails. */
export const deliverCheckoutEvidence = (): Promise<void> => checkoutEvidenceJournal.deliver();

/** Flushes now, on every "online" event and every 15 s; answers the operation that stops it. */
export const startCheckoutEvidenceFlush = () => scheduleEvidenceFlush(flushCheckoutEvidence);
