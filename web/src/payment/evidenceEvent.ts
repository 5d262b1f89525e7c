// The rules of a payment evidence event. Only a valid event is stored or
// sent; whatever is read back from storage or the native journal is checked
// again here before it is trusted.
import type { TerminalCheckoutEvent } from '../native/checkoutEvidence';
import { isUuid } from '../rules/ids';
import { isPlainObject } from '../rules/values';

const MAX_AMOUNT = 2_147_483_647;
const OCCURRED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$/;

const isTextOf = (value: unknown, min: number, max: number): value is string =>
  typeof value === 'string' && value.length >= min && value.length <= max;

/** A UTC time "YYYY-MM-DDTHH:MM:SS[.mmm]Z" that names a real instant and prints back unchanged. */
export function isEvidenceTime(value: unknown): value is string {
  if (typeof value !== 'string' || !OCCURRED_AT.test(value)) return false;
  const ms = Date.parse(value);
  if (!Number.isFinite(ms)) return false;
  const written = value.length === 20 ? `${value.slice(0, 19)}.000Z` : value;
  return new Date(ms).toISOString() === written;
}

const optional = (event: Record<string, unknown>, key: string, valid: (value: unknown) => boolean) =>
  !(key in event) || valid(event[key]);

/** True when the value breaks none of the event's field rules. */
export function isValidCheckoutEvent(value: unknown): value is TerminalCheckoutEvent {
  if (!isPlainObject(value)) return false;
  const { amount } = value;
  return (
    isUuid(value.event_id) &&
    isUuid(value.attempt_id) &&
    isUuid(value.store_id) &&
    (value.channel === 'pos' || value.channel === 'kiosk') &&
    isTextOf(value.method, 1, 32) &&
    isTextOf(value.state, 1, 128) &&
    typeof amount === 'number' &&
    Number.isSafeInteger(amount) &&
    amount >= 0 &&
    amount <= MAX_AMOUNT &&
    isEvidenceTime(value.occurred_at) &&
    optional(value, 'approval_no', (text) => isTextOf(text, 0, 64)) &&
    optional(value, 'transaction_id', (text) => isTextOf(text, 0, 128)) &&
    optional(value, 'transaction_date', (text) => isTextOf(text, 0, 32)) &&
    optional(value, 'client_order_id', isUuid) &&
    optional(value, 'order_id', isUuid)
  );
}

/** The event without its order references (a malformed reference must not cost the evidence). */
export function withoutOrderRefs(event: TerminalCheckoutEvent): TerminalCheckoutEvent {
  const { client_order_id: _clientOrderId, order_id: _orderId, ...rest } = event;
  return rest;
}

/** Evidence events in the order they happened: `occurred_at` as text. */
export const byOccurredAt = (a: TerminalCheckoutEvent, b: TerminalCheckoutEvent) =>
  a.occurred_at < b.occurred_at ? -1 : a.occurred_at > b.occurred_at ? 1 : 0;
