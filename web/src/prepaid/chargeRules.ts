// Rules of a prepaid charge at the counter: the limits, which terminal
// failures leave the approval's fate open, which recovered approval belongs
// to the charge, and the charge receipt.
import type { StoreProfile } from '../auth/storeProfile';
import type { PaymentResult } from '../native/types';
import { formatWon } from '../rules/money';

export const PREPAID_CHARGE_LIMIT = 500_000;
export const PREPAID_BALANCE_LIMIT = 1_000_000;
export const CHARGE_RECOVERY_WAITS_MS = [0, 750, 1_500] as const;
export const CHARGE_RECOVERY_WINDOW_MS = 5_000;
export const MANUAL_REVIEW_REASON_MAX = 2_048;

const grouped = (amount: number) => formatWon(amount).replace(/원$/, '');

/** The amount of the charge field, or the text that refuses it (limits of one charge and of the balance after it). */
export function chargeAmountOf(field: string, balance: number): { amount: number } | { refusal: string } {
  const digits = field.replace(/\D/g, '');
  const amount = digits === '' ? 0 : Number(digits);
  if (!(amount > 0)) return { refusal: '충전 금액(원)을 입력하세요' };
  if (amount > PREPAID_CHARGE_LIMIT) return { refusal: `1회 최대 충전 금액은 ${grouped(PREPAID_CHARGE_LIMIT)}원입니다.` };
  if (balance + amount > PREPAID_BALANCE_LIMIT) return { refusal: `최대 보유 잔액은 ${grouped(PREPAID_BALANCE_LIMIT)}원입니다.` };
  return { amount };
}

/**
 * True when a terminal failure leaves open whether the card was charged: no
 * code, an "EASYCARD_" code other than "EASYCARD_NOT_RUNNING", or a code of the
 * checkout wrapper ("TERMINAL_").
 */
export function isAmbiguousTerminalFailure(errorCode: string | null | undefined): boolean {
  const code = (errorCode ?? '').toUpperCase();
  if (code === '') return true;
  if (code.includes('EASYCARD_NOT_RUNNING')) return false;
  return code.includes('EASYCARD_') || code.startsWith('TERMINAL_');
}

const KST_OFFSET_MS = 9 * 3_600_000;

/** A terminal date (its first twelve digits as YYMMDDhhmmss, Korea time) as an instant, or null. */
export function terminalDateMs(text: string | null | undefined): number | null {
  const digits = (text ?? '').replace(/\D/g, '');
  if (digits.length < 12) return null;
  const [yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0] = [0, 2, 4, 6, 8, 10].map((at) => Number(digits.slice(at, at + 2)));
  const ms = Date.UTC(2000 + yy, mo - 1, dd, hh, mi, ss);
  const check = new Date(ms);
  if (check.getUTCMonth() !== mo - 1 || check.getUTCDate() !== dd || hh > 23 || mi > 59 || ss > 59) return null;
  return ms - KST_OFFSET_MS;
}

const filled = (value: string | null | undefined) => typeof value === 'string' && value.trim() !== '';

/** True when the approval carries what a cancellation needs: approval number, transaction id and date. */
export const hasFullApproval = (result: PaymentResult) =>
  filled(result.approval_no) && filled(result.transaction_id) && filled(result.transaction_date);

/**
 * True when the agent's last transaction is this charge's approval: an approval
 * ("D1") of the same amount with full evidence, dated from 5 s before the
 * request to 5 s after now.
 */
export function isRecoveredChargeApproval(result: PaymentResult, amount: number, requestedAt: number, now: number): boolean {
  if (!result.success || !hasFullApproval(result)) return false;
  const raw = result.raw_response ?? {};
  const echoed = (raw.RQ07 ?? '').replace(/\D/g, '');
  if (raw.RQ01 !== 'D1' || echoed === '' || Number(echoed) !== amount) return false;
  const at = terminalDateMs(result.transaction_date);
  return at !== null && at >= requestedAt - CHARGE_RECOVERY_WINDOW_MS && at <= now + CHARGE_RECOVERY_WINDOW_MS;
}

/** The acquirer the charge records: the terminal's RS11, else RS13, else the card name. */
export function acquirerOf(result: PaymentResult): string | null {
  const raw = result.raw_response ?? {};
  return [raw.RS11, raw.RS13, result.card_name].find(filled)?.trim() ?? null;
}

/** A customer number on paper: up to 4 characters as they are, longer ones with all but the last four hidden; "-" for none. */
export function maskCustomerNumber(number: string | null | undefined): string {
  const value = (number ?? '').trim();
  if (value === '') return '-';
  return value.length <= 4 ? value : '*'.repeat(value.length - 4) + value.slice(-4);
}

/** A phone on a charge receipt, or null when it has fewer than 4 digits. */
export function maskReceiptPhone(phone: string | null | undefined): string | null {
  const digits = (phone ?? '').replace(/\D/g, '');
  if (digits.length < 4) return null;
  const last4 = digits.slice(-4);
  if (digits.length === 11) return `${digits.slice(0, 3)}-****-${last4}`;
  if (digits.length === 10 && digits.startsWith('02')) return `02-****-${last4}`;
  if (digits.length === 9 && digits.startsWith('02')) return `02-***-${last4}`;
  if (digits.length === 10) return `${digits.slice(0, 3)}-***-${last4}`;
  return `****-${last4}`;
}

export interface ChargeCustomer {
  name: string;
  phone: string;
  customerNumber: string | null;
  prepaidCustomer: boolean;
}

/** "<name> (고객번호 <masked>)" or "<name> (<masked phone, or 전화번호 미상>)". */
export function chargeCustomerLabel(customer: ChargeCustomer): string {
  return customer.prepaidCustomer
    ? `${customer.name} (고객번호 ${maskCustomerNumber(customer.customerNumber)})`
    : `${customer.name} (${maskReceiptPhone(customer.phone) ?? '전화번호 미상'})`;
}

/** VAT of an amount that includes it: a eleventh, rounded to the won. */
export function vatSplit(amount: number): { vat: number; vat_taxable: number } {
  const vat = Math.round(amount / 11);
  return { vat, vat_taxable: amount - vat };
}

/** The store details a charge receipt prints. */
export type ChargeStore = Omit<StoreProfile, 'storeId'>;

export interface ChargeReceiptInput {
  method: 'cash' | 'card';
  amount: number;
  balanceBefore: number;
  newBalance: number | null;
  countsAsSales: boolean;
  customer: ChargeCustomer;
  store: ChargeStore;
  cashier: string;
  billNo: string;
  posNo: string;
  card?: { cardNo: string | null; cardName: string | null; acquirer: string | null; approvalNo: string };
}

const present = (field: string, value: string) => (value ? { [field]: value } : {});

/** The receipt record of a charge. */
export function chargeReceipt(input: ChargeReceiptInput): Record<string, unknown> {
  const label = input.method === 'card' ? '신용카드' : '현금';
  const after = input.newBalance ?? input.balanceBefore + input.amount;
  const won = (amount: number) => formatWon(amount);
  const customerLine = input.customer.prepaidCustomer
    ? `선결제 고객   ${chargeCustomerLabel(input.customer)}`
    : `회원   ${chargeCustomerLabel(input.customer)}`;
  return {
    order_number: `충전-${input.billNo}`,
    bill_no: input.billNo,
    pos_no: input.posNo,
    items: [{ name: '매장 선결제 충전', qty: 1, price: input.amount, unit_price: input.amount, discount: 0 }],
    subtotal: input.amount,
    discount: 0,
    total: input.amount,
    ...(input.countsAsSales ? vatSplit(input.amount) : {}),
    payment_method: label,
    receipt_kind: 'prepaid_charge',
    payments: [{ label, amount: input.amount }],
    store_name: input.store.storeName || 'Mirelund Coffee',
    ...present('store_address', input.store.storeAddress),
    ...present('store_phone', input.store.storePhone),
    ...present('store_biz_number', input.store.storeBizNumber),
    ...present('store_owner', input.store.storeOwnerName),
    ...present('store_wifi_ssid', input.store.storeWifiSsid),
    ...present('store_wifi_password', input.store.storeWifiPassword),
    cashier: input.cashier,
    ...(input.card
      ? {
          card_slip: {
            card_no: input.card.cardNo,
            installment: '일시불',
            card_company: input.card.cardName,
            acquirer: input.card.acquirer,
            approval_no: input.card.approvalNo,
            amount: input.amount,
            message: 'KICC전송',
          },
        }
      : {}),
    payment_details: [
      '─ 매장 선결제 잔액 ─',
      `충전 전 잔액   ${won(input.balanceBefore)}`,
      `이번 충전액   +${won(input.amount)}`,
      `충전 후 잔액   ${won(after)}`,
      customerLine,
    ],
  };
}
