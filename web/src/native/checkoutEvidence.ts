// What the payment evidence journal is bound to on this program: local storage,
// the native incident journal (inside the desktop shell), the hosted database's
// report procedure, and its flush schedule. The journal itself lives with the
// payment code (payment/evidenceJournal.ts); this module only provides its
// surroundings and the event builder.
import type { SupabaseClient } from '@supabase/supabase-js';
import { invokeNative } from './bridge';
import type { PaymentResult } from './types';
import { localStorageOrNull, readLocal } from '../browser/storage';
import { randomUuid } from '../browser/uuid';
import { getPosDeviceId } from '../db/deviceId';
import { DEVICE_ORDER_TOKEN_KEY, readStoredStoreId } from '../store/pairingStorage';

export const EVIDENCE_KEY_PREFIX = 'pos_hq_payment_event:';
export const EVIDENCE_FLUSH_INTERVAL_MS = 15_000;

/** One payment evidence event, as the native journal and the database receive it. */
export interface TerminalCheckoutEvent {
  event_id: string;
  attempt_id: string;
  store_id: string;
  channel: 'pos' | 'kiosk';
  method: string;
  state: string;
  amount: number;
  occurred_at: string;
  approval_no?: string;
  transaction_id?: string;
  transaction_date?: string;
  client_order_id?: string;
  order_id?: string;
}

/** A terminal result as the checkout wrapper hands it on: the payment result plus its checkout links. */
export type CheckoutResult = Partial<PaymentResult> & {
  checkout_attempt_id?: string | null;
  checkout_store_id?: string | null;
  checkout_client_order_id?: string | null;
  checkout_order_id?: string | null;
};

export interface CheckoutOrderRefs {
  clientOrderId?: string | null;
  orderId?: string | null;
}

function firstText(...candidates: Array<string | null | undefined>): string | undefined {
  return candidates.find((value): value is string => typeof value === 'string' && value !== '');
}

/** Builds one evidence event; its validity is the journal's to judge. */
export function buildCheckoutEvent(
  state: string,
  amount: number,
  method: string,
  result?: CheckoutResult | null,
  attemptId?: string | null,
  storeId?: string | null,
  orderRefs?: CheckoutOrderRefs | null,
): TerminalCheckoutEvent {
  const event: TerminalCheckoutEvent = {
    event_id: randomUuid(),
    attempt_id: firstText(attemptId, result?.checkout_attempt_id) ?? randomUuid(),
    store_id: firstText(storeId, result?.checkout_store_id, readStoredStoreId()) ?? '',
    channel: 'pos',
    method,
    amount,
    occurred_at: new Date().toISOString(),
    state,
  };
  const approvalNo = firstText(result?.approval_no);
  const transactionId = firstText(result?.transaction_id);
  const transactionDate = firstText(result?.transaction_date);
  const clientOrderId = firstText(orderRefs?.clientOrderId, result?.checkout_client_order_id);
  const orderId = firstText(orderRefs?.orderId, result?.checkout_order_id);
  if (approvalNo !== undefined) event.approval_no = approvalNo.slice(0, 64);
  if (transactionId !== undefined) event.transaction_id = transactionId.slice(0, 128);
  if (transactionDate !== undefined) event.transaction_date = transactionDate.slice(0, 32);
  if (clientOrderId !== undefined) event.client_order_id = clientOrderId;
  if (orderId !== undefined) event.order_id = orderId;
  return event;
}

export interface EvidenceContext {
  storeId: string | null;
  deviceOrderToken: string | null;
}

/** The native incident journal, which keeps evidence across crashes. */
export interface EvidenceDurableStore {
  put(event: TerminalCheckoutEvent): Promise<unknown>;
  list(storeId: string): Promise<TerminalCheckoutEvent[]>;
  acknowledge(eventIds: string[]): Promise<unknown>;
}

export interface CheckoutEvidenceBindings {
  storage: Storage | null;
  keyPrefix: string;
  readContext(): EvidenceContext;
  /** Present only when the page ran inside the desktop shell at load. */
  durableStore: EvidenceDurableStore | null;
  /** Reports a batch to headquarters; null without a database; a procedure error is thrown. */
  send(events: TerminalCheckoutEvent[], context: EvidenceContext, signal: AbortSignal): Promise<unknown>;
}

export const nativeIncidentJournal: EvidenceDurableStore = {
  put: (event) => invokeNative('terminal_incident_put', { event }),
  list: (storeId) => invokeNative<TerminalCheckoutEvent[]>('terminal_incident_list', { storeId }),
  acknowledge: (eventIds) => invokeNative('terminal_incident_acknowledge', { eventIds }),
};

/**
 * The journal's surroundings. `desktopAtLoad` is decided once, when the
 * interface loads; `client` is null when no database is configured;
 * `awaitSession` waits (at most until the abort) for the session the
 * procedure must ride on.
 */
export function checkoutEvidenceBindings(
  desktopAtLoad: boolean,
  client: SupabaseClient | null,
  awaitSession: (signal: AbortSignal) => Promise<void> = async () => undefined,
): CheckoutEvidenceBindings {
  return {
    storage: localStorageOrNull(),
    keyPrefix: EVIDENCE_KEY_PREFIX,
    readContext: () => ({ storeId: readStoredStoreId(), deviceOrderToken: readLocal(DEVICE_ORDER_TOKEN_KEY) }),
    durableStore: desktopAtLoad ? nativeIncidentJournal : null,
    async send(events, context, signal) {
      if (!client) return null;
      await awaitSession(signal);
      const { data, error } = await client
        .rpc('report_terminal_checkout_events', {
          p_store_id: context.storeId,
          p_channel: 'pos',
          p_device_order_token: context.deviceOrderToken,
          p_device_id: getPosDeviceId(),
          p_events: events,
        })
        .abortSignal(signal);
      if (error) throw error;
      return data;
    },
  };
}

/**
 * Flushes once now, again whenever the browser is back online, and every 15 s.
 * Answers the operation that stops the schedule.
 */
export function scheduleEvidenceFlush(flush: () => Promise<unknown>, intervalMs = EVIDENCE_FLUSH_INTERVAL_MS): () => void {
  const run = () => {
    void flush().catch(() => undefined);
  };
  run();
  window.addEventListener('online', run);
  const timer = setInterval(run, intervalMs);
  return () => {
    window.removeEventListener('online', run);
    clearInterval(timer);
  };
}
