// What the customer display shows, driven by the messages of the window
// "main" and the store's recall broadcasts. Besides the mode it remembers the
// last cart and the last payment, and keeps at most one pending return to
// the banners; every new message replaces that timer.
import {
  orderNumberOf,
  readDisplayMessage,
  type DisplayCart,
  type DisplayPayment,
  type DisplayPaymentResult,
} from './messages';

/** How long a finished payment stays on screen before the banners return. */
export const COMPLETE_RETURN_MS = 10_000;
/** How long an unfinished payment stays on screen before the banners return. */
export const CANCEL_RETURN_MS = 10_000;
/** How long a recalled order number sent by this POS stays on screen. */
export const RECALL_RETURN_MS = 3_000;

export type DisplayState =
  | { mode: 'idle' }
  | { mode: 'order'; cart: DisplayCart }
  | { mode: 'paying'; payment: DisplayPayment; cart: DisplayCart | null }
  | { mode: 'complete'; result: DisplayPaymentResult; cart: DisplayCart | null }
  | { mode: 'cancelled'; payment: DisplayPayment | null; cart: DisplayCart | null }
  | { mode: 'recall'; orderNumber: string };

const IDLE: DisplayState = { mode: 'idle' };

export class CustomerDisplayModes {
  private state: DisplayState = IDLE;
  private cart: DisplayCart | null = null;
  private payment: DisplayPayment | null = null;
  private returnTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onChange: (state: DisplayState) => void = () => undefined) {}

  get current(): DisplayState {
    return this.state;
  }

  /** Takes one message as it arrived from the shell; what cannot be read changes nothing. */
  receive(value: unknown): void {
    const message = readDisplayMessage(value);
    if (message === null) return;
    // An emptied cart must not hide a payment in progress.
    if (message !== 'unknown' && message.type === 'IDLE' && this.state.mode === 'paying') return;
    this.cancelReturn();
    if (message === 'unknown') return;
    switch (message.type) {
      case 'CART_UPDATE':
        this.cart = message.payload;
        this.show({ mode: 'order', cart: message.payload });
        break;
      case 'PAYMENT_START':
        this.payment = message.payload;
        this.show({ mode: 'paying', payment: message.payload, cart: this.cart });
        break;
      case 'PAYMENT_COMPLETE':
        this.show({ mode: 'complete', result: message.payload, cart: this.cart });
        this.returnAfter(COMPLETE_RETURN_MS, true);
        break;
      case 'PAYMENT_CANCEL':
        this.show({ mode: 'cancelled', payment: this.payment, cart: this.cart });
        this.returnAfter(CANCEL_RETURN_MS, true);
        break;
      case 'ORDER_RECALL':
        this.show({ mode: 'recall', orderNumber: message.payload.orderNumber });
        this.returnAfter(RECALL_RETURN_MS, false);
        break;
      case 'IDLE':
        this.forgetSale();
        this.show(IDLE);
        break;
    }
  }

  /**
   * A recall announced by any POS of the store: it stays until the next
   * message (or a return already pending); a payload without a number is ignored.
   */
  receiveRecallBroadcast(payload: unknown): void {
    const orderNumber = payload && typeof payload === 'object' ? (payload as { orderNumber?: unknown }).orderNumber : undefined;
    if (typeof orderNumber !== 'string') return;
    const number = orderNumberOf(orderNumber);
    if (number) this.show({ mode: 'recall', orderNumber: number });
  }

  dispose(): void {
    this.cancelReturn();
  }

  private show(state: DisplayState): void {
    this.state = state;
    this.onChange(state);
  }

  private forgetSale(): void {
    this.cart = null;
    this.payment = null;
  }

  private returnAfter(ms: number, forgetSale: boolean): void {
    this.returnTimer = setTimeout(() => {
      this.returnTimer = null;
      if (forgetSale) this.forgetSale();
      this.show(IDLE);
    }, ms);
  }

  private cancelReturn(): void {
    if (this.returnTimer !== null) clearTimeout(this.returnTimer);
    this.returnTimer = null;
  }
}
