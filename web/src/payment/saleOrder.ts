// The pieces of a counter sale that the payment dialog puts together: the
// order lines from the cart, the cart check's refusals as the cashier reads
// them, the card evidence kept with the order, and the sale receipt printed
// from the server's snapshot of the order.
import { isMarketPriceLine, type CartLine } from '../ordering/cart';
import type { SaleCompletion } from '../ordering/orderSeams';
import { selectedOptionsOf } from '../ordering/checkout';
import type { OrderReceiptSnapshot } from '../orders/receiptSnapshot';
import type { PaymentResult } from '../native/types';
import { receiptStoreFields, type ReceiptContext } from '../orders/receiptContext';
import { receiptReprintData } from '../queue/reprints';
import { isPlainObject } from '../rules/values';
import { buildReceiptSnapshot, gifticonReceiptLines, saleGifticon, type DiscountLine, type ReceiptSnapshot } from '../rules/receiptSnapshot';
import type { GifticonRedemption } from '../ordering/pricing';
import { withStampCustomerLine } from '../rules/stampLine';
import { cashReceiptLines, cashReceiptsOfCardInfo, type CashReceiptLineFacts } from '../rules/cashReceiptLines';

export { cashReceiptLines, maskedReceiptIdentifier } from '../rules/cashReceiptLines';

export type Tender = 'card' | 'cash' | 'easy' | 'mixed' | 'store_prepaid';

export function tenderLabel(method: Tender | null): string {
  if (method === 'card') return '신용카드';
  if (method === 'cash') return '현금';
  if (method === 'mixed') return '복합결제';
  if (method === 'store_prepaid') return '선입금';
  return '간편결제';
}

/** A cart line's options as a receipt and the order screen read them: "포장" first, then the option names. */
const lineOptionsText = (line: CartLine) => [...(line.isPackaging ? ['포장'] : []), ...Object.values(line.options).map((option) => option.name)].join(', ');

/** The record of a finished sale that the order screen gets back. */
export function saleCompletion(
  completed: { result: { orderNumber?: unknown }; tender: Tender | null },
  props: { cart: readonly CartLine[]; grandTotal: number },
): SaleCompletion {
  return {
    orderNum: String(completed.result.orderNumber ?? ''),
    method: completed.tender ?? 'card',
    amount: props.grandTotal,
    items: props.cart.map((line) => ({
      name: line.name,
      qty: line.qty,
      options: lineOptionsText(line),
    })),
  };
}

export interface OrderLine {
  menu_id: string;
  menu_name: string;
  quantity: number;
  unit_price: number;
  total_price: number;
  selected_options: Array<{ group_id: string; group_name: string; choice_id: string; choice_name: string; name: string; price: number }>;
  special_request: string;
}

/** The order lines of the cart, each with its unit price (base and options) and the take-out mark. */
export function orderLines(cart: readonly CartLine[]): OrderLine[] {
  return cart.map((line) => {
    const unit = line.basePrice + line.optionPrice;
    return {
      menu_id: line.menuId,
      menu_name: line.name,
      quantity: line.qty,
      unit_price: unit,
      total_price: unit * line.qty,
      selected_options: selectedOptionsOf(line),
      special_request: line.isPackaging ? '포장' : '',
    };
  });
}

/** The sale as the order's card information keeps it for its receipt, with the voucher that paid part of it. */
export function saleReceiptSnapshot(facts: {
  cart: readonly CartLine[];
  subtotal: number;
  discount: number;
  discountLines: readonly DiscountLine[];
  total: number;
  voucher: GifticonRedemption | null;
  voucherBalanceAfter: number | null;
}): ReceiptSnapshot {
  return buildReceiptSnapshot({
    items: facts.cart.map((line) => ({
      name: line.name,
      qty: line.qty,
      unitPrice: line.basePrice + line.optionPrice,
      options: lineOptionsText(line),
    })),
    subtotal: facts.subtotal,
    discount: facts.discount,
    discountLines: facts.discountLines,
    total: facts.total,
    gifticon: facts.voucher ? saleGifticon(facts.voucher, facts.voucherBalanceAfter, facts.total) : null,
  });
}

/** The card information with the voucher's cash receipt among the sale's receipts, when one was issued. */
export function withGiftReceipt(cardInfo: unknown, receipts: readonly CashReceiptRecord[]): unknown {
  if (!receipts.some((receipt) => receipt.scope === 'gifticon_exchange')) return cardInfo;
  return withCashReceipts(cardInfo, receipts);
}

/**
 * The card information with `receipts` joined to the cash receipts it
 * already keeps (a split sale's lines keep theirs), none twice: `cash_receipts`
 * without identifiers and `cash_receipt` of the cash one, else the first.
 */
export function withCashReceipts(cardInfo: unknown, receipts: readonly CashReceiptRecord[]): Record<string, unknown> {
  const info = isPlainObject(cardInfo) ? cardInfo : {};
  const kept = Array.isArray(info.cash_receipts) ? info.cash_receipts.filter(isPlainObject) : [];
  const added = receipts.filter((receipt) => !kept.some((old) => old.approval_no === receipt.approval_no && old.transaction_date === receipt.transaction_date));
  const all = [...kept, ...added.map(({ identifier: _identifier, ...rest }) => rest)] as CashReceiptRecord[];
  if (all.length === 0) return info;
  return { ...info, ...cashReceiptCardInfo(all) };
}

/** A voucher sale's card information with its receipt snapshot. */
export function withVoucherSnapshot(
  cardInfo: unknown,
  sale: { cart: readonly CartLine[]; subtotal: number; discount: number; discountLines: readonly DiscountLine[]; total: number; voucher: GifticonRedemption | null },
  voucherBalanceAfter: number | null,
): Record<string, unknown> {
  return { ...(isPlainObject(cardInfo) ? cardInfo : {}), receipt_snapshot: saleReceiptSnapshot({ ...sale, voucherBalanceAfter }) };
}

/** Take-out when every line is, or with an empty cart when the screen says so. */
export const isTakeoutSale = (cart: readonly CartLine[], isPackaging: boolean) =>
  cart.length > 0 ? cart.every((line) => line.isPackaging) : isPackaging;

export const VALIDATION_FAILED = '결제 검증 중 오류가 발생했습니다. 다시 시도해 주세요.';

/** The cashier's text for a refusal of the cart check. */
export function cartRefusalMessage(error: string, takeout: boolean): string {
  const code = error.toUpperCase();
  if (code.includes('PRICE_MISMATCH') || code.includes('PRICE_NOT_CONFIGURED')) {
    return '메뉴 가격이 변경되었습니다. 카트를 비우고 최신 가격으로 다시 담아 주세요.';
  }
  if (code.includes('OPTION_CHOICE_ID_REQUIRED') || code.includes('OPTION_GROUP_ID_REQUIRED')) {
    return '카트의 옵션 정보가 오래되었습니다. 메뉴를 다시 담아 주세요.';
  }
  if (code.includes('OPTION_SOLD_OUT')) return '선택한 옵션 중 품절된 항목이 있습니다. 카트에서 해당 옵션을 변경한 뒤 다시 결제해 주세요.';
  if (code.includes('MENU_SOLD_OUT')) return '선택한 메뉴 중 품절된 상품이 있습니다. 카트에서 해당 상품을 제거한 뒤 다시 결제해 주세요.';
  if (code.includes('MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE')) {
    return `선택한 메뉴 중 현재 ${takeout ? '포장' : '매장 취식'}이 중지된 상품이 있습니다. 카트에서 제거해 주세요.`;
  }
  return `결제를 진행할 수 없습니다 (${error}).`;
}

const BARE_CODE = /^[A-Z][A-Z0-9_]*(:.*)?$/;
const CART_CODES = ['PRICE_MISMATCH', 'PRICE_NOT_CONFIGURED', 'OPTION_CHOICE_ID_REQUIRED', 'OPTION_GROUP_ID_REQUIRED', 'OPTION_SOLD_OUT', 'MENU_SOLD_OUT', 'MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE'];

/**
 * The cashier's text for an order the database refused: its own sentence
 * when it gives one; for a bare code, the cart check's text when it is one of
 * the cart's refusals, else "주문 생성에 실패했습니다." (the code goes to the log).
 */
export function orderRefusalText(error: string | null | undefined, takeout: boolean): string {
  const text = (error ?? '').trim();
  if (!text) return '주문 생성에 실패했습니다.';
  if (!BARE_CODE.test(text)) return text;
  console.warn('[POS] order refused by the database:', text);
  return CART_CODES.some((code) => text.includes(code)) ? cartRefusalMessage(text, takeout) : '주문 생성에 실패했습니다.';
}

type Rpc = (name: string, args: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

/**
 * Checks the cart against the store's menu, dine-in lines first, then
 * take-out lines. Market-price lines name no menu (nothing to check them
 * against) and are left out.
 */
export async function validateCart(
  rpc: Rpc,
  storeId: string,
  cart: readonly CartLine[],
): Promise<{ ok: true } | { ok: false; message: string }> {
  const lines = orderLines(cart).map((line, index) => ({ line, takeout: cart[index]!.isPackaging, menu: !isMarketPriceLine(cart[index]!) }));
  for (const takeout of [false, true]) {
    const items = lines
      .filter((entry) => entry.takeout === takeout && entry.menu && entry.line.menu_id)
      .map(({ line }) => ({
        menu_id: line.menu_id,
        menu_name: line.menu_name,
        quantity: line.quantity,
        unit_price: line.unit_price,
        total_price: line.total_price,
        selected_options: line.selected_options.map(({ group_id, group_name, choice_id, choice_name, price }) => ({
          group_id,
          group_name,
          choice_id,
          choice_name,
          price,
        })),
      }));
    if (items.length === 0) continue;
    try {
      const { data, error } = await rpc('validate_cart_for_payment', {
        p_store_id: storeId,
        p_items: items,
        p_validate_prices: true,
        p_channel: 'pos',
        p_pickup_type: takeout ? 'takeout' : 'store',
      });
      if (error) {
        console.error('[POS] validate_cart_for_payment RPC error', error);
        return { ok: false, message: VALIDATION_FAILED };
      }
      if (!isPlainObject(data) || data.success !== true) {
        const code = isPlainObject(data) && typeof data.error === 'string' ? data.error : 'UNKNOWN';
        return { ok: false, message: cartRefusalMessage(code, takeout) };
      }
    } catch (failure) {
      console.error('[POS] validate_cart_for_payment exception', failure);
      return { ok: false, message: VALIDATION_FAILED };
    }
  }
  return { ok: true };
}

/**
 * The terminal's raw reply as the order keeps it: a card number that came
 * unmasked (13 to 19 digits in a row) keeps only its first six and last four
 * digits, as the terminal itself masks it on the slip.
 */
export function storedRawReply(raw: Record<string, string> | null | undefined): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const [key, value] of Object.entries(raw ?? {})) {
    kept[key] = typeof value === 'string' ? value.replace(/\d{13,19}/g, (digits) => `${digits.slice(0, 6)}${'*'.repeat(digits.length - 10)}${digits.slice(-4)}`) : value;
  }
  return kept;
}

/** "complete" when the approval carries its number, transaction id and date, else "partial". */
export const evidenceStatusOf = (result: Pick<PaymentResult, 'approval_no' | 'transaction_id' | 'transaction_date'>) =>
  [result.approval_no, result.transaction_id, result.transaction_date].every((value) => typeof value === 'string' && value.trim() !== '') ? 'complete' : 'partial';

/** The card evidence kept with the order: the terminal's answer, its raw reply (card numbers masked) and whether it is complete. */
export function cardInfoOf(result: PaymentResult, method: 'card' | 'easy'): Record<string, unknown> {
  const raw = result.raw_response ?? {};
  return {
    kicc_terminal: {
      approval_no: result.approval_no,
      transaction_id: result.transaction_id,
      transaction_date: result.transaction_date,
      card_no: result.card_no,
      card_name: result.card_name,
      acquirer: raw.RS11?.trim() || raw.RS13?.trim() || result.card_name,
      payment_method: method === 'easy' ? 'easy' : 'credit',
      ...(result.easy_pay_brand ? { easy_pay_brand: result.easy_pay_brand } : {}),
      raw: storedRawReply(result.raw_response),
      evidence_status: evidenceStatusOf(result),
    },
  };
}

export interface SaleReceiptFacts {
  snapshot: OrderReceiptSnapshot;
  orderId: string | null;
  pagerNumber: number | null;
  tender: Tender;
  /** Cash sales: what the customer handed over (0 when nothing was typed). */
  cashReceived: number;
  context: ReceiptContext;
}

/** The sale receipt of an order, from the server's snapshot. */
export function saleReceiptData(facts: SaleReceiptFacts): Record<string, unknown> | null {
  // The cash receipt lines come from the dialog (with the identifier's mask), see `saleDetailLines`.
  const base = receiptReprintData({ vibrationBellNumber: facts.pagerNumber }, facts.snapshot, null, facts.context, [], (snapshot) =>
    gifticonReceiptLines(snapshot.pricing.gifticon),
  );
  if (!base) return null;
  const paid = facts.snapshot.pricing.total;
  const receipt: Record<string, unknown> = { ...base, receipt_kind: 'sale', ...(facts.orderId ? { order_id: facts.orderId } : {}) };
  // A snapshot without a readable paid time prints no time rather than an empty one.
  if (receipt.printed_at === '') delete receipt.printed_at;
  if (facts.tender === 'cash') receipt.received_amount = facts.cashReceived > 0 ? facts.cashReceived : paid;
  if (isPlainObject(receipt.card_slip)) {
    const terminal = isPlainObject(facts.snapshot.card_info?.kicc_terminal) ? facts.snapshot.card_info.kicc_terminal : {};
    receipt.card_slip = {
      ...receipt.card_slip,
      acquirer: typeof terminal.acquirer === 'string' && terminal.acquirer ? terminal.acquirer : receipt.card_slip.card_company,
      message: 'KICC전송',
    };
  }
  return receipt;
}

const TEMPERATURE_GROUP = /온도|temperature|temp/i;

/** A cart line as a receipt item: the temperature choice before the name, take-out and the other options after it. */
function cartReceiptItem(line: CartLine): Record<string, unknown> {
  const options = Object.values(line.options);
  const temperature = options.find((option) => TEMPERATURE_GROUP.test(option.groupName));
  const rest = [...(line.isPackaging ? ['포장'] : []), ...options.filter((option) => option !== temperature).map((option) => option.name)];
  const unit = line.basePrice + line.optionPrice;
  return {
    name: temperature ? `(${temperature.name})${line.name}` : line.name,
    qty: line.qty,
    price: unit,
    unit_price: unit,
    discount: 0,
    ...(rest.length ? { options: rest.join(', ') } : {}),
  };
}

const textOfField = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);

export interface LocalSaleReceiptFacts {
  orderNumber: string;
  pagerNumber: number | null;
  cart: readonly CartLine[];
  subtotal: number;
  discount: number;
  discountLines: readonly DiscountLine[];
  total: number;
  tender: Tender;
  cashReceived: number;
  /** The card information the order was created with. */
  cardInfo: unknown;
  /** The last approval handed to the order, for the card slip when the card information has none. */
  lastResult: PaymentResult | null;
  context: ReceiptContext;
}

/**
 * The sale receipt of an order the server has not stored yet (it waits in
 * the offline order queue): built from the dialog's own data, with the
 * queue's "OFF-" number and no paid time, since no snapshot exists.
 */
export function localSaleReceiptData(facts: LocalSaleReceiptFacts): Record<string, unknown> {
  const label = tenderLabel(facts.tender);
  const vat = Math.round(facts.total / 11);
  const discountLines = facts.discountLines.filter((line) => line.amount > 0);
  const info = isPlainObject(facts.cardInfo) ? facts.cardInfo : {};
  const terminal = isPlainObject(info.kicc_terminal) ? info.kicc_terminal : null;
  const last = facts.lastResult;
  const approvalNo = textOfField(terminal?.approval_no) ?? textOfField(last?.approval_no);
  const cardName = textOfField(terminal?.card_name) ?? textOfField(last?.card_name);
  const raw = last?.raw_response ?? {};
  const receipt: Record<string, unknown> = {
    order_number: facts.orderNumber,
    ...(facts.pagerNumber !== null ? { pager_number: facts.pagerNumber } : {}),
    items: facts.cart.map(cartReceiptItem),
    subtotal: facts.discount > 0 ? facts.subtotal : facts.total,
    discount: facts.discount > 0 ? facts.discount : 0,
    ...(discountLines.length ? { discount_lines: discountLines } : {}),
    total: facts.total,
    vat,
    vat_taxable: facts.total - vat,
    payment_method: label,
    receipt_kind: 'sale',
    ...receiptStoreFields(facts.context),
    payments: facts.total > 0 ? [{ label, amount: facts.total }] : [],
  };
  if (facts.tender === 'cash') receipt.received_amount = facts.cashReceived > 0 ? facts.cashReceived : facts.total;
  if ((facts.tender === 'card' || facts.tender === 'easy') && approvalNo) {
    receipt.card_slip = {
      card_no: textOfField(terminal?.card_no) ?? textOfField(last?.card_no),
      installment: '일시불',
      card_company: cardName,
      acquirer: textOfField(terminal?.acquirer) ?? (raw.RS11?.trim() || raw.RS13?.trim() || cardName),
      approval_no: approvalNo,
      amount: facts.total,
      message: 'KICC전송',
    };
  }
  return receipt;
}

export interface CashReceiptRecord {
  approval_no: string;
  transaction_id: string;
  transaction_date: string;
  purpose: '00' | '01';
  identifier: string;
  mode: 'regular';
  amount: number;
  scope: 'cash' | 'gifticon_exchange';
}

/** The card information of a sale with cash receipts: the records without their identifiers, and the cash one. */
export function cashReceiptCardInfo(receipts: ReadonlyArray<Omit<CashReceiptRecord, 'identifier'> & { identifier?: string }>): Record<string, unknown> {
  const main = receipts.find((receipt) => receipt.scope === 'cash') ?? receipts[0]!;
  return {
    cash_receipts: receipts.map(({ identifier: _identifier, ...kept }) => kept),
    cash_receipt: {
      approval_no: main.approval_no,
      transaction_id: main.transaction_id,
      transaction_date: main.transaction_date,
      purpose: main.purpose,
      mode: main.mode,
    },
  };
}

/**
 * The cash receipts a sale receipt shows: the ones the dialog issued (with
 * the identifier's mask), then those the order keeps that it did not issue
 * itself (a split sale's lines).
 */
export function saleCashReceipts(issued: readonly CashReceiptRecord[], cardInfo: unknown): CashReceiptLineFacts[] {
  const kept = cashReceiptsOfCardInfo(cardInfo).filter((receipt) => !issued.some((own) => own.approval_no === receipt.approval_no));
  return [...issued, ...kept];
}

export interface SaleDetailFacts {
  /** The detail lines of the server's snapshot. */
  snapshotLines: readonly string[];
  /** The receipts the sale issued (with their identifiers), else the ones the order keeps. */
  cashReceipts: readonly CashReceiptLineFacts[];
  /** The store prepaid balance around a store-prepaid tender, with the amount it paid. */
  prepaid: { before: number; after: number; paid: number } | null;
  /** The linked customer's phone, shown masked before the first stamp line. */
  customerPhone: string | null | undefined;
}

/** The detail lines of the sale receipt: prepaid balance, cash receipts, the snapshot's lines, the stamp customer. */
export function saleDetailLines({ snapshotLines, cashReceipts, prepaid, customerPhone }: SaleDetailFacts): string[] {
  const won = (amount: number) => amount.toLocaleString('ko-KR');
  const balance = prepaid
    ? [
        '─ 매장 선결제 잔액 ─',
        `선결제 충전잔액   ${won(prepaid.before)}원`,
        `이번 사용액      -${won(prepaid.paid)}원`,
        `결제 후 잔액      ${won(prepaid.after)}원`,
      ]
    : [];
  return withStampCustomerLine([...balance, ...cashReceiptLines(cashReceipts), ...snapshotLines], customerPhone);
}
