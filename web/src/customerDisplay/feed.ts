// What the cashier's screens tell the customer display. The POS never waits
// for the display: a send is fire-and-forget, and a closed window or a shell
// failure is simply nothing shown.
import { emitEventTo, listWindows } from '../native/shell';
import { CUSTOMER_DISPLAY_EVENT, CUSTOMER_DISPLAY_LABEL, type CustomerDisplayMessage } from './messages';

export type {
  CustomerDisplayMessage,
  DisplayCart,
  DisplayCartItem,
  DisplayPayment,
  DisplayPaymentResult,
} from './messages';

// Sends are chained so that the display gets them in the order they were made,
// even when the window lookups of two quick sends answer out of turn.
let lastSend: Promise<void> = Promise.resolve();

async function deliver(message: CustomerDisplayMessage): Promise<void> {
  try {
    const labels = await listWindows();
    if (!labels.includes(CUSTOMER_DISPLAY_LABEL)) return;
    await emitEventTo(CUSTOMER_DISPLAY_LABEL, CUSTOMER_DISPLAY_EVENT, message);
  } catch {
    // The display is a courtesy to the customer; its failures stay out of the sale.
  }
}

/** Sends the message to the display's window when it is open; never fails and need not be awaited. */
export function sendCustomerDisplayMessage(message: CustomerDisplayMessage): Promise<void> {
  lastSend = lastSend.then(() => deliver(message));
  return lastSend;
}
