// Simple receipts: print-only receipts composed by hand (free lines, an
// optional recipient and note, a payment method label). They record no sale;
// this POS keeps the last 50 so that one can be printed again.
import { randomUuid } from '../browser/uuid';
import { readLocal, writeLocal } from '../browser/storage';
import type { StoreProfile } from '../auth/storeProfile';
import { isPlainObject } from '../rules/values';

export const MAX_LINES = 20;
export const MAX_QUANTITY = 999;
export const MAX_UNIT_PRICE = 99_999_999;
export const MAX_TOTAL = 99_999_999;
export const HISTORY_LIMIT = 50;
export const HISTORY_KEY = 'pos_simple_receipt_history_v1';
export const SIMPLE_RECEIPT_NOTICE = '※ 결제 승인전표가 아닌 요청용 간이영수증입니다.';

export const PAYMENT_METHODS = [
  ['card', '카드'],
  ['cash', '현금'],
  ['transfer', '계좌이체'],
  ['other', '기타'],
] as const;
export type PaymentMethod = (typeof PAYMENT_METHODS)[number][0];
export const methodLabel = (method: PaymentMethod) => PAYMENT_METHODS.find(([key]) => key === method)![1];
const isMethod = (value: unknown): value is PaymentMethod => PAYMENT_METHODS.some(([key]) => key === value);

export interface SimpleReceiptItem {
  name: string;
  quantity: number;
  unitPrice: number;
}

export interface SimpleReceiptEntry {
  version: 1;
  id: string;
  storeId: string;
  orderNumber: string;
  billNo: string;
  cashierName: string;
  recipient: string;
  note: string;
  issuedAt: string;
  paymentMethod: PaymentMethod;
  items: SimpleReceiptItem[];
  total: number;
}

export interface FormLine {
  id: string;
  name: string;
  quantity: string;
  unitPrice: string;
}

/** Text for printing: control runs and white-space runs become one blank, trimmed, cut to `max` characters. */
export function cleanText(value: unknown, max: number): string {
  if (typeof value !== 'string') return '';
  // eslint-disable-next-line no-control-regex
  const text = value.replace(/[\u0000-\u001f\u007f]+/g, ' ').replace(/\s+/g, ' ').trim();
  return Array.from(text).slice(0, max).join('');
}

/** A text made only of digits as a safe integer; null otherwise. */
export function wholeNumber(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? value : null;
}

/** Digits only, without leading zeros (a single "0" stays). */
export function digitField(text: string): string {
  const digits = text.replace(/\D/g, '');
  return digits.replace(/^0+(?=\d)/, '');
}

/** Quantity times unit price, 0 when either is not a safe integer. */
export function lineAmount(line: FormLine): number {
  const quantity = wholeNumber(line.quantity);
  const price = wholeNumber(line.unitPrice);
  if (quantity === null || price === null) return 0;
  const amount = quantity * price;
  return Number.isSafeInteger(amount) ? amount : 0;
}

const grouped = (value: number) => value.toLocaleString('en-US');

/** The lines as items with their total, or the first failure's text. */
export function validateLines(lines: readonly FormLine[]): { items: SimpleReceiptItem[]; total: number } | { error: string } {
  if (lines.length === 0) return { error: '항목을 한 개 이상 입력해 주세요.' };
  if (lines.length > MAX_LINES) return { error: `항목은 최대 ${MAX_LINES}개까지 입력할 수 있습니다.` };
  const items: SimpleReceiptItem[] = [];
  let total = 0;
  for (const [index, line] of lines.entries()) {
    const label = `${index + 1}번째 항목`;
    const name = cleanText(line.name, 50);
    if (!name) return { error: `${label}의 항목명을 입력해 주세요.` };
    const quantity = wholeNumber(line.quantity);
    if (quantity === null || quantity < 1 || quantity > MAX_QUANTITY) return { error: `${label}의 수량은 1~${MAX_QUANTITY} 사이로 입력해 주세요.` };
    const unitPrice = wholeNumber(line.unitPrice);
    if (unitPrice === null || unitPrice > MAX_UNIT_PRICE) return { error: `${label}의 단가는 0~${grouped(MAX_UNIT_PRICE)}원 사이로 입력해 주세요.` };
    total += quantity * unitPrice;
    if (!Number.isSafeInteger(total) || total > MAX_TOTAL) return { error: `합계는 ${grouped(MAX_TOTAL)}원을 넘을 수 없습니다.` };
    items.push({ name, quantity, unitPrice });
  }
  if (total === 0) return { error: '합계 금액은 0원보다 커야 합니다.' };
  return { items, total };
}

export interface EntryFields {
  id?: unknown;
  storeId: unknown;
  orderNumber: unknown;
  billNo: unknown;
  cashierName: unknown;
  recipient: unknown;
  note: unknown;
  issuedAt?: unknown;
  paymentMethod: PaymentMethod;
  items: SimpleReceiptItem[];
}

/** The stored and printed entry, every text cleaned; the total recomputed. */
export function buildEntry(fields: EntryFields, now: Date = new Date()): SimpleReceiptEntry {
  const issued = typeof fields.issuedAt === 'string' && Number.isFinite(Date.parse(fields.issuedAt)) ? new Date(fields.issuedAt) : now;
  const items = fields.items.map((item) => ({ name: cleanText(item.name, 50), quantity: item.quantity, unitPrice: item.unitPrice }));
  return {
    version: 1,
    id: cleanText(fields.id, 100) || randomUuid(),
    storeId: cleanText(fields.storeId, 100),
    orderNumber: cleanText(fields.orderNumber, 40),
    billNo: cleanText(fields.billNo, 20),
    cashierName: cleanText(fields.cashierName, 40),
    recipient: cleanText(fields.recipient, 60),
    note: cleanText(fields.note, 100),
    issuedAt: issued.toISOString(),
    paymentMethod: fields.paymentMethod,
    items,
    total: items.reduce((sum, item) => sum + item.quantity * item.unitPrice, 0),
  };
}

/** A stored element as an entry, when it keeps every rule and its stored total; else null. */
function storedEntry(value: unknown): SimpleReceiptEntry | null {
  if (!isPlainObject(value) || value.version !== 1) return null;
  const { id, storeId, orderNumber, billNo, issuedAt, paymentMethod, items } = value;
  if (typeof id !== 'string' || typeof storeId !== 'string' || typeof orderNumber !== 'string' || typeof billNo !== 'string') return null;
  if (typeof issuedAt !== 'string' || !Number.isFinite(Date.parse(issuedAt)) || !isMethod(paymentMethod) || !Array.isArray(items)) return null;
  const lines: FormLine[] = items.map((item, index) => {
    const record = isPlainObject(item) ? item : {};
    const text = (field: unknown) => (typeof field === 'number' && Number.isSafeInteger(field) && field >= 0 ? String(field) : 'x');
    return { id: String(index), name: typeof record.name === 'string' ? record.name : '', quantity: text(record.quantity), unitPrice: text(record.unitPrice) };
  });
  const valid = validateLines(lines);
  if ('error' in valid) return null;
  if (typeof value.total !== 'number' || value.total !== valid.total) return null;
  return buildEntry({ ...value, paymentMethod, items: valid.items } as EntryFields);
}

/** The stored history, newest first, at most 50; unreadable entries are skipped. */
export function readHistory(): SimpleReceiptEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readLocal(HISTORY_KEY) ?? 'null');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .map(storedEntry)
    .filter((entry): entry is SimpleReceiptEntry => entry !== null)
    .sort((a, b) => Date.parse(b.issuedAt) - Date.parse(a.issuedAt))
    .slice(0, HISTORY_LIMIT);
}

/** Puts the entry first (replacing one of the same id), keeps 50; false when storage refused. */
export function storeEntry(entry: SimpleReceiptEntry): boolean {
  const kept = readHistory().filter((stored) => stored.id !== entry.id);
  return writeLocal(HISTORY_KEY, JSON.stringify([entry, ...kept].slice(0, HISTORY_LIMIT)));
}

const two = (value: number) => String(value).padStart(2, '0');

/** Year-month-day hour:minute:second in Korea time. */
export function kstSecond(time: Date): string {
  const kst = new Date(time.getTime() + 9 * 3_600_000);
  return `${kst.getUTCFullYear()}-${two(kst.getUTCMonth() + 1)}-${two(kst.getUTCDate())} ${two(kst.getUTCHours())}:${two(kst.getUTCMinutes())}:${two(kst.getUTCSeconds())}`;
}

/** The store's details a receipt prints. */
export type ReceiptStore = Omit<StoreProfile, 'storeId'>;

/** The receipt record of an entry; `reprintedAt` marks a reprint. */
export function simpleReceiptData(entry: SimpleReceiptEntry, store: ReceiptStore, posNo: string, reprintedAt?: Date): Record<string, unknown> {
  const label = methodLabel(entry.paymentMethod);
  const data: Record<string, unknown> = {
    order_number: entry.orderNumber,
    items: entry.items.map((item) => ({
      name: item.name,
      qty: item.quantity,
      price: item.unitPrice,
      unit_price: item.unitPrice,
      discount: 0,
    })),
    subtotal: entry.total,
    total: entry.total,
    discount: 0,
    payment_method: `${label} (간이)`,
    receipt_kind: 'simple',
    printed_at: kstSecond(new Date(entry.issuedAt)),
    store_name: store.storeName || 'Mirelund Coffee',
  };
  const put = (key: string, value: string) => {
    if (value) data[key] = value;
  };
  put('store_address', store.storeAddress);
  put('store_phone', store.storePhone);
  put('store_biz_number', store.storeBizNumber);
  put('store_owner', store.storeOwnerName);
  put('store_wifi_ssid', store.storeWifiSsid);
  put('store_wifi_password', store.storeWifiPassword);
  put('pos_no', posNo);
  data.bill_no = entry.billNo;
  data.cashier = entry.cashierName;
  data.payments = [{ label, amount: entry.total }];
  const details: string[] = [];
  if (entry.recipient) details.push(`단체/고객명: ${entry.recipient}`);
  if (entry.note) details.push(`메모: ${entry.note}`);
  if (reprintedAt) details.push(`재출력 일시: ${kstSecond(reprintedAt)}`);
  details.push(SIMPLE_RECEIPT_NOTICE);
  data.payment_details = details;
  return data;
}
