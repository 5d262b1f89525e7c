// The service checks behind the coupon and gifticon dialogs. Neither spends
// anything: a coupon is used by the order that carries its code, a gifticon
// is approved at payment.
import type { SupabaseClient } from '@supabase/supabase-js';
import type { DiscountDialogLine } from '../ordering/orderSeams';
import { getPosDeviceId } from '../db/deviceId';
import {
  cleanGifticonNumber,
  couponMessage,
  gifticonCallFailure,
  GIFTICON_FORMAT_TEXT,
  GIFTICON_NO_PAIRING_TEXT,
  isGifticonNumber,
  type CouponPreview,
  type CouponSource,
  type GifticonAnswer,
} from './rules';

export interface CouponCheck {
  preview: CouponPreview | null;
  source: CouponSource | null;
  error: string | null;
}

const errorMessage = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

/**
 * Tries the code as a printed coupon, then as a barcode of the older
 * campaigns, then as a member's coupon. A transport error of the first two
 * is not shown: the next kind is tried.
 */
export async function checkCoupon(
  client: SupabaseClient | null,
  storeId: string | null,
  code: string,
  lines: DiscountDialogLine[],
  subtotal: number,
): Promise<CouponCheck> {
  if (!client || !storeId) return { preview: null, source: null, error: '매장 연결 상태를 확인해 주세요.' };
  const args = { p_code: code.trim(), p_store_id: storeId, p_items: lines, p_subtotal: subtotal };
  try {
    const printed = await client.rpc('preview_printed_coupon', args);
    if (!printed.error && printed.data) {
      const preview = printed.data as CouponPreview;
      if (preview.ok) return { preview, source: 'printed', error: null };
      // Only an unknown code goes on to the barcode and member checks; any other refusal, even one without a code, ends here.
      if (preview.error !== 'CODE_NOT_FOUND') return { preview, source: 'printed', error: couponMessage(preview.error) };
    }
    const barcode = await client.rpc('preview_barcode_coupon', args);
    if (!barcode.error && barcode.data) {
      const preview = barcode.data as CouponPreview;
      if (preview.ok) return { preview, source: 'barcode', error: null };
      if (preview.error && preview.error !== 'BARCODE_NOT_FOUND') return { preview, source: 'barcode', error: couponMessage(preview.error) };
    }
    const user = await client.rpc('preview_user_coupon', args);
    if (user.error) return { preview: null, source: null, error: user.error.message };
    const preview = (user.data ?? {}) as CouponPreview;
    return { preview, source: 'user_coupon', error: preview.ok ? null : couponMessage(preview.error) };
  } catch (error) {
    return { preview: null, source: null, error: errorMessage(error, '검증 중 오류가 발생했습니다.') };
  }
}

export interface GifticonCheck {
  number: string;
  answer: GifticonAnswer | null;
  mappedMenuId: string | null;
  error: string | null;
}

async function failureBody(error: unknown, data: unknown): Promise<unknown> {
  if (data) return data;
  const response = (error as { context?: unknown } | null)?.context;
  if (response instanceof Response) {
    try {
      return await response.clone().json();
    } catch {
      return null;
    }
  }
  return null;
}

/** Looks the voucher up with the gift service ("L0") and its product in the menu map. */
export async function checkGifticon(
  client: SupabaseClient | null,
  storeId: string | null,
  deviceOrderToken: string | null,
  typed: string,
): Promise<GifticonCheck> {
  const number = cleanGifticonNumber(typed);
  const none = { number, answer: null, mappedMenuId: null };
  if (!isGifticonNumber(number)) return { ...none, error: GIFTICON_FORMAT_TEXT };
  if (!storeId || !deviceOrderToken) return { ...none, error: GIFTICON_NO_PAIRING_TEXT };
  if (!client) return { ...none, error: '매장 연결 상태를 확인해 주세요.' };
  try {
    const { data, error } = await client.functions.invoke('inumber-coupon', {
      body: { processType: 'L0', couponNum: number, channel: 'pos', storeId, deviceOrderToken, deviceId: getPosDeviceId() },
    });
    if (error) return { ...none, error: gifticonCallFailure(await failureBody(error, data), error.message ?? null) };
    if (!data) return { ...none, error: '응답이 비어 있습니다.' };
    const answer = data as GifticonAnswer;
    if (!answer.vendor?.ResultCode) return { ...none, answer, error: answer.vendor?.ResultMsg || '쿠폰 인증 실패' };
    let mappedMenuId: string | null = null;
    if (answer.ok && answer.vendor.ProductCode) {
      const mapped = await client
        .from('inumber_products')
        .select('menu_id')
        .eq('product_code', answer.vendor.ProductCode)
        .maybeSingle();
      mappedMenuId = (mapped.data as { menu_id?: string } | null)?.menu_id ?? null;
    }
    return { number, answer, mappedMenuId, error: null };
  } catch (error) {
    return { ...none, error: errorMessage(error, '검증 중 오류가 발생했습니다.') };
  }
}
