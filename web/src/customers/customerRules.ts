// What the customer panel decides without the service: which entries are
// queries, how a customer row reads, how numbers show, how many stamps a
// request gives, and which customers a gone prepaid account takes away.
import type { LinkedCustomer } from '../ordering/cart';
import { isPlainObject } from '../rules/values';

export interface CustomerRecord {
  id: string;
  name: string;
  phone: string;
  customerNumber: string | null;
  customerMemo: string;
  identifierType: 'phone' | 'customer_number';
  stampCount: number;
  stampTarget: number;
  prepaidBalance: number;
}

export const UNNAMED_CUSTOMER = '(이름 미등록)';
export const PHONE_ENTRY_MAX = 11;
export const CUSTOMER_NUMBER_MAX = 20;
export const MANUAL_STAMP_MAX = 20;
export const PREPAID_NAME_MAX = 100;
export const PREPAID_MEMO_MAX = 500;

const MOBILE_PREFIXES = ['010', '011', '016', '017', '018', '019'];

export type PhoneQuery = { digits: string; kind: 'full' | 'last4' };

/** The phone query of an entry: 10 or 11 digits in full, 4 digits (or 7 with a mobile prefix) by the last four; else null. */
export function phoneQuery(entry: string): PhoneQuery | null {
  const digits = entry.replace(/\D/g, '');
  if (digits.length === 10 || digits.length === 11) return { digits, kind: 'full' };
  if (digits.length === 4) return { digits, kind: 'last4' };
  if (digits.length === 7 && MOBILE_PREFIXES.includes(digits.slice(0, 3))) return { digits: digits.slice(3), kind: 'last4' };
  return null;
}

/** The trimmed customer number when it is 1 to 20 digits, else null. */
export function customerNumberQuery(entry: string): string | null {
  const trimmed = entry.trim();
  return /^\d{1,20}$/.test(trimmed) ? trimmed : null;
}

export const MEMBER_BARCODE = /^MIR\d{10}$/;

/** The member barcode in upper case when the text has the form "MIR" + 10 digits, else null. */
export function memberBarcode(text: string): string | null {
  const upper = text.trim().toUpperCase();
  return MEMBER_BARCODE.test(upper) ? upper : null;
}

/** A phone entry as it is typed: up to 4 digits as they are, then 3-rest, then 3-4-rest. */
export function formatPhoneEntry(digits: string): string {
  if (digits.length <= 4) return digits;
  if (digits.length <= 7) return `${digits.slice(0, 3)}-${digits.slice(3)}`;
  return `${digits.slice(0, 3)}-${digits.slice(3, 7)}-${digits.slice(7)}`;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const count = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

/** A customer row of the service with the panel's defaults; `typedPhone` stands in for a missing phone. */
export function customerFromRow(row: unknown, typedPhone = ''): CustomerRecord {
  const value = isPlainObject(row) ? row : {};
  const number = value.customer_number;
  return {
    id: text(value.user_id),
    name: text(value.name),
    phone: text(value.phone) || typedPhone,
    customerNumber: typeof number === 'string' && number !== '' ? number : null,
    customerMemo: text(value.customer_memo),
    identifierType: value.identifier_type === 'customer_number' ? 'customer_number' : 'phone',
    stampCount: count(value.stamp_count, 0),
    stampTarget: count(value.stamp_target, 10),
    prepaidBalance: count(value.prepaid_balance, 0),
  };
}

export const isPrepaidCustomer = (customer: Pick<CustomerRecord, 'identifierType'>) => customer.identifierType === 'customer_number';

/** The customer as the cart links it. */
export function linkedCustomerOf(customer: CustomerRecord): LinkedCustomer {
  return {
    userId: customer.id,
    name: customer.name,
    phone: customer.phone || null,
    customerNumber: isPrepaidCustomer(customer) ? customer.customerNumber : null,
    stampCount: customer.stampCount,
    stampTarget: customer.stampTarget,
    prepaidBalance: customer.prepaidBalance,
  };
}

/** The stamps a request gives: the typed count when typed (digits only, else 0), otherwise the chosen button. */
export function manualStampCount(typed: string, chosen: number): number {
  const trimmed = typed.trim();
  if (trimmed === '') return chosen;
  return /^\d+$/.test(trimmed) ? Number(trimmed) : 0;
}

export const stampRangeText = () => `한 번에 1~${MANUAL_STAMP_MAX}개까지 적립할 수 있습니다.`;

export const OPERATOR_REAUTH_CODES = [
  'INVALID_OPERATOR_TOKEN',
  'INVALID_OPERATOR_TOKEN_OR_DEVICE',
  'OPERATOR_SESSION_REVOKED',
  'OPERATOR_SESSION_EXPIRED',
];

/** The text of a refused manual stamp by its error code. */
export function manualStampErrorText(code: unknown, message: unknown): string {
  const error = typeof code === 'string' ? code : '';
  if (error === 'COUNT_OUT_OF_RANGE') return stampRangeText();
  if (error === 'USER_NOT_FOUND') return '회원 정보를 찾지 못했습니다.';
  if (error === 'INVALID_PHONE') return '회원 전화번호를 확인해주세요.';
  if ([...OPERATOR_REAUTH_CODES, 'OPERATOR_STAFF_INACTIVE'].includes(error)) {
    return '수동 적립 권한이 없거나 만료되었습니다. 로그아웃 후 다시 로그인해주세요.';
  }
  if (error === 'OPERATOR_SESSION_LIMIT_EXCEEDED') return '이 직원 로그인에서 적립할 수 있는 수량을 초과했습니다. 다시 로그인해주세요.';
  return (typeof message === 'string' && message) || error || '수동 적립에 실패했습니다.';
}

/** The success line of a manual stamp, with the reward line when the card was completed. */
export function manualStampSuccessText(name: string, requested: number, answer: Record<string, unknown>): string {
  const added = typeof answer.added === 'number' ? answer.added : requested;
  const current = typeof answer.current_count === 'number' ? answer.current_count : '?';
  const target = typeof answer.target_count === 'number' ? answer.target_count : '?';
  const line = `${name || '회원'}님 스탬프 ${added}개 적립 (${current}/${target})`;
  return answer.is_completed === true ? `${line}\n🎉 보상 쿠폰이 발행되었습니다!` : line;
}

/** Which account went away: a user id and/or a customer number. */
export interface GoneAccount {
  userId?: string | null;
  customerNumber?: string | null;
}

type Invalidatable = { customerNumber?: string | null; prepaidBalance?: number; identifierType?: string } & ({ id: string } | { userId: string });

const idOf = (customer: Invalidatable) => ('id' in customer ? customer.id : customer.userId);

export function matchesGoneAccount(customer: Invalidatable, gone: GoneAccount): boolean {
  return (Boolean(gone.userId) && idOf(customer) === gone.userId) || (Boolean(gone.customerNumber) && customer.customerNumber === gone.customerNumber);
}

/**
 * The customer after its prepaid account went away: a customer-number customer
 * is removed (null), a member stays with a balance of 0; others are unchanged.
 */
export function withoutGoneAccount<T extends Invalidatable>(customer: T, gone: GoneAccount): T | null {
  if (!matchesGoneAccount(customer, gone)) return customer;
  const byNumber = customer.identifierType !== undefined ? customer.identifierType === 'customer_number' : Boolean(customer.customerNumber);
  if (byNumber) return null;
  return { ...customer, prepaidBalance: 0 };
}
