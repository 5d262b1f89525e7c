// The cart of the order screen as plain data, and the operations on it. Every
// operation answers a new state; amounts are in pricing.ts.
import type { MenuRecord } from './menuRecords';

export interface SelectedOption {
  groupId: string;
  groupName: string;
  choiceId: string;
  name: string;
  price: number;
}

export interface CartLine {
  cartId: string;
  menuId: string;
  name: string;
  basePrice: number;
  options: Record<string, SelectedOption>;
  optionPrice: number;
  qty: number;
  isPackaging: boolean;
}

export type ManualDiscountMode = 'amount' | 'percent';

export interface ManualDiscount {
  mode: ManualDiscountMode;
  amount: number;
  percent: number;
  /** The covered lines; null covers all lines. */
  targetIds: ReadonlySet<string> | null;
}

export interface AppliedCoupon {
  code: string;
  discount: number;
  label: string;
  source: string;
}

export interface AppliedGifticon {
  couponNum: string;
  compCode: string;
  couponType: string;
  sellPrice?: number | null;
  usePrice?: number | null;
  balPrice?: number | null;
  couponName: string;
}

export interface WalletRedemption {
  group_id: string;
  group_name: string;
  contributions: Array<{ user_id: string; amount: number }>;
  total_apply: number;
  remainder_to_pay: number;
  authorization_token: string;
}

export interface AppliedDiscountGroup {
  groupId: string;
  code: string;
  discount: number;
  label: string;
  authorizationToken?: string;
}

export interface StampCoupon {
  userCouponId: string;
  ownerUserId: string;
  couponName: string;
  discountType: string;
  discountValue: number;
}

/** The customer linked to the sale (the customer panel owns the full record). */
export interface LinkedCustomer {
  userId: string;
  name: string;
  phone?: string | null;
  customerNumber?: string | null;
  stampCount?: number;
  stampTarget?: number;
  prepaidBalance?: number;
}

/** A resumed held order: what its ticket already sent to the kitchen, by cart id. */
export interface ResumedHeldOrder {
  /** The stored held order it came from; it stays stored until paid, deleted or held again. */
  holdId?: string;
  number: number;
  sentQuantities: Record<string, number>;
}

export interface CartState {
  lines: CartLine[];
  /** The default order type: true = takeout. */
  isPackaging: boolean;
  selectedIds: ReadonlySet<string>;
  serviceIds: ReadonlySet<string>;
  manual: ManualDiscount;
  coupon: AppliedCoupon | null;
  gifticon: AppliedGifticon | null;
  wallet: WalletRedemption | null;
  discountGroup: AppliedDiscountGroup | null;
  stampCoupons: StampCoupon[];
  customer: LinkedCustomer | null;
  heldOrder: ResumedHeldOrder | null;
}

export const EMPTY_CART: CartState = {
  lines: [],
  isPackaging: false,
  selectedIds: new Set(),
  serviceIds: new Set(),
  manual: { mode: 'amount', amount: 0, percent: 0, targetIds: null },
  coupon: null,
  gifticon: null,
  wallet: null,
  discountGroup: null,
  stampCoupons: [],
  customer: null,
  heldOrder: null,
};

export const MARKET_PRICE_NAME = '싯가';
export const MAX_DIRECT_QTY = 999;

/** "<prefix>_<ms>", the time moved on by a millisecond while another line has that id. */
function uniqueCartId(lines: readonly CartLine[], prefix: string, now: number): string {
  const taken = new Set(lines.map((line) => line.cartId));
  let time = Math.floor(now);
  while (taken.has(`${prefix}_${time}`)) time += 1;
  return `${prefix}_${time}`;
}

function optionSignature(options: Record<string, SelectedOption>): string {
  return Object.entries(options)
    .map(([key, option]) => `${key}:${option.choiceId}`)
    .sort()
    .join('|');
}

/** Drops selected, service and discount-target ids of lines that are gone. */
function withLines(state: CartState, lines: CartLine[]): CartState {
  const ids = new Set(lines.map((line) => line.cartId));
  const keep = (set: ReadonlySet<string>) => new Set([...set].filter((id) => ids.has(id)));
  return {
    ...state,
    lines,
    selectedIds: keep(state.selectedIds),
    serviceIds: keep(state.serviceIds),
    manual: { ...state.manual, targetIds: state.manual.targetIds ? keep(state.manual.targetIds) : null },
  };
}

/** Adds one unit of the menu with the selections (keyed by selection key), merging into an equal line. */
export function addMenu(state: CartState, menu: MenuRecord, options: Record<string, SelectedOption>, now: number): CartState {
  const signature = optionSignature(options);
  const same = state.lines.find(
    (line) => line.menuId === menu.id && line.isPackaging === state.isPackaging && optionSignature(line.options) === signature,
  );
  if (same) {
    return withLines(state, state.lines.map((line) => (line === same ? { ...line, qty: line.qty + 1 } : line)));
  }
  const optionPrice = Object.values(options).reduce((sum, option) => sum + option.price, 0);
  const line: CartLine = {
    cartId: uniqueCartId(state.lines, menu.id, now),
    menuId: menu.id,
    name: menu.name,
    basePrice: menu.price,
    options: { ...options },
    optionPrice,
    qty: 1,
    isPackaging: state.isPackaging,
  };
  return withLines(state, [...state.lines, line]);
}

/** A held order's name: "대기-<n>", or "대기" for one that got no number. */
export const holdLabel = (holdNumber: number) => (holdNumber > 0 ? `대기-${holdNumber}` : '대기');

/** A market-price line: an amount typed at the counter, named after no menu of the store (its menu id is its own cart id). */
export const isMarketPriceLine = (line: Pick<CartLine, 'cartId' | 'menuId'>) => line.menuId === line.cartId && line.cartId.startsWith('custom_');

/** A market-price line of the entered amount (rounded down); none for anything but a finite amount above 0. */
export function addMarketPrice(state: CartState, amount: number, now: number): CartState {
  if (!Number.isFinite(amount) || amount <= 0) return state;
  const basePrice = Math.floor(amount);
  if (basePrice <= 0) return state;
  const cartId = uniqueCartId(state.lines, 'custom', now);
  const line: CartLine = {
    cartId,
    menuId: cartId,
    name: MARKET_PRICE_NAME,
    basePrice,
    options: {},
    optionPrice: 0,
    qty: 1,
    isPackaging: state.isPackaging,
  };
  return withLines(state, [...state.lines, line]);
}

export function changeQty(state: CartState, cartId: string, delta: 1 | -1): CartState {
  const lines = state.lines
    .map((line) => (line.cartId === cartId ? { ...line, qty: line.qty + delta } : line))
    .filter((line) => line.qty > 0);
  return withLines(state, lines);
}

/** Direct entry: the whole number clamped to 0..999; 0 removes the line. */
export function setQty(state: CartState, cartId: string, qty: number): CartState {
  const whole = Number.isFinite(qty) ? Math.min(MAX_DIRECT_QTY, Math.max(0, Math.trunc(qty))) : 0;
  const lines = state.lines
    .map((line) => (line.cartId === cartId ? { ...line, qty: whole } : line))
    .filter((line) => line.qty > 0);
  return withLines(state, lines);
}

export function removeLine(state: CartState, cartId: string): CartState {
  return withLines(state, state.lines.filter((line) => line.cartId !== cartId));
}

/** Empties the cart; the manual discount keeps its mode. */
export function clearCart(state: CartState): CartState {
  return { ...EMPTY_CART, manual: { mode: state.manual.mode, amount: 0, percent: 0, targetIds: null } };
}

export function toggleSelected(state: CartState, cartId: string): CartState {
  const selectedIds = new Set(state.selectedIds);
  if (!selectedIds.delete(cartId)) selectedIds.add(cartId);
  return { ...state, selectedIds };
}

export const allSelected = (state: CartState) =>
  state.lines.length > 0 && state.lines.every((line) => state.selectedIds.has(line.cartId));

/** "전체선택", or "선택해제" when every line is selected. */
export function toggleSelectAll(state: CartState): CartState {
  return { ...state, selectedIds: allSelected(state) ? new Set() : new Set(state.lines.map((line) => line.cartId)) };
}

/** The selected lines become service lines, or stop being so when all of them already are. */
export function toggleService(state: CartState): CartState {
  const selected = [...state.selectedIds];
  if (selected.length === 0) return state;
  const serviceIds = new Set(state.serviceIds);
  if (selected.every((id) => serviceIds.has(id))) for (const id of selected) serviceIds.delete(id);
  else for (const id of selected) serviceIds.add(id);
  return { ...state, serviceIds };
}

export const orderTypeLabel = (takeout: boolean) => (takeout ? '포장' : '매장 취식');

/** The order type toggle; answers the refusal text when a target's menu does not allow the new type. */
export function toggleOrderType(
  state: CartState,
  menusById: ReadonlyMap<string, MenuRecord>,
): { state: CartState } | { refusal: string } {
  const targets =
    state.selectedIds.size > 0 ? state.lines.filter((line) => state.selectedIds.has(line.cartId)) : state.lines;
  const takeout = targets.length === 0 ? !state.isPackaging : !targets.every((line) => line.isPackaging);
  for (const line of targets) {
    const menu = menusById.get(line.menuId);
    if (menu && !(takeout ? menu.allowTakeout : menu.allowDineIn)) {
      return { refusal: `${line.name} 메뉴는 ${orderTypeLabel(takeout)}으로 주문할 수 없습니다.` };
    }
  }
  const targetIds = new Set(targets.map((line) => line.cartId));
  const lines = state.lines.map((line) => (targetIds.has(line.cartId) ? { ...line, isPackaging: takeout } : line));
  return { state: { ...state, lines, isPackaging: state.selectedIds.size === 0 ? takeout : state.isPackaging } };
}

/** Applies the manual discount entry: v in the current mode, on the selection when it is partial. */
export function applyManualDiscount(state: CartState, value: number): CartState {
  const v = Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
  const selectedCount = state.lines.filter((line) => state.selectedIds.has(line.cartId)).length;
  const partial = v > 0 && selectedCount > 0 && selectedCount < state.lines.length;
  const targetIds = partial ? new Set(state.selectedIds) : null;
  const manual: ManualDiscount =
    state.manual.mode === 'percent'
      ? { mode: 'percent', percent: Math.min(100, v), amount: 0, targetIds }
      : { mode: 'amount', amount: v, percent: 0, targetIds };
  return { ...state, manual };
}

export function setManualDiscountMode(state: CartState, mode: ManualDiscountMode): CartState {
  return { ...state, manual: { ...state.manual, mode } };
}

