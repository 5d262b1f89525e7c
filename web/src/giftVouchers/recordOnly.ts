// Records each voucher deduction against the order it paid, at the voucher
// company. The entry is written to local storage before it is sent and stays
// there until the company confirms it, so a page that goes away or a service
// that does not answer only delays it: it is sent again every 30 s, when the
// page starts and when the network comes back.
import {
  addRecordOnlyRedemption,
  noteRecordOnlyAttempt,
  readRecordOnlyRedemptions,
  removeRecordOnlyRedemption,
  type RecordOnlyRedemption,
} from '../orders/giftRedemptionQueue';
import { GIFT_SUCCESS_CODE, recordGiftRedemption, type VoucherCompanyAccess } from './voucherCompany';

export const RECORD_ONLY_RETRY_MS = 30_000;

/** The deduction as the order creation holds it. */
export interface OrderDeduction {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
  brandAuthCode?: string | null;
  originalAuthCode?: string | null;
}

const tail8 = (text: string) => text.slice(-8);
const quietly = (write: () => boolean, failureLog: string) => {
  try {
    if (write()) return;
    console.warn(failureLog, 'write refused');
  } catch (failure) {
    console.warn(failureLog, failure);
  }
};

/** Sends one entry; true when the company recorded it (and it left the queue). */
export async function sendRecordOnly(entry: RecordOnlyRedemption, access: VoucherCompanyAccess): Promise<boolean> {
  if (!access.invoke || !access.deviceOrderToken || access.storeId !== entry.storeId) return false;
  const sent = await recordGiftRedemption(access, entry);
  if (sent.applied) {
    quietly(() => removeRecordOnlyRedemption(entry.id), '[POS] inumber recordOnly queue cleanup failed:');
    return true;
  }
  quietly(
    () => noteRecordOnlyAttempt(entry.id, sent.message),
    sent.exception ? '[POS] inumber recordOnly queue exception update failed:' : '[POS] inumber recordOnly queue failure update failed:',
  );
  console.warn(
    sent.exception ? '[POS] inumber recordOnly durable retry exception:' : '[POS] inumber recordOnly durable retry pending:',
    tail8(entry.orderId),
    sent.message,
  );
  return false;
}

/** Queues the deduction of a created order, then sends it. Never fails the order. */
export async function recordOrderDeduction(orderId: string, deduction: OrderDeduction, access: VoucherCompanyAccess): Promise<boolean> {
  try {
    const fields = {
      orderId,
      storeId: access.storeId ?? '',
      couponNum: deduction.couponNum,
      compCode: deduction.compCode,
      couponType: deduction.couponType,
      amount: deduction.amount,
      brandAuthCode: deduction.brandAuthCode ?? '',
      originalAuthCode: deduction.originalAuthCode ?? '',
      resultCode: GIFT_SUCCESS_CODE,
    };
    let entry: RecordOnlyRedemption | null = null;
    try {
      entry = addRecordOnlyRedemption(fields);
    } catch (failure) {
      if (failure instanceof Error && failure.message === 'INUMBER_RECORD_ONLY_ORDER_CONFLICT') throw failure;
      console.warn('[POS] inumber recordOnly write-ahead queue unavailable:', failure);
    }
    if (!entry) {
      console.warn('[POS] inumber recordOnly write-ahead queue unavailable:', tail8(orderId));
      entry = { ...fields, id: `pos:${orderId}`, createdAt: new Date().toISOString(), attempts: 0 };
    }
    return await sendRecordOnly(entry, access);
  } catch (failure) {
    console.warn('[POS] inumber recordOnly unexpected exception:', failure);
    return false;
  }
}

let passRunning = false;

/** Sends every queued entry in turn; one pass at a time. */
export async function retryRecordOnly(access: VoucherCompanyAccess): Promise<void> {
  if (passRunning) return;
  passRunning = true;
  try {
    let entries: RecordOnlyRedemption[];
    try {
      entries = readRecordOnlyRedemptions();
    } catch (failure) {
      console.warn('[POS] inumber recordOnly retry blocked by queue read failure:', failure);
      return;
    }
    for (const entry of entries) await sendRecordOnly(entry, access);
  } finally {
    passRunning = false;
  }
}

/** Retries now, every 30 s and when the network comes back; answers the stop. */
export function startRecordOnlyRetry(access: () => VoucherCompanyAccess): () => void {
  const pass = () => void retryRecordOnly(access());
  pass();
  const timer = setInterval(pass, RECORD_ONLY_RETRY_MS);
  window.addEventListener('online', pass);
  return () => {
    clearInterval(timer);
    window.removeEventListener('online', pass);
  };
}
