import { beforeEach, describe, expect, it } from 'vitest';
import { createFakeDb, type FakeDb } from '../testkit/fakeDb';
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from '../testkit/pairing';
import { checkCoupon, checkGifticon } from './checks';
import { getPosDeviceId } from '../db/deviceId';

const lines = [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 2, total_price: 5600 }];
const ok = (data: unknown) => ({ data, error: null });
let fake: FakeDb;

beforeEach(() => {
  fake = createFakeDb();
});

describe('coupon check', () => {
  const check = (code = 'AB12CD') => checkCoupon(fake.client, TEST_STORE_ID, code, lines, 5600);
  const called = () => fake.rpcCalls.map((call) => call.name);

  it('tries a code unknown as printed and barcode as a member coupon, and shows its refusal', async () => {
    fake.onRpc('preview_printed_coupon', ok({ ok: false, error: 'CODE_NOT_FOUND' }));
    fake.onRpc('preview_barcode_coupon', ok({ ok: false, error: 'BARCODE_NOT_FOUND' }));
    fake.onRpc('preview_user_coupon', ok({ ok: false, error: 'USER_COUPON_REDEEMED' }));
    expect(await check()).toMatchObject({ source: 'user_coupon', error: '이미 사용된 쿠폰입니다.' });
    expect(called()).toEqual(['preview_printed_coupon', 'preview_barcode_coupon', 'preview_user_coupon']);
    expect(fake.rpcCalls[0]!.args).toEqual({ p_code: 'AB12CD', p_store_id: TEST_STORE_ID, p_items: lines, p_subtotal: 5600 });
  });

  it('stops at the printed coupon that exists but has expired', async () => {
    fake.onRpc('preview_printed_coupon', ok({ ok: false, error: 'OFFER_EXPIRED' }));
    expect(await check()).toMatchObject({ source: 'printed', error: '만료된 쿠폰입니다.' });
    expect(called()).toEqual(['preview_printed_coupon']);
  });

  it('stops at a printed coupon answer that is not ok and names no code', async () => {
    fake.onRpc('preview_printed_coupon', ok({ ok: false }));
    expect(await check()).toMatchObject({ source: 'printed', error: '바코드 검증에 실패했습니다.' });
    expect(called()).toEqual(['preview_printed_coupon']);
  });

  it('passes over transport errors of the first two and answers with a barcode', async () => {
    fake.onRpc('preview_printed_coupon', { data: null, error: { message: 'network' } });
    fake.onRpc('preview_barcode_coupon', ok({ ok: true, discount_amount: 500, batch_name: '가을' }));
    expect(await check()).toMatchObject({ source: 'barcode', error: null, preview: { discount_amount: 500 } });
  });

  it('a barcode answer without a code goes on; a member coupon call error shows its message', async () => {
    fake.onRpc('preview_printed_coupon', ok({ ok: false, error: 'CODE_NOT_FOUND' }));
    fake.onRpc('preview_barcode_coupon', ok({ ok: false }));
    fake.onRpc('preview_user_coupon', { data: null, error: { message: 'permission denied' } });
    expect(await check()).toEqual({ preview: null, source: null, error: 'permission denied' });
  });

  it('needs a database and a store', async () => {
    expect(await checkCoupon(null, TEST_STORE_ID, 'X', lines, 0)).toMatchObject({ error: '매장 연결 상태를 확인해 주세요.' });
    expect(await checkCoupon(fake.client, null, 'X', lines, 0)).toMatchObject({ error: '매장 연결 상태를 확인해 주세요.' });
  });
});

describe('gifticon check', () => {
  const vendor = { ResultCode: '0000', ResultMsg: '정상', ProductCode: 'AMERICANO-R', CouponName: '아메리카노', SelPrice: 3000, UseYN: 'N' };
  const check = (typed: string, token: string | null = TEST_DEVICE_TOKEN) => checkGifticon(fake.client, TEST_STORE_ID, token, typed);

  it('checks the format before any call', async () => {
    expect(await check('7012 3456 7890')).toMatchObject({
      answer: null,
      error: '모바일쿠폰 번호는 지원되는 접두번호의 12자리, 16자리 또는 18자리 숫자로 입력해 주세요.',
    });
    expect(fake.functionCalls).toEqual([]);
  });

  it('looks up a number typed in groups, and reads the menu its product maps to', async () => {
    fake.onFunction('inumber-coupon', ok({ ok: true, compCode: 'MIRL', couponType: '01', vendor }));
    fake.setRows('inumber_products', [{ product_code: 'AMERICANO-R', menu_id: 'americano' }]);
    const result = await check('8512-3456 7890');
    expect(fake.functionCalls[0]!.body).toEqual({
      processType: 'L0',
      couponNum: '851234567890',
      channel: 'pos',
      storeId: TEST_STORE_ID,
      deviceOrderToken: TEST_DEVICE_TOKEN,
      deviceId: getPosDeviceId(),
    });
    expect(result).toMatchObject({ number: '851234567890', mappedMenuId: 'americano', error: null });
  });

  it('keeps a used voucher without a mapping read, and shows the vendor message without a result code', async () => {
    fake.onFunction('inumber-coupon', ok({ ok: false, couponType: '01', vendor: { ...vendor, UseYN: 'Y' } }));
    expect(await check('850000000033')).toMatchObject({ mappedMenuId: null, error: null, answer: { ok: false } });
    expect(fake.queries).toEqual([]);
    fake.onFunction('inumber-coupon', ok({ ok: false, vendor: { ResultMsg: '점검 중' } }));
    expect((await check('850000000033')).error).toBe('점검 중');
    fake.onFunction('inumber-coupon', ok({ ok: false }));
    expect((await check('850000000033')).error).toBe('쿠폰 인증 실패');
  });

  it.each([
    [{ error: 'INVALID_DEVICE_ORDER_TOKEN' }, 'POS 매장 연결 인증이 만료되었거나 해제되었습니다. 점주 또는 매니저 PIN으로 단말을 다시 인증해 주세요.'],
    [{ error: 'STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED' }, '이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.'],
    [{ error: 'VENDOR_DOWN' }, '기프티콘 인증 실패 (VENDOR_DOWN)'],
    [{ error: 'VENDOR_DOWN', message: '잠시 후 다시' }, '잠시 후 다시'],
    [null, 'Edge Function returned a non-2xx status code'],
  ])('a failed call with body %j reads %s', async (body, text) => {
    fake.onFunction('inumber-coupon', { data: body, error: { message: 'Edge Function returned a non-2xx status code' } });
    expect((await check('850000000033')).error).toBe(text);
  });

  it('needs the store pairing before any call', async () => {
    expect((await check('850000000033', null)).error).toBe(
      'POS 매장 연결 인증이 없습니다. 최신 버전으로 업데이트한 뒤 점주 또는 매니저 PIN으로 단말 인증을 완료해 주세요.',
    );
    expect(fake.functionCalls).toEqual([]);
  });
});
