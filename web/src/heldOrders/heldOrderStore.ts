// Held orders ("대기"): carts parked with their kitchen ticket printed, kept
// in the web view's local storage with the day's hold number, and the
// quantities the kitchen already has so that only additions are printed.
//
// A resumed held order stays stored, marked resumed and hidden from the list,
// until it is paid, deleted or held again; so leaving the screen, a reload or
// a crash never loses an order whose kitchen ticket was printed. When the
// order screen starts, no cart holds a resumed order any more, and the marks
// are lifted: such orders show in the list again.
import { readLocal, writeLocal } from '../browser/storage';
import { EMPTY_CART, holdLabel, type CartLine, type CartState, type LinkedCustomer, type ManualDiscountMode } from '../ordering/cart';
import { displayOptions } from '../ordering/pricing';
import { groupKitchenItems, type KitchenLine } from '../printing/kitchenTicketText';
import { kstDateKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';

export const HOLD_ORDERS_KEY = 'pos_hold_orders_v1';
export const HOLD_COUNTER_KEY = 'pos_hold_counter_v1';

export interface PrintedItem {
  cartId: string;
  qty: number;
}

export interface HeldOrder {
  id: string;
  holdNumber: number;
  cart: CartLine[];
  serviceItems: string[];
  appliedMember: (LinkedCustomer & { customerMemo: string }) | null;
  isPackaging: boolean;
  manualDiscountMode: ManualDiscountMode;
  manualDiscountAmount: number;
  manualDiscountPercent: number;
  manualDiscountTargetIds: string[] | null;
  holdTime: number;
  summary: string;
  printedItems: PrintedItem[];
  /** When it was resumed into the order screen (hidden from the list meanwhile); null while held. */
  resumedAt: number | null;
}

export { holdLabel };

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A stored record completed with the defaults; null when it is not a record with an id and lines. */
function completed(value: unknown): HeldOrder | null {
  if (!isPlainObject(value) || typeof value.id !== 'string' || !Array.isArray(value.cart)) return null;
  const isPackaging = value.isPackaging === true;
  const cart = value.cart.filter(isPlainObject).map((line) => ({
    ...(line as unknown as CartLine),
    isPackaging: typeof line.isPackaging === 'boolean' ? line.isPackaging : isPackaging,
  }));
  const member = isPlainObject(value.appliedMember)
    ? { ...(value.appliedMember as unknown as LinkedCustomer), customerMemo: typeof value.appliedMember.customerMemo === 'string' ? value.appliedMember.customerMemo : '' }
    : null;
  const printed = Array.isArray(value.printedItems)
    ? value.printedItems.filter(isPlainObject).map((item) => ({ cartId: String(item.cartId), qty: finite(item.qty) ? item.qty : 0 }))
    : cart.map((line) => ({ cartId: line.cartId, qty: line.qty }));
  return {
    id: value.id,
    holdNumber: finite(value.holdNumber) ? value.holdNumber : 0,
    cart,
    serviceItems: Array.isArray(value.serviceItems) ? value.serviceItems.filter((id): id is string => typeof id === 'string') : [],
    appliedMember: member,
    isPackaging,
    manualDiscountMode: value.manualDiscountMode === 'percent' ? 'percent' : 'amount',
    manualDiscountAmount: finite(value.manualDiscountAmount) && value.manualDiscountAmount >= 0 ? Math.round(value.manualDiscountAmount) : 0,
    manualDiscountPercent: finite(value.manualDiscountPercent) ? Math.min(100, Math.max(0, value.manualDiscountPercent)) : 0,
    manualDiscountTargetIds: Array.isArray(value.manualDiscountTargetIds)
      ? value.manualDiscountTargetIds.filter((id): id is string => typeof id === 'string')
      : null,
    holdTime: finite(value.holdTime) ? value.holdTime : 0,
    summary: typeof value.summary === 'string' ? value.summary : '',
    printedItems: printed,
    resumedAt: finite(value.resumedAt) ? value.resumedAt : null,
  };
}

/** The stored held orders in the order they were held; unreadable storage gives none. */
export function readHeldOrders(): HeldOrder[] {
  try {
    const parsed = JSON.parse(readLocal(HOLD_ORDERS_KEY) ?? '[]') as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed.map(completed).filter((order): order is HeldOrder => order !== null);
  } catch {
    return [];
  }
}

/** Writes the whole list; false when storage refused it. */
export const writeHeldOrders = (orders: readonly HeldOrder[]) => writeLocal(HOLD_ORDERS_KEY, JSON.stringify(orders));

/** The day's next hold number (Korea time); 1 on a new day or when storage fails. */
export function nextHoldNumber(now: number = Date.now()): number {
  try {
    const today = kstDateKey(now);
    const stored = JSON.parse(readLocal(HOLD_COUNTER_KEY) ?? 'null') as unknown;
    const counter = isPlainObject(stored) && stored.date === today && finite(stored.counter) ? stored.counter + 1 : 1;
    writeLocal(HOLD_COUNTER_KEY, JSON.stringify({ date: today, counter }));
    return counter;
  } catch {
    return 1;
  }
}

/** The lines with what the kitchen does not have yet, as their quantity. */
export function remainderToPrint(cart: readonly CartLine[], printed: readonly PrintedItem[]): CartLine[] {
  const sent = new Map<string, number>();
  for (const item of printed) sent.set(item.cartId, (sent.get(item.cartId) ?? 0) + item.qty);
  return cart
    .map((line) => ({ ...line, qty: line.qty - (sent.get(line.cartId) ?? 0) }))
    .filter((line) => line.qty > 0);
}

/** "<name> x<qty>" of the first three lines, and " 외 <n>건" for the rest. */
export function holdSummary(cart: readonly CartLine[]): string {
  const head = cart.slice(0, 3).map((line) => `${line.name} x${line.qty}`).join(', ');
  return cart.length > 3 ? `${head} 외 ${cart.length - 3}건` : head;
}

export type TicketKind = 'initial' | 'additional' | 'reprint';

/** The kitchen ticket of a hold for the lines to print. */
export function holdTicket(holdNumber: number, lines: readonly CartLine[], kind: TicketKind) {
  const label = holdLabel(holdNumber);
  const title = kind === 'initial' ? `[ ${label} 주문서 ]` : kind === 'additional' ? `[ ${label} 추가 주문서 ]` : `[ ${label} 주문서 재출력 ]`;
  const takeout = lines.filter((line) => line.isPackaging).length;
  const mixed = takeout > 0 && takeout < lines.length;
  const items: KitchenLine[] = groupKitchenItems(
    lines.map((line) => {
      const options = displayOptions(line).map((option) => option.name).join(', ');
      return {
        name: mixed && line.isPackaging ? `[포장] ${line.name}` : line.name,
        qty: line.qty,
        ...(options ? { options } : {}),
      };
    }),
  );
  return {
    order_number: label,
    ticket_title: title,
    order_type: mixed ? '[매장/포장]' : takeout > 0 ? '[포장]' : '[매장]',
    items,
  };
}

/** The held order the cart becomes (its number and printed quantities given). */
export function heldOrderOf(cart: CartState, id: string, holdNumber: number, now: number): HeldOrder {
  return {
    id,
    holdNumber,
    cart: cart.lines,
    serviceItems: [...cart.serviceIds],
    appliedMember: cart.customer ? { ...cart.customer, customerMemo: '' } : null,
    isPackaging: cart.isPackaging,
    manualDiscountMode: cart.manual.mode,
    manualDiscountAmount: cart.manual.amount,
    manualDiscountPercent: cart.manual.percent,
    manualDiscountTargetIds: cart.manual.targetIds ? [...cart.manual.targetIds] : null,
    holdTime: now,
    summary: holdSummary(cart.lines),
    printedItems: cart.lines.map((line) => ({ cartId: line.cartId, qty: line.qty })),
    resumedAt: null,
  };
}

/** The cart of a resumed held order, remembering what its tickets already sent. */
export function cartOf(order: HeldOrder): CartState {
  const sentQuantities: Record<string, number> = {};
  for (const item of order.printedItems) sentQuantities[item.cartId] = (sentQuantities[item.cartId] ?? 0) + item.qty;
  const { customerMemo: _memo, ...customer } = order.appliedMember ?? { customerMemo: '' };
  return {
    ...EMPTY_CART,
    lines: order.cart,
    isPackaging: order.isPackaging,
    selectedIds: new Set(),
    serviceIds: new Set(order.serviceItems),
    manual: {
      mode: order.manualDiscountMode,
      amount: order.manualDiscountAmount,
      percent: order.manualDiscountPercent,
      targetIds: order.manualDiscountTargetIds ? new Set(order.manualDiscountTargetIds) : null,
    },
    customer: order.appliedMember ? (customer as LinkedCustomer) : null,
    heldOrder: { holdId: order.id, number: order.holdNumber, sentQuantities },
  };
}

/** The printed quantities of a resumed cart, as the held order keeps them. */
export function printedItemsOf(sentQuantities: Record<string, number>): PrintedItem[] {
  return Object.entries(sentQuantities).map(([cartId, qty]) => ({ cartId, qty }));
}

/** The amount shown in the list: stored base and option prices times quantities. */
export const heldAmount = (order: HeldOrder) => order.cart.reduce((sum, line) => sum + (line.basePrice + line.optionPrice) * line.qty, 0);
export const heldQuantity = (order: HeldOrder) => order.cart.reduce((sum, line) => sum + line.qty, 0);
