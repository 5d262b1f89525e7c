// Cancelling one prepaid charge: the hosted database reverses it (once), a
// card charge is also cancelled at the terminal, and a refund receipt is
// printed. Once the database accepted, the cancellation counts as done
// whatever happens to the card and the receipt; the caller reports the rest.
import type { PaymentResult } from '../native/types';
import { formatWon } from '../rules/money';
import { isPlainObject } from '../rules/values';
import { maskCustomerNumber, vatSplit } from './chargeRules';
import { readStrictPrepaidPage } from './pageReader';

export interface ChargeToCancel {
  id: string;
  amount: number;
  paymentMethod: string | null;
  customerName: string | null;
  customerNumber: string | null;
  chargedAt: string;
  countsAsSales: boolean;
  approvalNo: string | null;
}

export interface RefundStoreDetails {
  name: string;
  branch?: string;
  address?: string;
  phone?: string;
  bizNumber?: string;
  ownerName?: string;
  wifiSsid?: string;
  wifiPassword?: string;
  posNo?: string;
  billNo?: string;
  cashierName?: string;
}

export interface CancelCredentials {
  storeId: string;
  chargeTransactionId: string;
  deviceOrderToken: string;
  operatorToken: string;
  deviceId: string;
  staffId: string;
  reason: string;
}

export type CardCancelStatus = 'not_attempted' | 'missing_approval' | 'cancelled' | 'failed';

export interface CardCancelOutcome {
  status: CardCancelStatus;
  originalApprovalNo: string | null;
  cancelApprovalNo?: string | null;
  message?: string;
}

export interface CancellationResult {
  receipt?: Record<string, unknown>;
  receiptPrinted: boolean;
  printError?: Error;
  cancellationCompleted: true;
  idempotent: boolean;
  reversalTransactionId: string | null;
  refundedAt: string | null;
  balanceAfterRefund: number | null;
  cardCancel: CardCancelOutcome;
}

type Rpc = (name: string, args: Record<string, unknown>) => PromiseLike<{ data: unknown; error: unknown }>;
export type CardCanceller = (
  approvalNo: string,
  transactionId: string,
  transactionDate: string,
  amount: number,
  method: string,
) => Promise<PaymentResult>;

export interface CancelChargeArgs {
  charge: ChargeToCancel;
  store: RefundStoreDetails;
  credentials: CancelCredentials;
  callProcedure: Rpc;
  printReceipt(data: Record<string, unknown>): Promise<boolean>;
  cancelCard?: CardCanceller | null;
  /** The refund time when the caller knows it; else it is looked up. */
  refundedAt?: string | null;
}

const KST_OFFSET_MS = 9 * 3_600_000;
export const REFUND_PAGE_SIZE = 500;
export const REFUND_SEARCH_OFFSET_LIMIT = 20_000;
export const BALANCE_UNKNOWN_TEXT = '환불 후 잔액을 확인하지 못했습니다. 회원의 선불 잔액을 별도로 확인해 주세요.';
export const RECEIPT_NOT_PRINTED_TEXT = '충전은 취소됐지만 환불 영수증 출력에 실패했습니다.';
export const CARD_CANCEL_CONFIRM_LINE = '카드 충전은 단말기로 카드 승인취소도 함께 요청합니다. 단말기 안내에 따라 카드를 준비해 주세요.';

/** The time in Korea as "YYYY-MM-DD HH:MM:SS", or null when unreadable. */
export function kstDateTime(value: string | number | null | undefined): string | null {
  const ms = typeof value === 'number' ? value : Date.parse(value ?? '');
  if (Number.isNaN(ms)) return null;
  return new Date(ms + KST_OFFSET_MS).toISOString().slice(0, 19).replace('T', ' ');
}

/** "YYMMDD" of the time in Korea (the approval date a cancellation sends), or null. */
export function kstApprovalDate(value: string | null | undefined): string | null {
  const text = kstDateTime(value);
  return text ? `${text.slice(2, 4)}${text.slice(5, 7)}${text.slice(8, 10)}` : null;
}

const METHOD_LABELS: Record<string, string> = { card: '신용카드', cash: '현금', easy: '간편결제', transfer: '계좌이체' };

export function refundMethodLabel(method: string | null | undefined): string {
  const trimmed = (method ?? '').trim();
  if (!trimmed) return '결제수단 미확인';
  return METHOD_LABELS[trimmed] ?? trimmed;
}

const approvalPart = (outcome: CardCancelOutcome) =>
  (outcome.originalApprovalNo ? ` (원승인 ${outcome.originalApprovalNo})` : '') +
  (outcome.cancelApprovalNo ? ` / 취소승인 ${outcome.cancelApprovalNo}` : '');

/** The line about the card that ends the receipt and the message, or null. */
export function cardNote(outcome: CardCancelOutcome): string | null {
  if (outcome.status === 'cancelled') return `카드 승인취소 완료${approvalPart(outcome)}`;
  if (outcome.status === 'failed' || outcome.status === 'missing_approval') {
    return `카드 승인취소 미완료${approvalPart(outcome)} - 단말기 또는 카드사에서 직접 취소해 주세요.`;
  }
  return null;
}

export interface RefundReceiptInput {
  chargeId: string;
  amount: number;
  paymentMethod: string | null;
  customerName: string | null;
  customerNumber: string | null;
  chargedAt: string;
  refundedAt: string;
  balanceAfter: number | null;
  countsAsSales: boolean;
  reprint: boolean;
  note: string | null;
  store: RefundStoreDetails;
}

const wholeAtLeast = (value: number, min: number) => Number.isInteger(value) && value >= min;

/** The refund receipt of a cancelled charge; fails with the Korean text of the first wrong value. */
export function chargeRefundReceipt(input: RefundReceiptInput): Record<string, unknown> {
  if (!wholeAtLeast(input.amount, 1)) throw new Error('환불 금액은(는) 0보다 큰 정수여야 합니다.');
  if (input.balanceAfter !== null && !wholeAtLeast(input.balanceAfter, 0)) throw new Error('환불 후 잔액은(는) 0 이상의 정수여야 합니다.');
  const charged = kstDateTime(input.chargedAt);
  if (!charged) throw new Error('원충전 일시이(가) 올바른 일시가 아닙니다.');
  const refunded = kstDateTime(input.refundedAt);
  if (!refunded) throw new Error('환불 일시이(가) 올바른 일시가 아닙니다.');
  const label = refundMethodLabel(input.paymentMethod);
  const name = (input.customerName ?? '').trim() || '이름 미상';
  const store = input.store;
  const optional = (field: string, value: string | undefined) => (value ? { [field]: value } : {});
  const details = [
    ...(input.reprint ? ['[ 환불영수증 재출력 ]'] : []),
    `원충전 일시: ${charged}`,
    `원결제수단: ${label}`,
    `환불 일시: ${refunded}`,
    `환불 금액: ${formatWon(input.amount)}`,
    input.balanceAfter === null ? '환불 후 잔액: 확인 불가' : `환불 후 잔액: ${formatWon(input.balanceAfter)}`,
    `선결제 고객: ${name} (고객번호 ${maskCustomerNumber(input.customerNumber)})`,
    ...(input.note ? [input.note] : []),
  ];
  return {
    order_number: `충전환불-${input.chargeId.slice(0, 8)}`,
    items: [{ name: '매장 선결제 충전 취소', qty: 1, price: input.amount, unit_price: input.amount, discount: 0 }],
    subtotal: input.amount,
    total: input.amount,
    discount: 0,
    ...(input.countsAsSales ? vatSplit(input.amount) : {}),
    payment_method: `환불 (${label})`,
    receipt_kind: input.reprint ? 'reprint' : 'refund',
    printed_at: refunded,
    store_name: store.name || 'Mirelund Coffee',
    ...optional('store_branch', store.branch),
    ...optional('store_address', store.address),
    ...optional('store_phone', store.phone),
    ...optional('store_biz_number', store.bizNumber),
    ...optional('store_owner', store.ownerName),
    ...optional('store_wifi_ssid', store.wifiSsid),
    ...optional('store_wifi_password', store.wifiPassword),
    ...optional('pos_no', store.posNo),
    ...optional('bill_no', store.billNo),
    ...optional('cashier', store.cashierName),
    payments: [{ label: `${label} 환불`, amount: input.amount }],
    payment_details: details,
  };
}

/** Prints a refund receipt; answers whether it printed, with the error when not. */
export async function printChargeRefundReceipt(
  input: RefundReceiptInput,
  print: (data: Record<string, unknown>) => Promise<boolean>,
): Promise<{ printed: boolean; receipt?: Record<string, unknown>; error?: Error }> {
  let receipt: Record<string, unknown> | undefined;
  try {
    receipt = chargeRefundReceipt(input);
    const printed = await print(receipt);
    // Not printed without an error of its own: each caller says it in its words (cancellation or reprint).
    return { printed, receipt };
  } catch (error) {
    return { printed: false, receipt, error: error instanceof Error ? error : new Error(String(error)) };
  }
}

const CANCEL_REFUSALS: Record<string, string> = {
  INSUFFICIENT_BALANCE_FOR_CHARGE_CANCELLATION: '현재 선불 잔액이 충전액보다 적어 취소할 수 없습니다.',
  CHARGE_TRANSACTION_NOT_FOUND: '취소할 충전 내역을 찾지 못했습니다. 목록을 새로고침해 주세요.',
  CHARGE_PAYMENT_METHOD_INVALID: '이 결제수단의 충전은 POS에서 취소할 수 없습니다.',
};

function cancelRefusal(data: unknown): string {
  const code = isPlainObject(data) && typeof data.error === 'string' && data.error ? data.error : 'UNKNOWN_ERROR';
  return CANCEL_REFUSALS[code] ?? `충전 취소에 실패했습니다. (${code})`;
}

async function cancelCardOf(charge: ChargeToCancel, idempotent: boolean, cancelCard: CardCanceller | null | undefined): Promise<CardCancelOutcome> {
  const originalApprovalNo = charge.approvalNo?.trim() || null;
  const method = (charge.paymentMethod ?? '').trim();
  if (method !== 'card' || idempotent || !cancelCard) return { status: 'not_attempted', originalApprovalNo };
  const approvalDate = kstApprovalDate(charge.chargedAt);
  if (!originalApprovalNo || !approvalDate) {
    return { status: 'missing_approval', originalApprovalNo, message: '원승인번호가 없어 단말 카드 취소를 보내지 못했습니다.' };
  }
  try {
    const result = await cancelCard(originalApprovalNo, '', approvalDate, charge.amount, 'credit');
    if (result.success) return { status: 'cancelled', originalApprovalNo, cancelApprovalNo: result.approval_no?.trim() || null };
    return { status: 'failed', originalApprovalNo, message: result.message?.trim() || '단말기가 카드 승인취소를 거절했습니다.' };
  } catch (error) {
    return {
      status: 'failed',
      originalApprovalNo,
      message: `단말 통신 오류로 카드 승인취소 결과를 확인하지 못했습니다 (${error instanceof Error ? error.message : String(error)}).`,
    };
  }
}

/** The refund row's time: read page by page from the charge time on (strict pages of 500). */
async function findRefundTime(args: CancelChargeArgs, reversalId: string | null): Promise<string> {
  if (!reversalId) throw new Error('환불 거래번호를 확인하지 못했습니다.');
  const start = Date.parse(args.charge.chargedAt);
  if (Number.isNaN(start)) throw new Error('원충전 일시가 올바르지 않아 원 환불 정보를 조회하지 못했습니다.');
  const end = new Date(start);
  end.setUTCFullYear(end.getUTCFullYear() + 9);
  const { credentials } = args;
  for (let offset = 0; offset < REFUND_SEARCH_OFFSET_LIMIT; offset += REFUND_PAGE_SIZE) {
    const { data, error } = await args.callProcedure('pos_list_store_prepaid_transactions_range', {
      p_store_id: credentials.storeId,
      p_start: new Date(start).toISOString(),
      p_end: end.toISOString(),
      p_device_order_token: credentials.deviceOrderToken,
      p_operator_token: credentials.operatorToken,
      p_device_id: credentials.deviceId,
      p_staff_id: credentials.staffId,
      p_limit: REFUND_PAGE_SIZE,
      p_offset: offset,
    });
    if (error) throw error instanceof Error ? error : new Error(String(isPlainObject(error) ? error.message : error));
    const page = readStrictPrepaidPage(data, REFUND_PAGE_SIZE);
    const row = page.rows.find((candidate) => candidate.id === reversalId && candidate.reverses_transaction_id === args.charge.id);
    if (row && typeof row.created_at === 'string' && row.created_at) return row.created_at;
    if (!page.hasMore || page.rows.length === 0) break;
  }
  throw new Error('이미 취소된 충전의 원 환불 정보를 찾지 못했습니다.');
}

/** Cancels one charge (see the head of this file); fails only when the database did not accept the cancellation. */
export async function cancelStorePrepaidCharge(args: CancelChargeArgs): Promise<CancellationResult> {
  const { credentials, charge } = args;
  const { data, error } = await args.callProcedure('pos_cancel_store_prepaid_charge', {
    p_store_id: credentials.storeId,
    p_charge_transaction_id: credentials.chargeTransactionId,
    p_device_order_token: credentials.deviceOrderToken,
    p_operator_token: credentials.operatorToken,
    p_device_id: credentials.deviceId,
    p_staff_id: credentials.staffId,
    p_reason: credentials.reason,
  });
  if (error) throw error;
  if (!isPlainObject(data) || data.success !== true) throw new Error(cancelRefusal(data));

  const idempotent = data.idempotent === true;
  const reversalTransactionId = typeof data.reversal_transaction_id === 'string' ? data.reversal_transaction_id : null;
  const balance = data.new_balance;
  const balanceAfterRefund = typeof balance === 'number' && Number.isInteger(balance) && balance >= 0 ? balance : null;
  const cardCancel = await cancelCardOf(charge, idempotent, args.cancelCard);

  let refundedAt: string | null = null;
  let printed: { printed: boolean; receipt?: Record<string, unknown>; error?: Error };
  try {
    refundedAt = args.refundedAt ?? (await findRefundTime(args, reversalTransactionId));
    printed = await printChargeRefundReceipt(
      {
        chargeId: charge.id,
        amount: charge.amount,
        paymentMethod: charge.paymentMethod,
        customerName: charge.customerName,
        customerNumber: charge.customerNumber,
        chargedAt: charge.chargedAt,
        refundedAt,
        balanceAfter: balanceAfterRefund,
        countsAsSales: charge.countsAsSales,
        reprint: idempotent,
        note: cardNote(cardCancel),
        store: args.store,
      },
      args.printReceipt,
    );
  } catch (failure) {
    printed = { printed: false, error: failure instanceof Error ? failure : new Error(String(failure)) };
  }
  const printError = printed.printed ? undefined : Object.assign(new Error(RECEIPT_NOT_PRINTED_TEXT), { cause: printed.error });
  const refundedMs = Date.parse(refundedAt ?? '');
  return {
    ...(printed.receipt ? { receipt: printed.receipt } : {}),
    receiptPrinted: printed.printed,
    ...(printError ? { printError } : {}),
    cancellationCompleted: true,
    idempotent,
    reversalTransactionId,
    refundedAt: Number.isNaN(refundedMs) ? null : new Date(refundedMs).toISOString(),
    balanceAfterRefund,
    cardCancel,
  };
}

/** The message for the cashier after a cancellation, and whether it is an error. */
export function cancellationMessage(displayName: string, result: CancellationResult): { text: string; isError: boolean } {
  const note = cardNote(result.cardCancel);
  const unfinished = ['failed', 'missing_approval'].includes(result.cardCancel.status);
  let text = result.idempotent
    ? `${displayName}의 충전은 이미 취소되어 환불 영수증을 다시 출력했습니다.`
    : `${displayName}의 충전을 취소하고 환불 영수증을 출력했습니다.`;
  if (note) text += ` ${note}${unfinished && result.cardCancel.message ? ` (${result.cardCancel.message})` : ''}`;
  if (result.balanceAfterRefund === null) text += ` ${BALANCE_UNKNOWN_TEXT}`;
  return { text, isError: result.balanceAfterRefund === null || unfinished };
}
