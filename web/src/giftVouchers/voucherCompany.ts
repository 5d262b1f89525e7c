// The voucher company, reached through the hosted database's "inumber-coupon"
// function: the deduction of a voucher ("L1"), its cancellation ("L2") and the
// recording of a deduction against the order it paid ("L1" record-only).
// The answers are read so that only a clear success or a clear refusal counts
// as one: anything else may have used the voucher.
import { isRecord } from '../journals/recordChecks';
import type { GiftRequest } from './giftJournal';

export const GIFT_FUNCTION = 'inumber-coupon';
export const GIFT_SUCCESS_CODE = '0000';
export const NO_DEVICE_PROOF = '매장 단말 인증이 없어 기프티콘을 사용할 수 없습니다.';

export type InvokeFunction = (name: string, body: Record<string, unknown>) => Promise<{ data: unknown; error: unknown }>;

/** Where and as whom the company is asked; a missing piece means nothing can be sent. */
export interface VoucherCompanyAccess {
  invoke: InvokeFunction | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  /** The id the device order token is bound to; the company refuses the token without it. */
  deviceId: string;
}

export type RedeemAnswer =
  | { ok: true; brandAuthCode: string | null; originalAuthCode: string | null; resultCode: string | null; balanceAfter: number | null }
  | {
      ok: false;
      message: string;
      /** The voucher may have been used and nothing says it was given back. */
      consumedNotReversed: boolean;
      /** The company said plainly that the voucher was not used. */
      definitiveRejection: boolean;
    };

const textOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const errorText = (failure: unknown) =>
  failure instanceof Error ? failure.message : isRecord(failure) && typeof failure.message === 'string' ? failure.message : String(failure);

/** Asks the company to deduct the voucher's amount. Never throws. */
export async function redeemGiftVoucher(access: VoucherCompanyAccess, request: GiftRequest): Promise<RedeemAnswer> {
  const { invoke, storeId, deviceOrderToken, deviceId } = access;
  if (!invoke || !storeId || !deviceOrderToken) {
    // Nothing was sent, so nothing can have been used.
    return { ok: false, message: NO_DEVICE_PROOF, consumedNotReversed: false, definitiveRejection: true };
  }
  try {
    const { data, error } = await invoke(GIFT_FUNCTION, {
      processType: 'L1',
      couponNum: request.couponNum,
      compCode: request.compCode,
      couponType: request.couponType,
      authPrice: request.amount,
      channel: 'pos',
      storeId,
      deviceOrderToken,
      deviceId,
      safe: true,
    });
    if (error) return { ok: false, message: errorText(error), consumedNotReversed: true, definitiveRejection: false };
    const answer = isRecord(data) ? data : {};
    const vendor = isRecord(answer.vendor) ? answer.vendor : {};
    if (answer.ok !== true) {
      const reconciliation = isRecord(answer.reconciliation) ? answer.reconciliation : {};
      const lookup = isRecord(reconciliation.l0) ? reconciliation.l0 : {};
      const definitive = lookup.useYn === 'N' || reconciliation.rolledBack === true;
      const message = textOrNull(vendor.ResultMsg) ?? `오류 ${textOrNull(vendor.ResultCode) ?? '?'}`;
      return { ok: false, message, consumedNotReversed: !definitive, definitiveRejection: definitive };
    }
    const balance = vendor.BalPrice;
    return {
      ok: true,
      brandAuthCode: textOrNull(vendor.BrandAuthCode),
      originalAuthCode: textOrNull(answer.originalAuthCode),
      resultCode: textOrNull(vendor.ResultCode),
      balanceAfter: typeof balance === 'number' && Number.isFinite(balance) ? Math.max(0, Math.round(balance)) : null,
    };
  } catch (failure) {
    return { ok: false, message: errorText(failure), consumedNotReversed: true, definitiveRejection: false };
  }
}

/** Asks the company to give a deduction back; true only when it said it did. Never throws. */
export async function cancelGiftVoucher(access: VoucherCompanyAccess, request: GiftRequest, brandAuthCode: string | null): Promise<boolean> {
  const { invoke, storeId, deviceOrderToken, deviceId } = access;
  if (!invoke || !storeId || !deviceOrderToken) {
    console.warn('[POS] inumber L2 cancel-after-failure failed', NO_DEVICE_PROOF);
    return false;
  }
  try {
    const { data, error } = await invoke(GIFT_FUNCTION, {
      processType: 'L2',
      couponNum: request.couponNum,
      compCode: request.compCode,
      couponType: request.couponType,
      authPrice: request.amount,
      brandAuthCode: brandAuthCode ?? null,
      channel: 'pos',
      storeId,
      deviceOrderToken,
      deviceId,
    });
    if (!error && isRecord(data) && data.ok === true) return true;
    console.warn('[POS] inumber L2 cancel-after-failure failed', error ?? data);
    return false;
  } catch (failure) {
    console.warn('[POS] inumber L2 cancel-after-failure exception', failure);
    return false;
  }
}

/** A deduction to record against its order. */
export interface RecordOnlyEntry {
  orderId: string;
  storeId: string;
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
  brandAuthCode: string | null;
  originalAuthCode: string | null;
  resultCode: string;
}

/** Records the deduction against its order: {applied} or {applied false, message}. Never throws. */
export async function recordGiftRedemption(
  access: VoucherCompanyAccess,
  entry: RecordOnlyEntry,
): Promise<{ applied: true } | { applied: false; message: string; exception?: boolean }> {
  const { invoke, deviceOrderToken, deviceId } = access;
  try {
    const { data, error } = await invoke!(GIFT_FUNCTION, {
      processType: 'L1',
      recordOnly: true,
      orderId: entry.orderId,
      couponNum: entry.couponNum,
      compCode: entry.compCode,
      couponType: entry.couponType,
      authPrice: entry.amount,
      brandAuthCode: entry.brandAuthCode ?? null,
      originalAuthCode: entry.originalAuthCode ?? null,
      resultCode: entry.resultCode,
      channel: 'pos',
      storeId: entry.storeId,
      deviceOrderToken,
      deviceId,
    });
    const answer = isRecord(data) ? data : {};
    if (!error && answer.ok === true && answer.recordOnly === true && answer.applied === true) return { applied: true };
    const message =
      (error ? errorText(error) : null) ?? textOrNull(answer.message) ?? textOrNull(answer.error) ?? 'recordOnly 응답 실패';
    return { applied: false, message };
  } catch (failure) {
    return { applied: false, message: errorText(failure), exception: true };
  }
}
