// The messages that the cashier's window sends to the customer display, and
// the sender: the shell event "customer-display-event" to that window only.
import { emitEventTo, listWindows } from '../native/shell';

export const CUSTOMER_DISPLAY_WINDOW = 'customer-display';
export const CUSTOMER_DISPLAY_EVENT = 'customer-display-event';

export interface CustomerDisplayItem {
  name: string;
  options: string[];
  qty: number;
  unitPrice: number;
  totalPrice: number;
}

export type CustomerDisplayMessage =
  | { type: 'IDLE' }
  | {
      type: 'CART_UPDATE';
      payload: { items: CustomerDisplayItem[]; subtotal: number; discount: number; total: number; memberName?: string };
    }
  | { type: 'PAYMENT_START'; payload: { total: number; method: string } }
  | { type: 'PAYMENT_COMPLETE'; payload: { orderNumber: string | number; total: number; method: string } }
  | { type: 'PAYMENT_CANCEL' }
  | { type: 'ORDER_RECALL'; payload: { orderNumber: string | number } };

/** Sends when the display window is open; never fails and is not awaited. */
export function sendCustomerDisplayMessage(message: CustomerDisplayMessage): void {
  void (async () => {
    try {
      const windows = await listWindows();
      if (!windows.includes(CUSTOMER_DISPLAY_WINDOW)) return;
      await emitEventTo(CUSTOMER_DISPLAY_WINDOW, CUSTOMER_DISPLAY_EVENT, message);
    } catch {
      // The display is a courtesy to the customer; the sale goes on without it.
    }
  })();
}
