// What the order screen hands to the payment dialog, and how the dialog's
// order creation becomes the call of the order queue's `createPosOrder`.
import type { CartLine, CartState, LinkedCustomer, WalletRedemption } from './cart';
import type { MenuRecord } from './menuRecords';
import {
  discountLines,
  displayOptions,
  effectiveBasePrice,
  gifticonRedemption,
  type CartTotals,
  type DiscountLine,
  type GifticonRedemption,
} from './pricing';
import { orderTypeLabel } from './cart';

export interface PrepaidContext {
  userId: string;
  storeId: string;
  balance: number;
  memberName: string;
  phone: string | null;
}

/** The order creation the payment dialog asks for. */
export interface CreateOrderRequest {
  items: unknown[];
  subtotal: number;
  discount: number;
  total: number;
  paymentMethod: string;
  pickupType?: string | null;
  cardInfo?: unknown;
  barcodeCode?: string | null;
  inumberRedemption?: GifticonRedemption | null;
  clientOrderId: string;
}

export interface KitchenPrintItem {
  menu_id: string;
  menu_name: string;
  quantity: number;
  selected_options: Array<{ group_id: string; group_name: string; choice_id: string; choice_name: string; name: string; price: number }>;
  unit_price: number;
  total_price: number;
  special_request: string;
}

/** The call of the order queue's order creation. */
export interface CreatePosOrderArgs {
  items: unknown[];
  subtotal: number;
  discount: number;
  total: number;
  paymentMethod: string;
  pickupType: string;
  cardInfo: unknown;
  clientOrderId: string;
  inumberRedemption: GifticonRedemption | null;
  userId?: string;
  barcodeCode: string | null;
  printedCode: string | null;
  userCouponCode: string | null;
  stampCouponIds: string[];
  kitchenPrintItems?: KitchenPrintItem[];
  skipKitchenPrint: boolean;
}

export interface CreateOrderResult {
  success: boolean;
  orderId?: string;
  orderNumber?: string | number;
  error?: string;
  [field: string]: unknown;
}

/** What the payment dialog is given while it is open. */
export interface PaymentHandOver {
  open: boolean;
  cart: CartLine[];
  subtotal: number;
  grandTotal: number;
  discount: number;
  discountLines: DiscountLine[];
  inumberStoreAbsorption: number;
  barcodeCode: string | null;
  isPackaging: boolean;
  inumberRedemption: GifticonRedemption | null;
  discountGroups: unknown[];
  appliedDiscountGroup: { groupId: string; code: string; discount: number; label: string } | null;
  prepaidContext: PrepaidContext | null;
}

export function paymentHandOver(
  state: CartState,
  totals: CartTotals,
  takeoutPrices: Readonly<Record<string, number>>,
  storeId: string,
  discountGroups: unknown[],
): PaymentHandOver {
  const group = state.discountGroup;
  return {
    open: true,
    cart: state.lines.map((line) => ({ ...line, basePrice: effectiveBasePrice(line, takeoutPrices) })),
    subtotal: totals.subtotal,
    grandTotal: totals.grandTotal,
    discount: totals.discountTotal,
    discountLines: discountLines(state, totals),
    inumberStoreAbsorption: totals.absorption,
    barcodeCode: state.coupon?.code || null,
    isPackaging: state.lines.length > 0 && state.lines.every((line) => line.isPackaging),
    inumberRedemption: gifticonRedemption(state, totals),
    discountGroups,
    appliedDiscountGroup: group ? { groupId: group.groupId, code: group.code, discount: group.discount, label: group.label } : null,
    prepaidContext: prepaidContext(state.customer, storeId),
  };
}

function prepaidContext(customer: LinkedCustomer | null, storeId: string): PrepaidContext | null {
  if (!customer) return null;
  return {
    userId: customer.userId,
    storeId,
    balance: customer.prepaidBalance ?? 0,
    memberName: customer.name,
    phone: customer.phone ?? null,
  };
}

/** The options of a cart line as order and kitchen records carry them. */
export function selectedOptionsOf(line: CartLine) {
  return displayOptions(line).map((option) => ({
    group_id: option.groupId,
    group_name: option.groupName,
    choice_id: option.choiceId,
    choice_name: option.name,
    name: option.name,
    price: option.price,
  }));
}

/** The quantities of a resumed held order that its ticket has not sent to the kitchen yet. */
export function unsentKitchenItems(state: CartState, takeoutPrices: Readonly<Record<string, number>>): KitchenPrintItem[] {
  const sent = state.heldOrder?.sentQuantities ?? {};
  const items: KitchenPrintItem[] = [];
  for (const line of state.lines) {
    const quantity = line.qty - (sent[line.cartId] ?? 0);
    if (quantity <= 0) continue;
    const unit = effectiveBasePrice(line, takeoutPrices) + line.optionPrice;
    items.push({
      menu_id: line.menuId,
      menu_name: line.name,
      quantity,
      selected_options: selectedOptionsOf(line),
      unit_price: unit,
      total_price: unit * quantity,
      special_request: line.isPackaging ? '포장' : '',
    });
  }
  return items;
}

export function createPosOrderArgs(
  request: CreateOrderRequest,
  state: CartState,
  takeoutPrices: Readonly<Record<string, number>>,
): CreatePosOrderArgs {
  const coupon = state.coupon;
  const code = coupon?.code ? coupon.code : null;
  const passed = request.barcodeCode ? request.barcodeCode : null;
  const args: CreatePosOrderArgs = {
    items: request.items,
    subtotal: request.subtotal,
    discount: request.discount,
    total: request.total,
    paymentMethod: request.paymentMethod,
    pickupType: request.pickupType || 'store',
    cardInfo: request.cardInfo,
    clientOrderId: request.clientOrderId,
    inumberRedemption: request.inumberRedemption ?? null,
    barcodeCode: coupon?.source === 'printed' || coupon?.source === 'user_coupon' ? null : passed,
    printedCode: coupon?.source === 'printed' ? code : null,
    userCouponCode: coupon?.source === 'user_coupon' ? code : null,
    stampCouponIds: state.stampCoupons.map((coupon) => coupon.userCouponId),
    skipKitchenPrint: false,
  };
  if (state.customer) args.userId = state.customer.userId;
  if (state.heldOrder) {
    args.kitchenPrintItems = unsentKitchenItems(state, takeoutPrices);
    args.skipKitchenPrint = args.kitchenPrintItems.length === 0;
  }
  return args;
}

/** The wallet follow-up's contributions: those above 0. */
export function walletContributions(wallet: WalletRedemption): Array<{ user_id: string; amount: number }> {
  return wallet.contributions.filter((entry) => entry.amount > 0).map(({ user_id, amount }) => ({ user_id, amount }));
}

/** The refusal when a line's menu no longer allows its order type, else null. */
export function orderTypeRefusal(state: CartState, menusById: ReadonlyMap<string, MenuRecord>): string | null {
  for (const line of state.lines) {
    const menu = menusById.get(line.menuId);
    if (!menu) continue;
    if (!(line.isPackaging ? menu.allowTakeout : menu.allowDineIn)) {
      return `${line.name} 메뉴는 현재 ${orderTypeLabel(line.isPackaging)} 주문이 중지되었습니다. 장바구니에서 제거해 주세요.`;
    }
  }
  return null;
}

/** The phone for the customer prompt: 010-1234-**** from the digits, else as stored. */
export function maskedPhone(phone: string): string {
  const digits = phone.replace(/\D/g, '');
  if (digits.length >= 11) return `${digits.slice(0, 3)}-${digits.slice(3, 7)}-****`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-${digits.slice(3, 6)}-****`;
  return phone;
}
