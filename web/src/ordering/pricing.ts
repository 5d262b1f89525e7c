// Every amount of the cart in whole won: line prices with live takeout
// prices, the subtotal, each discount in its fixed order, the gifticon and
// its store absorption, the grand total, the discount lines and the
// customer display's view of the cart.
import type { CustomerDisplayMessage } from '../customerDisplay/feed';
import { sortByGroupPriority } from './menuRecords';
import type { CartLine, CartState, SelectedOption, StampCoupon } from './cart';

/** To the nearest won, halves upward; anything that is not a finite number is 0. */
export function roundWon(value: number): number {
  return Number.isFinite(value) ? Math.floor(value + 0.5) : 0;
}

export function effectiveBasePrice(line: CartLine, takeoutPrices: Readonly<Record<string, number>>): number {
  const takeout = line.isPackaging ? takeoutPrices[line.menuId] : undefined;
  return typeof takeout === 'number' && Number.isFinite(takeout) ? takeout : line.basePrice;
}

export const unitPrice = (line: CartLine, takeoutPrices: Readonly<Record<string, number>>) =>
  effectiveBasePrice(line, takeoutPrices) + line.optionPrice;

export const lineTotal = (line: CartLine, takeoutPrices: Readonly<Record<string, number>>) =>
  unitPrice(line, takeoutPrices) * line.qty;

/** A line's options in display order: temperature, then size, then the rest. */
export function displayOptions(line: CartLine): SelectedOption[] {
  return sortByGroupPriority(Object.values(line.options), (option) => option.groupName);
}

export interface StampLine {
  menuId: string;
  qty: number;
  total: number;
}

/** The stamp reward coupons' discount: free units cheapest first, percent of the whole subtotal, fixed amounts; at most the subtotal. */
export function stampCouponDiscount(
  coupons: readonly StampCoupon[],
  eligibleMenuIds: ReadonlySet<string> | null,
  lines: readonly StampLine[],
  subtotal: number,
): number {
  const base = Math.max(0, Math.floor(subtotal));
  let freeUnits = 0;
  let sum = 0;
  for (const coupon of coupons) {
    const value = Number.isFinite(coupon.discountValue) ? Math.max(0, coupon.discountValue) : 0;
    if (coupon.discountType === 'free_item') freeUnits += 1;
    else if (coupon.discountType === 'percent') sum += roundWon((base * value) / 100);
    else sum += value;
  }
  if (freeUnits > 0 && eligibleMenuIds) {
    const units = lines
      .map((line, index) => ({ index, qty: Math.floor(line.qty), unit: line.qty > 0 ? line.total / line.qty : 0, menuId: line.menuId }))
      .filter((line) => eligibleMenuIds.has(line.menuId) && line.qty > 0)
      .sort((a, b) => a.unit - b.unit || a.index - b.index);
    for (const line of units) {
      const taken = Math.min(freeUnits, line.qty);
      sum += taken * line.unit;
      freeUnits -= taken;
      if (freeUnits === 0) break;
    }
  }
  return Math.min(base, Math.max(0, roundWon(sum)));
}

export interface CartTotals {
  /** Line totals by cart id. */
  lineTotals: Record<string, number>;
  quantity: number;
  subtotal: number;
  service: number;
  manual: number;
  /** The manual discount's scope amount. */
  manualBase: number;
  /** True when the manual discount covers some but not all lines. */
  manualPartial: boolean;
  manualCount: number;
  coupon: number;
  wallet: number;
  group: number;
  stamp: number;
  gifticon: number;
  absorption: number;
  discountTotal: number;
  grandTotal: number;
}

function gifticonValue(state: CartState): number {
  const gifticon = state.gifticon;
  if (!gifticon) return 0;
  const value =
    gifticon.couponType === '00' || gifticon.couponType === '01'
      ? (gifticon.sellPrice ?? gifticon.usePrice ?? 0)
      : (gifticon.balPrice ?? 0);
  return Math.max(0, roundWon(Number(value)));
}

const nonNegativeWon = (value: unknown) => (typeof value === 'number' ? Math.max(0, roundWon(value)) : 0);

export function computeTotals(
  state: CartState,
  takeoutPrices: Readonly<Record<string, number>>,
  stampEligibleMenuIds: ReadonlySet<string> | null,
): CartTotals {
  const lineTotals: Record<string, number> = {};
  let subtotal = 0;
  let quantity = 0;
  for (const line of state.lines) {
    const total = lineTotal(line, takeoutPrices);
    lineTotals[line.cartId] = total;
    subtotal += total;
    quantity += line.qty;
  }
  const service = state.lines.reduce((sum, line) => sum + (state.serviceIds.has(line.cartId) ? lineTotals[line.cartId]! : 0), 0);

  const targets = state.manual.targetIds;
  const scope = targets ? state.lines.filter((line) => targets.has(line.cartId)) : state.lines;
  const manualBase = scope.reduce((sum, line) => sum + Math.max(0, roundWon(lineTotals[line.cartId]!)), 0);
  let manual = 0;
  if (manualBase > 0) {
    const raw =
      state.manual.mode === 'percent'
        ? roundWon((manualBase * Math.min(100, Math.max(0, state.manual.percent))) / 100)
        : Math.max(0, roundWon(state.manual.amount));
    manual = Math.min(raw, manualBase);
  }
  const manualPartial = targets !== null && scope.length > 0 && scope.length < state.lines.length;

  const coupon = nonNegativeWon(state.coupon?.discount);
  const wallet = nonNegativeWon(state.wallet?.total_apply);
  const group = nonNegativeWon(state.discountGroup?.discount);
  const stamp = stampCouponDiscount(
    state.stampCoupons,
    stampEligibleMenuIds,
    state.lines.map((line) => ({ menuId: line.menuId, qty: line.qty, total: lineTotals[line.cartId]! })),
    subtotal,
  );

  const d1 = service + coupon + wallet + group + manual + stamp;
  const remainder = Math.max(0, subtotal - d1);
  const value = gifticonValue(state);
  const gifticon = Math.min(value, remainder);
  const leftover = remainder - value;
  const absorption =
    state.gifticon?.couponType === '00' && value > 0 && gifticon === value && leftover > 0 && leftover <= 100 ? leftover : 0;
  // Discounts that together pass the subtotal never hand on more than the subtotal.
  const discountTotal = Math.min(d1 + gifticon + absorption, Math.max(0, subtotal));
  const grandTotal = Math.max(0, roundWon(subtotal - discountTotal));
  return {
    lineTotals,
    quantity,
    subtotal,
    service,
    manual,
    manualBase,
    manualPartial,
    manualCount: scope.length,
    coupon,
    wallet,
    group,
    stamp,
    gifticon,
    absorption,
    discountTotal,
    grandTotal,
  };
}

export interface DiscountLine {
  label: string;
  amount: number;
}

/** The discounts in their fixed order, above 0 only; together never more than the discount total. */
export function discountLines(state: CartState, totals: CartTotals): DiscountLine[] {
  const manualLabel =
    (state.manual.mode === 'percent' ? `직접할인 ${Math.min(100, Math.max(0, state.manual.percent))}%` : '직접할인') +
    (totals.manualPartial ? ` (선택 ${totals.manualCount}개)` : '');
  const candidates: DiscountLine[] = [
    { label: '서비스', amount: totals.service },
    { label: state.wallet?.group_name || '그룹할인 지갑', amount: totals.wallet },
    { label: state.discountGroup?.label || '그룹 할인', amount: totals.group },
    { label: manualLabel, amount: totals.manual },
    { label: '스탬프 쿠폰', amount: totals.stamp },
    { label: state.coupon?.label || '쿠폰', amount: totals.coupon },
    { label: '기프티콘', amount: totals.gifticon },
    { label: '기프티콘 차액 할인', amount: totals.absorption },
  ];
  let room = totals.discountTotal;
  const lines: DiscountLine[] = [];
  for (const candidate of candidates) {
    const amount = Math.min(candidate.amount, room);
    if (amount <= 0) continue;
    lines.push({ label: candidate.label, amount });
    room -= amount;
  }
  return lines;
}

export interface GifticonRedemption {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
  couponName: string;
  balanceBefore: number | null;
}

export function gifticonRedemption(state: CartState, totals: CartTotals): GifticonRedemption | null {
  const gifticon = state.gifticon;
  if (!gifticon) return null;
  return {
    couponNum: gifticon.couponNum,
    compCode: gifticon.compCode,
    couponType: gifticon.couponType,
    amount: totals.gifticon,
    couponName: gifticon.couponName,
    balanceBefore: gifticon.balPrice ?? null,
  };
}

/** What the customer display shows of the cart. */
export function customerDisplayMessage(
  state: CartState,
  totals: CartTotals,
  takeoutPrices: Readonly<Record<string, number>>,
): CustomerDisplayMessage {
  if (state.lines.length === 0) return { type: 'IDLE' };
  const items = state.lines.map((line) => {
    const unit = unitPrice(line, takeoutPrices);
    return {
      name: line.name,
      options: [...(line.isPackaging ? ['포장'] : []), ...displayOptions(line).map((option) => option.name)],
      qty: line.qty,
      unitPrice: unit,
      totalPrice: unit * line.qty,
    };
  });
  const payload: Extract<CustomerDisplayMessage, { type: 'CART_UPDATE' }>['payload'] = {
    items,
    subtotal: totals.subtotal,
    discount: totals.discountTotal,
    total: totals.grandTotal,
  };
  if (state.customer) payload.memberName = state.customer.name;
  return { type: 'CART_UPDATE', payload };
}
