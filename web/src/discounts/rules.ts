// Rules and texts of the discount dialogs: code clean-up, the refusal texts
// of each service answer, gifticon numbers and their status, what is handed
// back to the cart, and how stamp reward coupons join a cart.
import type { AppliedCoupon, AppliedGifticon, CartState, StampCoupon } from '../ordering/cart';
import { formatWon } from '../rules/money';
import { isFiniteNumber, isPlainObject } from '../rules/values';

// ------------------------------------------------------------------ coupon codes

/** Letters A-Z, a-z and digits only, upper-cased. */
export const cleanCouponCode = (text: string) => text.replace(/[^A-Za-z0-9]/g, '').toUpperCase();

export type CouponSource = 'printed' | 'barcode' | 'user_coupon';

export interface CouponPreview {
  ok?: boolean;
  error?: string | null;
  discount_amount?: number;
  eligible_line_indices?: number[];
  offer_title?: string | null;
  batch_name?: string | null;
  coupon_name?: string | null;
}

const COUPON_MESSAGES: Record<string, string> = {
  CODE_NOT_FOUND: '존재하지 않는 코드입니다.',
  CODE_REDEEMED: '이미 사용된 코드입니다.',
  CODE_REVOKED: '폐기된 코드입니다.',
  CODE_EXPIRED: '만료된 코드입니다.',
  OFFER_INACTIVE: '비활성 상태인 쿠폰입니다.',
  OFFER_NOT_STARTED: '아직 시작 전인 쿠폰입니다.',
  OFFER_EXPIRED: '만료된 쿠폰입니다.',
  BARCODE_NOT_FOUND: '존재하지 않는 바코드입니다.',
  BARCODE_REDEEMED: '이미 사용된 바코드입니다.',
  BARCODE_REVOKED: '폐기된 바코드입니다.',
  BARCODE_EXPIRED: '만료된 바코드입니다.',
  BATCH_INACTIVE: '비활성화된 캠페인의 바코드입니다.',
  BATCH_NOT_STARTED: '아직 시작 전인 캠페인입니다.',
  BATCH_EXPIRED: '만료된 캠페인입니다.',
  USER_COUPON_NOT_FOUND: '사용 가능한 쿠폰을 찾을 수 없습니다.',
  USER_COUPON_REDEEMED: '이미 사용된 쿠폰입니다.',
  USER_COUPON_REVOKED: '사용할 수 없는(회수된) 쿠폰입니다.',
  USER_COUPON_EXPIRED: '만료된 쿠폰입니다.',
  USER_COUPON_AMBIGUOUS: '일치하는 쿠폰이 여러 개입니다. 전체 코드로 다시 시도해 주세요.',
  STORE_NOT_ELIGIBLE: '이 매장에서 사용할 수 없습니다.',
  NO_ELIGIBLE_ITEMS: '현재 주문에 적용 가능한 메뉴가 없습니다.',
  MIN_ORDER_AMOUNT_NOT_MET: '적격 금액이 최소 주문금액에 미달합니다.',
};

/** The text of a coupon refusal code; an unknown code shows itself. */
export const couponMessage = (code: string | null | undefined) =>
  code ? (COUPON_MESSAGES[code] ?? code) : '바코드 검증에 실패했습니다.';

export function couponLabel(preview: CouponPreview, source: CouponSource): string {
  if (source === 'printed') return preview.offer_title || '인쇄형 쿠폰 할인';
  if (source === 'user_coupon') return preview.coupon_name || preview.batch_name || '쿠폰 할인';
  return preview.batch_name || '바코드 할인';
}

/** The coupon handed to the cart, or null when the answer cannot be applied. */
export function appliedCoupon(code: string, preview: CouponPreview | null, source: CouponSource | null): Omit<AppliedCoupon, 'basis'> | null {
  if (!preview?.ok || !source) return null;
  const discount = Number(preview.discount_amount);
  if (!Number.isFinite(discount) || discount <= 0) return null;
  return { code: code.trim(), discount, label: couponLabel(preview, source), source };
}

// ------------------------------------------------------------------ gifticons

/** Trimmed, without hyphens and white space, letters upper-cased. */
export const cleanGifticonNumber = (text: string) => text.trim().replace(/[-\s]/g, '').toUpperCase();

const GIFTICON_FORMATS = [/^(75|85)\d{10}$/, /^8\d{15}$/, /^(997|423|424)\d{9}$/, /^424\d{15}$/, /^130\d{13}$/];
export const isGifticonNumber = (number: string) => GIFTICON_FORMATS.some((format) => format.test(number));
export const GIFTICON_FORMAT_TEXT = '모바일쿠폰 번호는 지원되는 접두번호의 12자리, 16자리 또는 18자리 숫자로 입력해 주세요.';
export const GIFTICON_NO_PAIRING_TEXT =
  'POS 매장 연결 인증이 없습니다. 최신 버전으로 업데이트한 뒤 점주 또는 매니저 PIN으로 단말 인증을 완료해 주세요.';

export interface GifticonVendor {
  ResultCode?: string | null;
  ResultMsg?: string | null;
  ProductCode?: string | null;
  CouponName?: string | null;
  SelPrice?: string | number | null;
  UsePrice?: string | number | null;
  BalPrice?: string | number | null;
  BrandAuthCode?: string | null;
  UseYN?: string | null;
  EndDay?: string | null;
}

export interface GifticonAnswer {
  ok?: boolean;
  compCode?: string;
  couponType?: string;
  originalAuthCode?: string | null;
  vendor?: GifticonVendor | null;
}

export const isAmountVoucher = (couponType: string | undefined) => couponType === '02' || couponType === '03';

/** The message of a failed lookup call, from the error body the call gave back. */
export function gifticonCallFailure(body: unknown, callMessage: string | null): string {
  const error = isPlainObject(body) && typeof body.error === 'string' ? body.error : null;
  const message = isPlainObject(body) && typeof body.message === 'string' && body.message ? body.message : null;
  if (error === 'STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED') return message ?? '이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.';
  if (error === 'MISSING_DEVICE_ORDER_TOKEN') return GIFTICON_NO_PAIRING_TEXT;
  if (error === 'INVALID_DEVICE_ORDER_TOKEN')
    return 'POS 매장 연결 인증이 만료되었거나 해제되었습니다. 점주 또는 매니저 PIN으로 단말을 다시 인증해 주세요.';
  if (message) return message;
  if (error) return `기프티콘 인증 실패 (${error})`;
  return callMessage || '엣지펑션 호출 실패';
}

const STATUS_LABELS: Record<string, string> = {
  '8001': '존재하지 않는 쿠폰',
  '8002': '비정상 쿠폰번호',
  '8003': '유효기간 만료',
  '8005': '이미 사용된 쿠폰',
  '8006': '이미 취소된 쿠폰',
  '8099': '쿠폰 타입 불일치',
  '9981': '데이터 형식 오류',
};

export function gifticonStatus(vendor: GifticonVendor): { label: string; usable: boolean } {
  const code = vendor.ResultCode ?? '';
  if (code === '0000') return vendor.UseYN === 'Y' ? { label: '이미 사용됨', usable: false } : { label: '사용 가능', usable: true };
  return { label: STATUS_LABELS[code] ?? `오류 (${code || '?'})`, usable: false };
}

const priceOf = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
};

/** The card's lines besides the status label. */
export function gifticonCardLines(answer: GifticonAnswer, mappedMenuId: string | null): string[] {
  const vendor = answer.vendor ?? {};
  const amount = isAmountVoucher(answer.couponType);
  const mapping = mappedMenuId ? ' · 메뉴 매핑 OK' : vendor.ProductCode ? ' · 메뉴 미매핑' : '';
  const price = amount
    ? `잔액 ${formatWon(priceOf(vendor.BalPrice) ?? 0)}`
    : `사용가 ${formatWon(priceOf(vendor.SelPrice) ?? priceOf(vendor.UsePrice) ?? 0)}`;
  return [
    `${amount ? '금액권' : '교환권'}${mapping}`,
    vendor.CouponName || '쿠폰명 미상',
    price,
    ...(vendor.EndDay ? [`~ ${vendor.EndDay} 까지`] : []),
  ];
}

export interface GifticonForCart extends AppliedGifticon {
  productCode: string | null;
  brandAuthCode: string | null;
  originalAuthCode: string | null;
  mappedMenuId: string | null;
}

export function appliedGifticon(couponNum: string, answer: GifticonAnswer, mappedMenuId: string | null): GifticonForCart | null {
  if (!answer.ok || !answer.vendor) return null;
  const vendor = answer.vendor;
  return {
    couponNum,
    compCode: answer.compCode ?? '',
    couponType: answer.couponType ?? '',
    productCode: vendor.ProductCode ?? null,
    couponName: vendor.CouponName ?? '',
    sellPrice: priceOf(vendor.SelPrice),
    usePrice: priceOf(vendor.UsePrice),
    balPrice: priceOf(vendor.BalPrice),
    brandAuthCode: vendor.BrandAuthCode ?? null,
    originalAuthCode: answer.originalAuthCode ?? null,
    mappedMenuId,
  };
}

// ------------------------------------------------------------------ groups

const WALLET_MESSAGES: Record<string, string> = {
  GROUP_NOT_FOUND: '존재하지 않는 그룹입니다.',
  GROUP_INACTIVE: '현재 사용할 수 없는 그룹입니다.',
  GROUP_NOT_STARTED: '아직 시작 전인 그룹입니다.',
  GROUP_EXPIRED: '기간이 만료된 그룹입니다.',
  NOT_WALLET_GROUP: '지갑 타입이 아닙니다.',
  NOT_A_MEMBER: '이 회원은 명단에 등록되어 있지 않습니다.',
  DUPLICATE_MEMBER: '이미 추가된 회원입니다.',
  NO_ELIGIBLE_ITEMS: '주문에 적용 가능한 메뉴가 없습니다.',
  NO_MEMBERS: '회원을 1명 이상 추가하세요.',
};
export const walletMessage = (code: string | null | undefined) =>
  code ? (WALLET_MESSAGES[code] ?? code) : '처리 중 오류가 발생했습니다.';

const GROUP_MESSAGES: Record<string, string> = {
  GROUP_NOT_FOUND: '존재하지 않는 그룹입니다.',
  GROUP_INACTIVE: '현재 사용할 수 없는 그룹입니다.',
  GROUP_NOT_STARTED: '아직 시작 전인 그룹 할인입니다.',
  GROUP_EXPIRED: '기간이 만료된 그룹 할인입니다.',
  STORE_NOT_ELIGIBLE: '이 매장에서는 사용할 수 없는 그룹 할인입니다.',
  CODE_NOT_FOUND: '등록된 코드를 찾을 수 없습니다.',
  CODE_INACTIVE: '비활성화된 코드입니다.',
  NO_ELIGIBLE_ITEMS: '현재 주문에 적용 가능한 메뉴가 없습니다.',
  DAILY_LIMIT_REACHED: '오늘 사용 가능한 한도를 모두 소진했습니다.',
};
export const groupMessage = (code: string | null | undefined) => (code ? (GROUP_MESSAGES[code] ?? code) : '검증에 실패했습니다.');

/** What a B2B group accepts as typed or pad input: upper-cased text for barcode groups, else digits. */
export const cleanGroupCode = (text: string, authMethod: string | null | undefined) =>
  authMethod === 'barcode' ? text.toUpperCase() : text.replace(/\D/g, '');

// ------------------------------------------------------------------ stamp reward coupons

const ALLOWED_GROUP_ID = '8df9d76e-8cb7-4982-8536-fcae0bd3b8b5';
const ALLOWED_GROUP_PREFIX = '솔뫼it';

const textField = (group: Record<string, unknown>, ...names: string[]) => {
  for (const name of names) if (typeof group[name] === 'string' && group[name]) return group[name] as string;
  return '';
};

/** The notice when the B2B group cannot be combined with stamp coupons; null for the allowed group or none. */
export function stampCombinationNotice(group: unknown): string | null {
  if (!isPlainObject(group)) return null;
  if (textField(group, 'id', 'groupId') === ALLOWED_GROUP_ID) return null;
  const name = textField(group, 'name', 'label');
  if (name.replace(/\s/g, '').toLowerCase().startsWith(ALLOWED_GROUP_PREFIX)) return null;
  return `${name.trim() || '해당 B2B 거래처'}은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.`;
}

export interface StampPolicy {
  loading: boolean;
  /** Stamp-eligible menu ids; null when the read failed. */
  eligibleMenuIds: ReadonlySet<string> | null;
}

export function eligibleQuantity(cart: CartState, eligible: ReadonlySet<string> | null): number {
  if (!eligible) return 0;
  return cart.lines
    .filter((line) => eligible.has(line.menuId))
    .reduce((sum, line) => sum + Math.max(0, Math.floor(line.qty)), 0);
}

/** The first refusal of adding the coupon to the cart, or null when it may be added. */
export function stampCouponRefusal(cart: CartState, coupon: StampCoupon, policy: StampPolicy): string | null {
  const groupNotice = cart.discountGroup ? stampCombinationNotice(cart.discountGroup) : null;
  if (groupNotice) return groupNotice;
  if (policy.loading) return '최신 스탬프 정책을 확인하고 있습니다. 잠시 후 다시 시도해 주세요.';
  if (!policy.eligibleMenuIds) return '스탬프 적립 대상 정책을 확인하지 못했습니다. 네트워크 연결 후 다시 시도해 주세요.';
  if (cart.stampCoupons.some((applied) => applied.userCouponId === coupon.userCouponId)) return '이미 이번 주문에 적용된 쿠폰입니다.';
  const owner = coupon.ownerUserId.trim();
  if (!owner) return '쿠폰 소유자 정보를 확인하지 못했습니다. 쿠폰을 다시 조회해 주세요.';
  if (cart.stampCoupons.some((applied) => applied.ownerUserId.trim() && applied.ownerUserId.trim() !== owner))
    return '서로 다른 회원의 스탬프 쿠폰은 한 주문에 함께 사용할 수 없습니다.';
  if (cart.customer && cart.customer.userId !== owner)
    return '선택된 적립 회원과 쿠폰 회원이 다릅니다. 회원 선택을 해제한 뒤 다시 적용해 주세요.';
  const quantity = eligibleQuantity(cart, policy.eligibleMenuIds);
  if (cart.stampCoupons.length >= quantity) {
    return quantity === 0
      ? '장바구니에 스탬프 적립 대상 메뉴가 없습니다.'
      : `적립 대상 메뉴 ${quantity}개에는 스탬프 쿠폰을 ${quantity}장까지 적용할 수 있습니다.`;
  }
  return null;
}

/** The applied coupons kept when the eligible quantity fell below their number (the first ones stay); null when none go. */
export function cutStampCoupons(cart: CartState, eligible: ReadonlySet<string> | null): StampCoupon[] | null {
  if (!eligible) return null;
  const quantity = eligibleQuantity(cart, eligible);
  return cart.stampCoupons.length > quantity ? cart.stampCoupons.slice(0, quantity) : null;
}

/** Reads `eligible_menu_ids` of the policy answer (texts only); null for anything but an object. */
export function policyMenuIds(answer: unknown): ReadonlySet<string> | null {
  if (!isPlainObject(answer)) return null;
  const ids = Array.isArray(answer.eligible_menu_ids) ? answer.eligible_menu_ids : [];
  return new Set(ids.filter((id): id is string => typeof id === 'string'));
}

export interface DialogStampCoupon {
  userCouponId: string;
  ownerUserId: string;
  couponName: string;
  couponDescription: string;
  discountType: string;
  discountValue: number;
  expiresAt: string | null;
}

export function dialogCoupon(row: unknown, ownerUserId: string): DialogStampCoupon | null {
  if (!isPlainObject(row) || typeof row.user_coupon_id !== 'string') return null;
  return {
    userCouponId: row.user_coupon_id,
    ownerUserId,
    couponName: typeof row.coupon_name === 'string' && row.coupon_name ? row.coupon_name : '스탬프 보상 쿠폰',
    couponDescription: typeof row.coupon_description === 'string' ? row.coupon_description : '',
    discountType: typeof row.discount_type === 'string' && row.discount_type ? row.discount_type : 'fixed',
    discountValue: isFiniteNumber(row.discount_value) ? row.discount_value : Number(row.discount_value) || 0,
    expiresAt: typeof row.expires_at === 'string' ? row.expires_at : null,
  };
}

/** Sorted by expiry, soonest first, coupons without expiry last. */
export const byExpiry = (coupons: DialogStampCoupon[]) =>
  [...coupons].sort((a, b) => {
    if (!a.expiresAt || !b.expiresAt) return a.expiresAt ? -1 : b.expiresAt ? 1 : 0;
    return Date.parse(a.expiresAt) - Date.parse(b.expiresAt);
  });

const DAY_MS = 86_400_000;
const KOREA_OFFSET_MS = 9 * 3_600_000;
const koreaDay = (time: number) => Math.floor((time + KOREA_OFFSET_MS) / DAY_MS);

/**
 * "~<month>/<day> (<D-n or 오늘까지>)" in Korea time, n counted in calendar
 * days (a coupon that ends later today reads 오늘까지), and whether 7 days or
 * less are left.
 */
export function expiryLabel(expiresAt: string, now: number): { text: string; urgent: boolean } | null {
  const time = Date.parse(expiresAt);
  if (!Number.isFinite(time)) return null;
  const korea = new Date(time + KOREA_OFFSET_MS);
  const days = koreaDay(time) - koreaDay(now);
  return {
    text: `~${korea.getUTCMonth() + 1}/${korea.getUTCDate()} (${days <= 0 ? '오늘까지' : `D-${days}`})`,
    urgent: days <= 7,
  };
}

export function couponValueLabel(coupon: Pick<DialogStampCoupon, 'discountType' | 'discountValue'>): string {
  if (coupon.discountType === 'fixed') return `-${formatWon(coupon.discountValue)}`;
  if (coupon.discountType === 'percent') return `-${coupon.discountValue}%`;
  if (coupon.discountType === 'free_item') return '무료 음료';
  return '적용';
}

/** Digits shown 3-4-4 with hyphens; up to four digits (a last-four query) as they are. */
export function phoneDisplay(digits: string): string {
  if (digits.length <= 4) return digits;
  if (digits.length <= 7) return `${digits.slice(0, 3)}-${digits.slice(3)}`;
  return `${digits.slice(0, 3)}-${digits.slice(3, 7)}-${digits.slice(7)}`;
}

/** A valid phone query: all digits of a number (10 or 11) or its last four. */
/** A stamp coupon code (letters and digits, hyphens taken out) of 8, 12 or 32 characters. */
export const isStampCouponCode = (code: string) => [8, 12, 32].includes(code.length);
