// Where the order screen meets the parts that other areas build: the payment
// dialog, the order queue's order creation, and the dialogs of coupons,
// gifticons, group discounts, stamps, customers, held orders and receipts.
// Each area plugs its own in through `OrderScreenSeamsProvider`; until then
// the stand-ins below answer.
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import type {
  AppliedCoupon,
  AppliedDiscountGroup,
  AppliedGifticon,
  CartState,
  LinkedCustomer,
  StampCoupon,
  WalletRedemption,
} from './cart';
import type { CreateOrderRequest, CreateOrderResult, CreatePosOrderArgs, PaymentHandOver } from './checkout';
import type { WalletGroup } from './storeHolders';
import { formatWon } from '../rules/money';

export interface PaymentDialogProps extends PaymentHandOver {
  onInumberRejected(): void;
  onOpenDiscountGroup(group: unknown): void;
  onClearDiscountGroup(): void;
  onClose(): void;
  onCreateOrder(request: CreateOrderRequest): Promise<CreateOrderResult>;
  onPrepaidAccountUnavailable(userId: string): void;
  onPaymentStart(payload: { total: number; method: string }): void;
  onPaymentCancel(): void;
  onPaymentComplete(payload: { orderNumber: string | number; total: number; method: string }): void;
  onReaskStampBeforeRetry?: () => void;
  onComplete(sale: SaleCompletion): void;
}

/** The finished sale the payment dialog hands back to the order screen. */
export interface SaleCompletion {
  orderNum: string;
  /** The tender ("card" when none was chosen). */
  method: string;
  amount: number;
  /** Per cart line: "포장" for a take-out line and the option names, joined by ", ". */
  items: Array<{ name: string; qty: number; options: string }>;
}

/** One line of the list the discount dialogs get. */
export interface DiscountDialogLine {
  menu_id: string;
  menu_name: string;
  quantity: number;
  total_price: number;
}

/** A dialog of another area, with what it gets and where its result goes. */
export type SeamDialog =
  | { kind: 'coupon'; storeId: string; lines: DiscountDialogLine[]; subtotal: number; onResult(coupon: AppliedCoupon): void }
  | { kind: 'gifticon'; storeId: string; deviceOrderToken: string | null; onResult(gifticon: AppliedGifticon): void }
  | {
      kind: 'wallet';
      group: WalletGroup;
      storeId: string;
      lines: DiscountDialogLine[];
      subtotal: number;
      onResult(redemption: WalletRedemption): void;
    }
  | {
      kind: 'discountGroup';
      group: unknown;
      storeId: string;
      lines: DiscountDialogLine[];
      subtotal: number;
      onResult(group: AppliedDiscountGroup): void;
    }
  | {
      kind: 'stampCoupons';
      storeId: string;
      /** The cart as it is now: the screen hands the dialog over again whenever it changes. */
      cart: CartState;
      applied: StampCoupon[];
      discount: number;
      apply(coupon: StampCoupon): void;
      remove(userCouponId: string): void;
      removeAll(): void;
      onClose(): void;
    }
  | {
      kind: 'customerPanel';
      mode: 'immediate' | 'payment';
      /** The customer linked to the cart now, if any. */
      linked?: LinkedCustomer | null;
      onLinked(customer: LinkedCustomer): void;
      onPay?: () => void;
    }
  | { kind: 'prepaidUnavailable'; userId: string }
  | { kind: 'holdCart'; cart: CartState; onHeld(): void }
  | { kind: 'heldOrders'; onResume(cart: CartState): void }
  | { kind: 'simpleReceipt' }
  | { kind: 'cashReceipt' };

export interface OrderScreenSeams {
  PaymentDialog: ComponentType<PaymentDialogProps>;
  createPosOrder(args: CreatePosOrderArgs): Promise<CreateOrderResult>;
  /** Opens another area's dialog; answers false when that dialog is not available. */
  openDialog(dialog: SeamDialog): boolean;
  /** Menu ids that free-item stamp coupons may take; null while no policy is known. */
  stampEligibleMenuIds: ReadonlySet<string> | null;
  /** The notice when the applied B2B group cannot be combined with stamp coupons, else null. */
  stampCombinationNotice(group: unknown): string | null;
  heldOrderCount: number;
  /** A resumed held order left the cart (paid, deleted or held again). */
  releaseHeldOrder(holdId: string): void;
}

export const ORDER_QUEUE_UNAVAILABLE = 'ORDER_QUEUE_UNAVAILABLE';

/** Until the payment dialog lands: the amount and a way back. */
function PaymentDialogStandIn(props: PaymentDialogProps) {
  return (
    <div className="order-modal-backdrop" role="presentation">
      <div className="order-modal" role="dialog" aria-label="결제" data-seam="payment-dialog">
        <h2>결제</h2>
        <p className="order-modal-amount">{formatWon(props.grandTotal)}</p>
        <div className="order-modal-actions">
          <button type="button" onClick={props.onClose}>
            닫기
          </button>
        </div>
      </div>
    </div>
  );
}

export const STAND_IN_SEAMS: OrderScreenSeams = {
  PaymentDialog: PaymentDialogStandIn,
  createPosOrder: async () => ({ success: false, error: ORDER_QUEUE_UNAVAILABLE }),
  openDialog: () => false,
  stampEligibleMenuIds: null,
  stampCombinationNotice: () => null,
  heldOrderCount: 0,
  releaseHeldOrder: () => {},
};

const SeamsContext = createContext<OrderScreenSeams>(STAND_IN_SEAMS);

export function OrderScreenSeamsProvider({ seams, children }: { seams: Partial<OrderScreenSeams>; children: ReactNode }) {
  const parent = useContext(SeamsContext);
  return <SeamsContext.Provider value={{ ...parent, ...seams }}>{children}</SeamsContext.Provider>;
}

export const useOrderScreenSeams = () => useContext(SeamsContext);
