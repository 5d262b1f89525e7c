// The dialog's two lists from the hosted database: the completed orders with
// their receipts (and the operations still open), and the slips that can be
// printed again.
import { isPlainObject, textOf } from '../rules/values';
import { answerCode, cashReceiptMessage } from './cashReceiptRules';
import type { ActiveReceipt } from './cashReceiptOperation';

export interface CashReceiptCase {
  orderId: string;
  orderNumber: string;
  completedAt: string;
  totalAmount: number;
  paymentMethod: string;
  eligibleAmount: number;
  reservedAmount: number;
  remainingAmount: number;
  activeReceipts: ActiveReceipt[];
}

export interface CaseList {
  orders: CashReceiptCase[];
  exceptionReceipts: ActiveReceipt[];
  unresolved: Set<string>;
}

export interface ReprintEntry {
  id: string;
  kind: 'issue' | 'cancel';
  isCancelled: boolean;
  amount: number;
  occurredAt: string;
  orderNumber: string;
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  purpose: string;
  cashierName: string;
}

export interface ListProofs {
  p_store_id: string;
  p_device_order_token: string;
  p_operator_token: string;
  p_device_id: string;
  p_staff_id: string;
}

type Rpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;

const numberOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function receiptOf(value: unknown): ActiveReceipt | null {
  if (!isPlainObject(value)) return null;
  return {
    issueOperationId: typeof value.issueOperationId === 'string' ? value.issueOperationId : null,
    sourceKey: textOf(value.sourceKey),
    sourceType: textOf(value.sourceType),
    approvalNo: textOf(value.approvalNo),
    transactionDate: textOf(value.transactionDate),
    amount: numberOf(value.amount),
    purpose: textOf(value.purpose) === '01' ? '01' : '00',
    mode: textOf(value.mode) || 'regular',
  };
}

const receiptsOf = (value: unknown) => (Array.isArray(value) ? value.map(receiptOf).filter((r): r is ActiveReceipt => r !== null) : []);

/** The key a receipt is chosen by: its issue operation id, else its source key. */
export const receiptKey = (receipt: ActiveReceipt) => receipt.issueOperationId || receipt.sourceKey;

export const CASES_FAILED = '현금영수증 대상 주문을 불러오지 못했습니다.';

export async function loadCases(rpc: Rpc, proofs: ListProofs, log: (...args: unknown[]) => void): Promise<CaseList | string> {
  try {
    const { data, error } = await rpc('pos_list_cash_receipt_cases', { ...proofs });
    if (error || !isPlainObject(data) || data.success !== true) return cashReceiptMessage(answerCode(data, error), CASES_FAILED);
    if (!Array.isArray(data.unresolved)) return CASES_FAILED;
    const orders = (Array.isArray(data.orders) ? data.orders : []).filter(isPlainObject).map((order) => ({
      orderId: textOf(order.orderId),
      orderNumber: textOf(order.orderNumber),
      completedAt: textOf(order.completedAt),
      totalAmount: numberOf(order.totalAmount),
      paymentMethod: textOf(order.paymentMethod),
      eligibleAmount: numberOf(order.eligibleAmount),
      reservedAmount: numberOf(order.reservedAmount),
      remainingAmount: numberOf(order.remainingAmount),
      activeReceipts: receiptsOf(order.activeReceipts),
    }));
    const unresolved = new Set(
      data.unresolved.map((entry) => (isPlainObject(entry) ? textOf(entry.operationId) : '')).filter(Boolean),
    );
    return { orders, exceptionReceipts: receiptsOf(data.exceptionReceipts), unresolved };
  } catch (error) {
    log('[현금영수증] 대상 주문 조회 실패:', error);
    return CASES_FAILED;
  }
}

/** The reprint range check: dates read as midnight UTC, the end not before the start, at most 30 days apart. */
export function historyRangeError(start: string, end: string): string | null {
  if (!start || !end) return '재출력 조회 시작일과 종료일을 선택해 주세요.';
  const from = Date.parse(`${start}T00:00:00Z`);
  const to = Date.parse(`${end}T00:00:00Z`);
  if (!Number.isFinite(from) || !Number.isFinite(to) || to < from || to - from > 30 * 86_400_000) {
    return '재출력 조회 기간은 최대 31일로 선택해 주세요.';
  }
  return null;
}

export async function loadHistory(
  rpc: Rpc,
  proofs: ListProofs,
  start: string,
  end: string,
): Promise<{ receipts: ReprintEntry[]; truncated: boolean } | string> {
  try {
    const { data, error } = await rpc('pos_list_cash_receipt_print_history', { ...proofs, p_start_date: start, p_end_date: end });
    if (error || !isPlainObject(data) || data.success !== true) {
      return cashReceiptMessage(answerCode(data, error), '현금영수증 재출력 이력을 불러오지 못했습니다.');
    }
    const receipts = (Array.isArray(data.receipts) ? data.receipts : []).filter(isPlainObject).map((entry) => ({
      id: textOf(entry.id),
      kind: entry.kind === 'cancel' ? ('cancel' as const) : ('issue' as const),
      isCancelled: entry.isCancelled === true,
      amount: numberOf(entry.amount),
      occurredAt: textOf(entry.occurredAt),
      orderNumber: textOf(entry.orderNumber),
      approvalNo: textOf(entry.approvalNo),
      transactionId: textOf(entry.transactionId),
      transactionDate: textOf(entry.transactionDate),
      purpose: textOf(entry.purpose),
      cashierName: textOf(entry.cashierName),
    }));
    return { receipts, truncated: data.truncated === true };
  } catch {
    return '현금영수증 재출력 이력을 불러오지 못했습니다.';
  }
}

/** Entries whose order number, approval number or transaction id contains the search text (any case). */
export function filterHistory(entries: readonly ReprintEntry[], search: string): ReprintEntry[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...entries];
  return entries.filter((entry) =>
    [entry.orderNumber, entry.approvalNo, entry.transactionId].some((field) => field.toLowerCase().includes(needle)),
  );
}
