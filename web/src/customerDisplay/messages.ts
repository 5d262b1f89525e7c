// The messages that the window "main" sends to the customer display, and how
// the display reads them. A message crosses a window boundary as JSON, so the
// display trusts nothing of its shape: `readDisplayMessage` answers a clean
// message, "unknown" for a well-formed message of a type it does not know, or
// null for anything it cannot read.
import { isFiniteNumber, isPlainObject } from '../rules/values';

/** The label of the display's window. */
export const CUSTOMER_DISPLAY_LABEL = 'customer-display';
/** The one shell event between the two windows, from "main" to the display only. */
export const CUSTOMER_DISPLAY_EVENT = 'customer-display-event';
/** The page the display's window shows. */
export const CUSTOMER_DISPLAY_PATH = '/customer-display';

export interface DisplayCartItem {
  name: string;
  /** "포장" first for a takeout line, then the chosen options' names. */
  options: string[];
  qty: number;
  /** The item's unit price plus its options' price. */
  unitPrice: number;
  totalPrice: number;
}

export interface DisplayCart {
  items: DisplayCartItem[];
  subtotal: number;
  discount: number;
  total: number;
  /** Absent without a member. */
  memberName?: string | null;
}

export interface DisplayPayment {
  /** The amount of this payment (one part of a split payment, or the whole). */
  total: number;
  /** A display label: "신용카드", "현금", "복합결제", "선입금" or "간편결제". */
  method: string;
}

export interface DisplayPaymentResult extends DisplayPayment {
  orderNumber: string;
}

export type CustomerDisplayMessage =
  | { type: 'IDLE' }
  | { type: 'CART_UPDATE'; payload: DisplayCart }
  | { type: 'PAYMENT_START'; payload: DisplayPayment }
  | { type: 'PAYMENT_COMPLETE'; payload: DisplayPaymentResult }
  | { type: 'PAYMENT_CANCEL' }
  | { type: 'ORDER_RECALL'; payload: { orderNumber: string } };

const amount = (value: unknown): number => (isFiniteNumber(value) ? value : 0);
const label = (value: unknown): string => (typeof value === 'string' ? value : '');

/** An order number as a non-blank text (a number is taken as its digits), else null. */
export function orderNumberOf(value: unknown): string | null {
  const text = typeof value === 'string' ? value.trim() : isFiniteNumber(value) ? String(value) : '';
  return text === '' ? null : text;
}

function readItem(value: unknown): DisplayCartItem | null {
  if (!isPlainObject(value) || typeof value.name !== 'string') return null;
  return {
    name: value.name,
    options: Array.isArray(value.options) ? value.options.filter((option): option is string => typeof option === 'string') : [],
    qty: amount(value.qty),
    unitPrice: amount(value.unitPrice),
    totalPrice: amount(value.totalPrice),
  };
}

function readCart(payload: Record<string, unknown>): DisplayCart | null {
  if (!Array.isArray(payload.items)) return null;
  const memberName = typeof payload.memberName === 'string' && payload.memberName.trim() !== '' ? payload.memberName : undefined;
  return {
    items: payload.items.map(readItem).filter((item): item is DisplayCartItem => item !== null),
    subtotal: amount(payload.subtotal),
    discount: amount(payload.discount),
    total: amount(payload.total),
    ...(memberName === undefined ? {} : { memberName }),
  };
}

/** The message, "unknown" for a type the display does not know, or null when it cannot be read at all. */
export function readDisplayMessage(value: unknown): CustomerDisplayMessage | 'unknown' | null {
  if (!isPlainObject(value) || typeof value.type !== 'string') return null;
  const payload = isPlainObject(value.payload) ? value.payload : null;
  switch (value.type) {
    case 'IDLE':
    case 'PAYMENT_CANCEL':
      return { type: value.type };
    case 'CART_UPDATE': {
      const cart = payload && readCart(payload);
      return cart ? { type: 'CART_UPDATE', payload: cart } : null;
    }
    case 'PAYMENT_START':
      return payload ? { type: 'PAYMENT_START', payload: { total: amount(payload.total), method: label(payload.method) } } : null;
    case 'PAYMENT_COMPLETE': {
      const orderNumber = payload && orderNumberOf(payload.orderNumber);
      return payload && orderNumber
        ? { type: 'PAYMENT_COMPLETE', payload: { orderNumber, total: amount(payload.total), method: label(payload.method) } }
        : null;
    }
    case 'ORDER_RECALL': {
      const orderNumber = payload && orderNumberOf(payload.orderNumber);
      return orderNumber ? { type: 'ORDER_RECALL', payload: { orderNumber } } : null;
    }
    default:
      return 'unknown';
  }
}
