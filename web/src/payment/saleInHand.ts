// What the payment runner's steps share: the dialog's current props and
// machines, the sale in hand between steps, and the few calls every step
// makes (fail, create the order, report it).
import type { AuthValue } from '../auth/AuthProvider';
import type { GiftVoucherStep } from '../giftVouchers/giftVoucherStep';
import type { PaymentResult } from '../native/types';
import type { CreateOrderRequest, CreateOrderResult } from '../ordering/checkout';
import type { PaymentDialogProps } from '../ordering/orderSeams';
import type { useSingleSimplePay } from '../simplePay/useSingleSimplePay';
import type { useSplitTender } from '../splitTender/SplitTenderPanel';
import type { DispatchGenerations } from './dispatchGeneration';
import type { PaymentEvent, PaymentFlowState } from './paymentFlow';
import type { PaymentRecovery } from './paymentRecovery';
import type { CashReceiptRecord, Tender } from './saleOrder';

/** What the dialog's current render gives the runner: its props and the machines its hooks hold. */
export interface PaymentContext {
  props: PaymentDialogProps;
  auth: AuthValue;
  offline: boolean;
  storeId: string | null;
  deviceOrderToken: string | null;
  recovery: PaymentRecovery;
  gift: GiftVoucherStep;
  split: ReturnType<typeof useSplitTender>;
  simplePay: ReturnType<typeof useSingleSimplePay>;
}

/** The sale in hand between the runner's steps; a new opening starts a new one. */
export interface SaleInHand {
  /** The step that waits on the terminal, the voucher or the database; a press meanwhile is not taken. */
  busy: 'choice' | 'approval' | 'order' | null;
  clientOrderId: string;
  /** Cash receipts issued for this sale and not cancelled. */
  receipts: CashReceiptRecord[];
  /** The receipts of a split sale's cash lines not cancelled: the recovery cancels them when the sale is given up. */
  splitReceipts: CashReceiptRecord[];
  /** The last approval handed to the order. */
  lastResult: PaymentResult | null;
  /** The card information the order was created with: an order still in the offline queue prints its receipt from it. */
  orderCardInfo: unknown;
}

/** What a step of the runner is given. */
export interface PaymentStepKit {
  sale: SaleInHand;
  generations: DispatchGenerations;
  live(): PaymentContext;
  state(): PaymentFlowState;
  send(event: PaymentEvent): void;
  fail(message: string): void;
  payload(tender: Tender, cardInfo: unknown): CreateOrderRequest;
  /**
   * Sends the order once; a second call while one runs gets the running one's
   * answer. `journal` is given the very order about to be sent (with the
   * voucher's fields and the receipt snapshot): a live payment record keeps it
   * as its "committing" payload, and a failure to keep it sends nothing.
   */
  createOrder(request: CreateOrderRequest, journal?: (sent: CreateOrderRequest) => Promise<void>): Promise<CreateOrderResult>;
  /** The sale goes to the automatic recovery with `reason`; the error step shows the checkout message. */
  holdForRecovery(reason: string): void;
  /** Nobody can tell what the terminal did: the outcome is unconfirmed and the error step shows the checkout message. */
  holdUnconfirmed(detail: string): void;
  succeed(result: CreateOrderResult, tender: Tender, receipts?: CashReceiptRecord[]): void;
  /** The order may or may not exist: nothing is compensated, the sale goes to headquarters. */
  orderAmbiguous(): void;
  takeout(): boolean;
  /** A remote procedure of the hosted database: its answer and error, never thrown. */
  rpc(name: string, args: Record<string, unknown>): Promise<{ data: unknown; error: unknown }>;
  /** The device and operator proofs every money procedure takes. */
  proofs(): Record<string, unknown>;
}
