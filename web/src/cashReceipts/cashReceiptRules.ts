// Texts and pure rules of cash receipts: the database's refusal codes as the
// cashier reads them, the terminal's refusal code as it is recorded, the
// identifier a regular cancellation needs, and the printed slip's record.
import type { StoreProfile } from '../auth/storeProfile';
import type { PaymentResult } from '../native/types';
import { isPlainObject } from '../rules/values';

export const UNKNOWN_OUTCOME_TEXT = '현금영수증 처리 결과를 확인하지 못했습니다. 같은 건을 다시 보내지 마세요.';
export const EXCEPTION_KEY = '__manager_exception__';

const MESSAGES: Record<string, string> = {
  POS_DEVICE_PROOF_REQUIRED: '이 POS의 매장 연결 권한이 만료되었습니다. 다시 연결해 주세요.',
  POS_OPERATOR_PROOF_REQUIRED: '직원 PIN 세션이 만료되었습니다. 다시 로그인해 주세요.',
  MANAGER_PIN_REQUIRED: '관리자 예외 발행/취소에는 점주 또는 매니저 PIN이 필요합니다.',
  EXCEPTION_REASON_REQUIRED: '관리자 예외 사유를 10자 이상 입력해 주세요.',
  EXCEPTION_OPERATION_LIMIT_EXCEEDED: '관리자 예외 1건 한도는 100,000원입니다.',
  EXCEPTION_DAILY_LIMIT_EXCEEDED: '관리자 예외 발행 일일 한도 300,000원을 초과합니다.',
  CASH_RECEIPT_ORDER_NOT_COMPLETED: '완료된 주문에만 현금영수증을 발행할 수 있습니다.',
  CASH_RECEIPT_ORDER_NOT_ELIGIBLE: '결제가 승인된 현금·복합결제 또는 현금영수증 대상 교환권 주문만 발행할 수 있습니다.',
  CASH_RECEIPT_BLOCKED_BY_PAYMENT_REVERSAL: '이 주문은 환불 또는 결제 취소가 진행 중입니다. 현금영수증을 새로 발행할 수 없습니다.',
  CASH_RECEIPT_CANCEL_BLOCKED_BY_PAYMENT_REVERSAL: '이 주문은 환불이 진행 중입니다. 현금영수증은 따로 취소하지 않아도 됩니다.',
  CASH_RECEIPT_PREPARED_STATE_REQUIRES_MANUAL_RECONCILIATION: '주문 상태가 바뀌어 현금영수증을 보내지 않았습니다.',
  CASH_RECEIPT_ORDER_STATE_CHANGED_REQUIRES_MANUAL_RECONCILIATION: '주문 상태가 바뀌어 현금영수증을 보내지 않았습니다.',
  CASH_RECEIPT_SUCCEEDED_DURING_REVERSAL_REQUIRES_MANUAL_RECONCILIATION: '현금영수증 발행 결과는 저장되었습니다. 다시 처리하지 않아도 됩니다.',
  CASH_RECEIPT_SUCCEEDED_AFTER_ORDER_CHANGE_REQUIRES_MANUAL_RECONCILIATION: '현금영수증 발행 결과는 저장되었습니다. 다시 처리하지 않아도 됩니다.',
  CASH_RECEIPT_ELIGIBLE_BALANCE_EXCEEDED: '주문의 미발행 가능 금액을 초과했습니다.',
  CASH_RECEIPT_CANCEL_IN_PROGRESS: '이 승인 건은 이미 취소 중이거나 취소되었습니다.',
  CASH_RECEIPT_DISPATCH_OUTCOME_UNKNOWN: UNKNOWN_OUTCOME_TEXT,
  CASH_RECEIPT_OPERATION_IN_PROGRESS: '같은 주문의 미완료 현금영수증 작업을 먼저 확인해 주세요.',
  CASH_RECEIPT_RESUME_EXPIRED: '준비 후 30분이 지나 이어서 처리할 수 없습니다. 같은 건을 다시 보내지 마세요.',
  CASH_RECEIPT_RESUME_DEVICE_MISMATCH: '이 작업을 준비한 동일 POS 본체에서만 재개할 수 있습니다.',
  CASH_RECEIPT_ORIGINAL_PROOF_INVALID: '이전 작업 정보를 확인하지 못했습니다. 같은 건을 다시 보내지 마세요.',
  INVALID_CASH_RECEIPT_HISTORY_RANGE: '재출력 조회 기간은 최대 31일로 선택해 주세요.',
  CASH_RECEIPT_PREPAID_CHARGE_NOT_ELIGIBLE: '현금으로 충전한 선결제 건만 현금영수증을 발행할 수 있습니다.',
  CASH_RECEIPT_PREPAID_CHARGE_NOT_SALES: '매출 인식 전(적용일 이전)에 충전한 건이라 현금영수증 대상이 아닙니다.',
  CASH_RECEIPT_PREPAID_CHARGE_CANCELLED: '취소된 충전 건에는 현금영수증을 발행할 수 없습니다.',
};

/** The code of a database answer: the answer's `error` text, else the call error's message; empty when none. */
export function answerCode(data: unknown, error: unknown): string {
  if (isPlainObject(data) && typeof data.error === 'string' && data.error.trim()) return data.error.trim();
  if (isPlainObject(error) && typeof error.message === 'string') return error.message.trim();
  return '';
}

/** The cashier's text for a code: the table's, else the code itself; without a code the fallback. */
export function cashReceiptMessage(code: string, fallback: string): string {
  if (!code) return fallback;
  return MESSAGES[code] ?? code;
}

/** The code recorded for a terminal that did not approve: letters, digits, "_" and "-" only, at most 64. */
export function terminalErrorCode(result: PaymentResult): string {
  const raw = result.raw_response ?? {};
  const code = (result.error_code || raw.SUC || raw.RESULT_CODE || 'TERMINAL_REJECTED').trim();
  return code.replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 64);
}

/** The identifier entered on the pad as its digits, when it is a phone or business number (10 or 11 digits). */
export function cancelIdentifier(entered: string): string | null {
  if (!/^[0-9 -]+$/.test(entered)) return null;
  const digits = entered.replace(/\D/g, '');
  return digits.length === 10 || digits.length === 11 ? digits : null;
}

/** The last eight characters of an operation id, as the texts show it. */
export const shortId = (operationId: string) => operationId.slice(-8);

const two = (value: number) => String(value).padStart(2, '0');

/** Year-month-day hour:minute in Korea time. */
export function kstMinute(time: Date): string {
  const kst = new Date(time.getTime() + 9 * 3_600_000);
  return `${kst.getUTCFullYear()}-${two(kst.getUTCMonth() + 1)}-${two(kst.getUTCDate())} ${two(kst.getUTCHours())}:${two(kst.getUTCMinutes())}`;
}

export type SlipStore = Pick<StoreProfile, 'storeName' | 'storeBizNumber' | 'storeOwnerName' | 'storePhone'>;

export interface SlipFields {
  store: SlipStore;
  cashier: string;
  posNo: string;
  billNo: string;
  issuedAt: Date;
  kind: 'approval' | 'cancel';
  reprint?: boolean;
  amount: number;
  purpose: string;
  approvalNo: string;
  transactionId: string | null;
  transactionDate: string;
  identifier: string | null;
}

/** The record of the cash receipt slip; empty texts are left out. */
export function cashReceiptSlip(fields: SlipFields): Record<string, unknown> {
  const slip: Record<string, unknown> = {};
  const put = (key: string, value: string | null) => {
    if (value) slip[key] = value;
  };
  put('store_name', fields.store.storeName);
  put('store_biz_number', fields.store.storeBizNumber);
  put('store_owner', fields.store.storeOwnerName);
  put('store_phone', fields.store.storePhone);
  put('cashier', fields.cashier);
  slip.pos_no = fields.posNo;
  slip.bill_no = fields.billNo;
  slip.issued_at = kstMinute(fields.issuedAt);
  slip.kind = fields.kind;
  if (fields.reprint) slip.reprint = true;
  slip.amount = fields.amount;
  slip.purpose = fields.purpose;
  slip.approval_no = fields.approvalNo;
  put('transaction_id', fields.transactionId);
  slip.transaction_date = fields.transactionDate;
  if (!fields.reprint) put('identifier', fields.identifier);
  return slip;
}
