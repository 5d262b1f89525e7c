// Manual sales: sales paid outside the POS (a bank transfer or another means)
// recorded by hand so that the day's settlement includes them, with the
// receipt printed for each.
import { addDaysToDateKey, kstDateKey } from '../rules/kstDates';
import { isPlainObject } from '../rules/values';

export type ManualSaleMethod = 'transfer' | 'other';

export const METHOD_LABELS: Record<ManualSaleMethod, string> = { transfer: '계좌이체', other: '기타' };
export const MEMO_LIMIT = 100;

export interface ManualSale {
  id: string;
  amount: number;
  method: string;
  memo: string | null;
  staffName: string | null;
  createdAt: string;
  voidedAt: string | null;
}

/** The amount typed: its digits as a whole number ("1,200원" → 1200), 0 without any. */
export function amountOf(text: string): number {
  const digits = text.replace(/\D/g, '');
  return digits ? Number.parseInt(digits, 10) : 0;
}

const grouped = (amount: number) => amount.toLocaleString('en-US');

/** The field's text: digits with thousands separators, empty without digits. */
export const amountText = (text: string) => (text.replace(/\D/g, '') ? grouped(amountOf(text)) : '');

/** Today's business date in Korea as a half-open window. */
export function todayWindow(now: Date | number = Date.now()) {
  const today = kstDateKey(now);
  return { start: `${today}T00:00:00+09:00`, end: `${addDaysToDateKey(today, 1)}T00:00:00+09:00` };
}

export function manualSalesOf(data: unknown): ManualSale[] {
  return (Array.isArray(data) ? data : []).filter(isPlainObject).map((row) => ({
    id: String(row.id ?? ''),
    amount: typeof row.amount === 'number' ? row.amount : Number(row.amount) || 0,
    method: typeof row.method === 'string' ? row.method : '',
    memo: typeof row.memo === 'string' && row.memo !== '' ? row.memo : null,
    staffName: typeof row.staff_name === 'string' && row.staff_name !== '' ? row.staff_name : null,
    createdAt: typeof row.created_at === 'string' ? row.created_at : '',
    voidedAt: typeof row.voided_at === 'string' ? row.voided_at : null,
  }));
}

/** The sum of the sales that are not voided. */
export const validTotal = (sales: readonly ManualSale[]) => sales.reduce((sum, sale) => sum + (sale.voidedAt ? 0 : sale.amount), 0);

export const methodLabel = (method: string) => METHOD_LABELS[method as ManualSaleMethod] ?? method;

export const recordedNotice = (amount: number, method: ManualSaleMethod) => `${grouped(amount)}원 (${METHOD_LABELS[method]}) 등록 완료 — 영수증 출력`;

export interface ManualReceiptStore {
  storeName: string;
  storeAddress: string;
  storePhone: string;
  storeBizNumber: string;
  storeOwnerName: string;
}

export interface ManualReceiptInput {
  amount: number;
  method: ManualSaleMethod;
  memo: string;
  staffName: string | null;
  store: ManualReceiptStore;
  posNo: string;
  billNo: string;
}

/** The receipt of a recorded manual sale. */
export function manualSaleReceipt(input: ManualReceiptInput): Record<string, unknown> {
  const label = `${METHOD_LABELS[input.method]} (수기)`;
  const memo = input.memo.trim();
  const optional = (field: string, value: string) => (value ? { [field]: value } : {});
  return {
    order_number: `수기-${input.billNo}`,
    items: [{ name: memo ? `수기 매출 — ${memo}` : '수기 매출', qty: 1, price: input.amount, unit_price: input.amount, discount: 0 }],
    subtotal: input.amount,
    discount: 0,
    total: input.amount,
    payment_method: label,
    receipt_kind: 'sale',
    store_name: input.store.storeName || 'Mirelund Coffee',
    ...optional('store_address', input.store.storeAddress),
    ...optional('store_phone', input.store.storePhone),
    ...optional('store_biz_number', input.store.storeBizNumber),
    ...optional('store_owner', input.store.storeOwnerName),
    pos_no: input.posNo,
    bill_no: input.billNo,
    cashier: input.staffName ?? '',
    payments: [{ label, amount: input.amount }],
    payment_details: [
      '─ 수기 매출 등록 ─',
      `결제수단   ${METHOD_LABELS[input.method]}`,
      ...(memo ? [`메모   ${memo}`] : []),
      ...(input.staffName ? [`등록 직원   ${input.staffName}`] : []),
    ],
  };
}
