import { describe, expect, it } from 'vitest';
import { EMPTY_CART, type CartLine, type CartState, type StampCoupon } from '../ordering/cart';
import { computeTotals, discountLines } from '../ordering/pricing';
import {
  appliedCoupon,
  byExpiry,
  cleanCouponCode,
  cleanGifticonNumber,
  cleanGroupCode,
  couponLabel,
  couponMessage,
  couponValueLabel,
  cutStampCoupons,
  dialogCoupon,
  expiryLabel,
  gifticonCardLines,
  gifticonStatus,
  groupMessage,
  isGifticonNumber,
  isStampCouponCode,
  phoneDisplay,
  stampCombinationNotice,
  stampCouponRefusal,
  walletMessage,
  type StampPolicy,
} from './rules';

const line = (cartId: string, menuId: string, basePrice: number, qty = 1): CartLine => ({
  cartId,
  menuId,
  name: menuId,
  basePrice,
  options: {},
  optionPrice: 0,
  qty,
  isPackaging: false,
});
const cart = (extra: Partial<CartState> = {}): CartState => ({ ...EMPTY_CART, ...extra });
const stamp = (id: string, owner = 'member-a', extra: Partial<StampCoupon> = {}): StampCoupon => ({
  userCouponId: id,
  ownerUserId: owner,
  couponName: '무료 음료 쿠폰',
  discountType: 'free_item',
  discountValue: 0,
  ...extra,
});
const POLICY: StampPolicy = { loading: false, eligibleMenuIds: new Set(['americano']) };

describe('codes as typed or scanned', () => {
  it.each([
    ['ab-12 cd', 'AB12CD'],
    ["x'); drop--", 'XDROP'],
    ['가나ab', 'AB'],
  ])('coupon code %s becomes %s', (typed, clean) => expect(cleanCouponCode(typed)).toBe(clean));

  it.each([
    ['8512 3456 7890', true],
    ['7512-3456-7890', true],
    ['701234567890', false],
    ['8000000000000017', true],
    ['997000000024', true],
    ['423123456789', true],
    ['424123456789012345', true],
    ['1301234567890123', true],
    ['85123456789', false],
    ['85123456789A', false],
  ])('gifticon number %s passes the format check: %s', (typed, ok) => expect(isGifticonNumber(cleanGifticonNumber(typed))).toBe(ok));

  it.each([
    ['8, 12 or 32 characters', 'ABCD1234', true],
    ['12', 'STFREE000001', true],
    ['32', 'A'.repeat(32), true],
    ['10', 'ABCDE12345', false],
  ])('stamp coupon code of %s', (_name, code, ok) => expect(isStampCouponCode(code)).toBe(ok));

  it('B2B input: barcode groups upper-case and keep letters, number groups keep digits', () => {
    expect(cleanGroupCode('solm-01', 'barcode')).toBe('SOLM-01');
    expect(cleanGroupCode('ab12 3', 'number')).toBe('123');
    expect(cleanGroupCode('abc', null)).toBe('');
  });
});

describe('service answers as texts', () => {
  it.each([
    [couponMessage, 'CODE_REDEEMED', '이미 사용된 코드입니다.'],
    [couponMessage, 'OFFER_EXPIRED', '만료된 쿠폰입니다.'],
    [couponMessage, 'USER_COUPON_AMBIGUOUS', '일치하는 쿠폰이 여러 개입니다. 전체 코드로 다시 시도해 주세요.'],
    [couponMessage, 'SOMETHING_NEW', 'SOMETHING_NEW'],
    [couponMessage, null, '바코드 검증에 실패했습니다.'],
    [walletMessage, 'NOT_A_MEMBER', '이 회원은 명단에 등록되어 있지 않습니다.'],
    [walletMessage, undefined, '처리 중 오류가 발생했습니다.'],
    [groupMessage, 'GROUP_NOT_STARTED', '아직 시작 전인 그룹 할인입니다.'],
    [groupMessage, 'DAILY_LIMIT_REACHED', '오늘 사용 가능한 한도를 모두 소진했습니다.'],
    [groupMessage, null, '검증에 실패했습니다.'],
  ] as const)('%#: %s', (message, code, text) => expect(message(code)).toBe(text));

  it.each([
    [{ offer_title: '오픈 기념' }, 'printed', '오픈 기념'],
    [{}, 'printed', '인쇄형 쿠폰 할인'],
    [{ coupon_name: '회원 쿠폰', batch_name: '묶음' }, 'user_coupon', '회원 쿠폰'],
    [{ batch_name: '묶음' }, 'user_coupon', '묶음'],
    [{}, 'user_coupon', '쿠폰 할인'],
    [{}, 'barcode', '바코드 할인'],
  ] as const)('coupon label %#', (preview, source, label) => expect(couponLabel(preview, source)).toBe(label));

  it('a coupon is handed over only for an ok answer with a discount and a source', () => {
    expect(appliedCoupon(' PRT1 ', { ok: true, discount_amount: 1000, offer_title: 'T' }, 'printed')).toEqual({
      code: 'PRT1',
      discount: 1000,
      label: 'T',
      source: 'printed',
    });
    expect(appliedCoupon('PRT1', { ok: true, discount_amount: 0 }, 'printed')).toBeNull();
    expect(appliedCoupon('PRT1', { ok: false, discount_amount: 1000 }, 'printed')).toBeNull();
    expect(appliedCoupon('PRT1', { ok: true, discount_amount: 1000 }, null)).toBeNull();
  });

  it.each([
    [{ ResultCode: '0000', UseYN: 'N' }, '사용 가능', true],
    [{ ResultCode: '0000', UseYN: 'Y' }, '이미 사용됨', false],
    [{ ResultCode: '8003' }, '유효기간 만료', false],
    [{ ResultCode: '8099' }, '쿠폰 타입 불일치', false],
    [{ ResultCode: '7777' }, '오류 (7777)', false],
    [{ ResultCode: '' }, '오류 (?)', false],
  ])('gifticon status %#', (vendor, label, usable) => expect(gifticonStatus(vendor)).toEqual({ label, usable }));

  it('gifticon card: kind, mapping, name, amount and end day', () => {
    const vendor = { ResultCode: '0000', ProductCode: 'AMERICANO-R', CouponName: '아메리카노', SelPrice: '3000', BalPrice: '', EndDay: '20261231' };
    expect(gifticonCardLines({ couponType: '01', vendor }, 'americano')).toEqual(['교환권 · 메뉴 매핑 OK', '아메리카노', '사용가 3,000원', '~ 20261231 까지']);
    expect(gifticonCardLines({ couponType: '01', vendor }, null)[0]).toBe('교환권 · 메뉴 미매핑');
    expect(gifticonCardLines({ couponType: '02', vendor: { ResultCode: '0000', BalPrice: 12500 } }, null)).toEqual([
      '금액권',
      '쿠폰명 미상',
      '잔액 12,500원',
    ]);
  });
});

describe('stamp reward coupons joining a cart', () => {
  const twoAmericanos = [line('l1', 'americano', 3000, 2), line('l2', 'cookie', 2500)];
  const hanbit = { groupId: 'g1', code: '1', discount: 100, label: '한빛상사' };
  it.each<[string, Partial<CartState>, StampPolicy, StampCoupon, string | null]>([
    ['an ordinary B2B group', { lines: twoAmericanos, discountGroup: hanbit }, POLICY, stamp('c1'), '한빛상사은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.'],
    ['the allowed group by name', { lines: twoAmericanos, discountGroup: { ...hanbit, label: ' 솔뫼 IT 파트너스' } }, POLICY, stamp('c1'), null],
    ['a policy still loading', { lines: twoAmericanos }, { loading: true, eligibleMenuIds: null }, stamp('c1'), '최신 스탬프 정책을 확인하고 있습니다. 잠시 후 다시 시도해 주세요.'],
    ['no policy', { lines: twoAmericanos }, { loading: false, eligibleMenuIds: null }, stamp('c1'), '스탬프 적립 대상 정책을 확인하지 못했습니다. 네트워크 연결 후 다시 시도해 주세요.'],
    ['the same coupon again', { lines: twoAmericanos, stampCoupons: [stamp('c1')] }, POLICY, stamp('c1'), '이미 이번 주문에 적용된 쿠폰입니다.'],
    ['no owner', { lines: twoAmericanos }, POLICY, stamp('c1', '  '), '쿠폰 소유자 정보를 확인하지 못했습니다. 쿠폰을 다시 조회해 주세요.'],
    ['another member\'s coupon', { lines: twoAmericanos, stampCoupons: [stamp('c1')] }, POLICY, stamp('c2', 'member-b'), '서로 다른 회원의 스탬프 쿠폰은 한 주문에 함께 사용할 수 없습니다.'],
    ['another linked member', { lines: twoAmericanos, customer: { userId: 'member-b', name: 'B' } }, POLICY, stamp('c1'), '선택된 적립 회원과 쿠폰 회원이 다릅니다. 회원 선택을 해제한 뒤 다시 적용해 주세요.'],
    ['no eligible menu', { lines: [line('l2', 'cookie', 2500)] }, POLICY, stamp('c1'), '장바구니에 스탬프 적립 대상 메뉴가 없습니다.'],
    ['a third coupon on two eligible units', { lines: twoAmericanos, stampCoupons: [stamp('c1'), stamp('c2')] }, POLICY, stamp('c3'), '적립 대상 메뉴 2개에는 스탬프 쿠폰을 2장까지 적용할 수 있습니다.'],
    ['a second coupon of the linked member', { lines: twoAmericanos, stampCoupons: [stamp('c1')], customer: { userId: 'member-a', name: 'A' } }, POLICY, stamp('c2'), null],
  ])('%s', (_name, state, policy, coupon, refusal) => expect(stampCouponRefusal(cart(state), coupon, policy)).toBe(refusal));

  it('removing the eligible drink cuts the applied coupons; fewer units keep the first ones', () => {
    const applied = [stamp('c1'), stamp('c2')];
    expect(cutStampCoupons(cart({ lines: [line('l2', 'cookie', 2500)], stampCoupons: applied }), POLICY.eligibleMenuIds)).toEqual([]);
    expect(cutStampCoupons(cart({ lines: [line('l1', 'americano', 3000)], stampCoupons: applied }), POLICY.eligibleMenuIds)).toEqual([stamp('c1')]);
    expect(cutStampCoupons(cart({ lines: [line('l1', 'americano', 3000, 2)], stampCoupons: applied }), POLICY.eligibleMenuIds)).toBeNull();
    expect(cutStampCoupons(cart({ lines: [], stampCoupons: applied }), null)).toBeNull();
  });

  it.each([
    [{ id: '8df9d76e-8cb7-4982-8536-fcae0bd3b8b5', name: '아무 거래처' }, null],
    [{ groupId: '8df9d76e-8cb7-4982-8536-fcae0bd3b8b5', label: '아무 거래처' }, null],
    [{ id: 'x', name: '  솔뫼 it 파트너스' }, null],
    [{ id: 'x', name: '솔뫼IT' }, null],
    [{ id: 'x', name: '솔 뫼' }, '솔 뫼은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.'],
    [{ id: 'x', name: '' }, '해당 B2B 거래처은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.'],
    [null, null],
  ])('combination notice %#', (group, notice) => expect(stampCombinationNotice(group)).toBe(notice));

  it('the discount lines keep their order with every discount applied', () => {
    const state = cart({
      lines: [line('l1', 'americano', 3000, 2), line('l2', 'cookie', 2500)],
      serviceIds: new Set(['l2']),
      coupon: { code: 'PRT1000OFF', discount: 1000, label: '오픈 기념', source: 'printed' },
      wallet: { group_id: 'w', group_name: '오피스', contributions: [], total_apply: 500, remainder_to_pay: 0, authorization_token: 't' },
      discountGroup: { groupId: 'g', code: '1', discount: 300, label: '솔뫼IT' },
      stampCoupons: [stamp('c1')],
      gifticon: { couponNum: '8', compCode: 'M', couponType: '02', balPrice: 700, couponName: '금액권' },
    });
    const totals = computeTotals(state, {}, POLICY.eligibleMenuIds);
    expect(discountLines(state, totals).map((entry) => [entry.label, entry.amount])).toEqual([
      ['서비스', 2500],
      ['오피스', 500],
      ['솔뫼IT', 300],
      ['스탬프 쿠폰', 3000],
      ['오픈 기념', 1000],
      ['기프티콘', 700],
    ]);
    expect(totals.grandTotal).toBe(8500 - 2500 - 500 - 300 - 3000 - 1000 - 700);
  });
});

describe('the stamp coupon dialog', () => {
  const now = Date.parse('2026-03-10T03:00:00Z');
  it.each([
    ['2026-03-10T14:00:00Z', '~3/10 (오늘까지)', true],
    ['2026-03-10T15:30:00Z', '~3/11 (D-1)', true],
    ['2026-03-10T02:00:00Z', '~3/10 (오늘까지)', true],
    ['2026-03-17T03:00:00Z', '~3/17 (D-7)', true],
    ['2026-03-20T03:00:00Z', '~3/20 (D-10)', false],
  ])('expiry %s reads %s', (expiresAt, text, urgent) => expect(expiryLabel(expiresAt, now)).toEqual({ text, urgent }));

  it.each([
    ['1111', '1111'],
    ['01012', '010-12'],
    ['01012345678', '010-1234-5678'],
  ])('phone %s reads %s', (digits, shown) => expect(phoneDisplay(digits)).toBe(shown));

  it.each([
    ['fixed', 1500, '-1,500원'],
    ['percent', 10, '-10%'],
    ['free_item', 0, '무료 음료'],
    ['other', 0, '적용'],
  ])('value of a %s coupon', (discountType, discountValue, text) => expect(couponValueLabel({ discountType, discountValue })).toBe(text));

  it('reads rows with their defaults and sorts them by expiry, none last', () => {
    const rows = [
      { user_coupon_id: 'a', expires_at: null },
      { user_coupon_id: 'b', expires_at: '2026-04-01T00:00:00Z', coupon_name: 'B', discount_type: 'percent', discount_value: '10' },
      { user_coupon_id: 'c', expires_at: '2026-03-12T00:00:00Z' },
      { coupon_name: 'no id' },
    ];
    const coupons = byExpiry(rows.map((row) => dialogCoupon(row, 'm')).filter((row) => row !== null));
    expect(coupons.map((coupon) => coupon.userCouponId)).toEqual(['c', 'b', 'a']);
    expect(coupons[2]).toMatchObject({ couponName: '스탬프 보상 쿠폰', discountType: 'fixed', discountValue: 0, ownerUserId: 'm' });
    expect(coupons[1]).toMatchObject({ discountType: 'percent', discountValue: 10 });
  });
});
