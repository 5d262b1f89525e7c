import { beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_CART, type CartState, type StampCoupon } from '../ordering/cart';
import { installFakeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { createFakeDb, type FakeDb } from '../testkit/fakeDb';
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from '../testkit/pairing';
import { press, render, settle, textOf, typeInto } from '../testkit/render';
import { DiscountGroupDialog, WalletDialog, type MemberProofs } from './GroupDialogs';
import { StampCouponDialog } from './StampCouponDialog';

const lines = [{ menu_id: 'americano', menu_name: '아메리카노', quantity: 1, total_price: 2800 }];
const ok = (data: unknown) => ({ data, error: null });
let fake: FakeDb;
let bridge: FakeBridge;

const proofs: MemberProofs = {
  storeId: TEST_STORE_ID,
  deviceOrderToken: TEST_DEVICE_TOKEN,
  operatorToken: 'operator-token',
  deviceId: 'device-1',
  staffId: 'staff-1',
  runWithOperatorReauth: (action) => action('operator-token'),
};

beforeEach(() => {
  fake = createFakeDb();
  bridge = installFakeBridge();
});

const input = (container: HTMLElement, label: string) => container.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const button = (container: HTMLElement, text: string) =>
  [...container.querySelectorAll('button')].find((element) => element.textContent?.trim() === text)!;

describe('wallet dialog', () => {
  const group = { id: 'w1', name: '오피스', icon_emoji: '💼', icon_image_url: null, description: null, discount_value: 5000 };

  it('refuses a member added twice before any wallet call, lists deductions in order, and clears them with the last member', async () => {
    const members: Record<string, { user_id: string; name: string }> = {
      '01022223333': { user_id: 'u1', name: '오민준' },
      '01044445555': { user_id: 'u2', name: '윤서아' },
    };
    fake.onRpc('pos_lookup_member', (args) => ok(members[args.p_phone as string] ?? { user_id: null }));
    fake.onRpc('pos_get_or_grant_wallet', ok({ ok: true }));
    fake.onRpc('pos_preview_wallet_redemption', (args) => {
      const ids = args.p_user_ids as string[];
      const contributions = ids.map((id, index) => ({ user_id: id, wallet_remaining_before: 5000, amount: index === 0 ? 2800 : 0 }));
      return ok({ ok: true, total_wallet_available: 5000 * ids.length, total_apply: 2800, remainder_to_pay: 0, contributions, authorization_token: 'auth' });
    });
    const onApply = vi.fn();
    const { container } = await render(
      <WalletDialog client={fake.client} group={group} lines={lines} subtotal={2800} proofs={proofs} onApply={onApply} onClose={() => {}} />,
    );
    for (const phone of ['01022223333', '01044445555', '010-2222-3333']) {
      await typeInto(input(container, '휴대폰 번호'), phone);
      await press(container, '+ 회원 추가');
      await settle();
    }
    expect(textOf(container)).toContain('이미 추가된 회원입니다.');
    expect(fake.rpcCalls.filter((call) => call.name === 'pos_get_or_grant_wallet')).toHaveLength(2);
    expect(textOf(container)).toContain('1. 오민준01022223333잔액 5,000원 → 차감 2,800원');
    expect(textOf(container)).toContain('2. 윤서아01044445555잔액 5,000원 → 차감 0원');
    expect(fake.rpcCalls.filter((call) => call.name === 'pos_preview_wallet_redemption').at(-1)!.args).toMatchObject({ p_user_ids: ['u1', 'u2'], p_operator_token: 'operator-token', p_items: lines });

    await press(container, '적용 →');
    expect(onApply.mock.calls[0]![0]).toMatchObject({
      total_apply: 2800,
      authorization_token: 'auth',
      contributions: [{ user_id: 'u1', user_name: '오민준', user_phone: '01022223333', amount: 2800 }, { user_id: 'u2', amount: 0 }],
    });

    for (const _ of [1, 2]) {
      await press(container, '제거');
      await settle();
    }
    expect(textOf(container)).toContain('좌측에서 회원을 추가하세요');
    expect(button(container, '적용 →').disabled).toBe(true);
  });

  it('names a missing operator proof and a member not on the list', async () => {
    fake.onRpc('pos_lookup_member', { data: null, error: { code: '42501', message: 'POS_OPERATOR_PROOF_REQUIRED' } });
    const { container } = await render(
      <WalletDialog client={fake.client} group={group} lines={lines} subtotal={2800} proofs={proofs} onApply={() => {}} onClose={() => {}} />,
    );
    await typeInto(input(container, '휴대폰 번호'), '01022223333');
    await press(container, '+ 회원 추가');
    await settle();
    expect(textOf(container)).toContain('회원 기능은 직원 PIN 입력 후 사용할 수 있습니다.');
    fake.onRpc('pos_lookup_member', ok({ user_id: 'u9', name: null }));
    fake.onRpc('pos_get_or_grant_wallet', ok({ ok: false, error: 'NOT_A_MEMBER' }));
    await press(container, '+ 회원 추가');
    await settle();
    expect(textOf(container)).toContain('이 회원은 명단에 등록되어 있지 않습니다.');
  });
});

describe('B2B group dialog', () => {
  const renderGroup = (authMethod: string, onApply = vi.fn()) =>
    render(
      <DiscountGroupDialog
        client={fake.client}
        group={{ id: 'g1', name: '한빛상사', auth_method: authMethod }}
        storeId={TEST_STORE_ID}
        deviceOrderToken={TEST_DEVICE_TOKEN}
        deviceId="device-1"
        lines={lines}
        subtotal={2800}
        onApply={onApply}
        onClose={() => {}}
      />,
    );

  it('checks a typed barcode upper-cased and hands back the group with its token', async () => {
    fake.onRpc('terminal_preview_discount_group', ok({ ok: true, discount_amount: 1000, group_name: '한빛', authorization_token: 't', daily_limit: 3000, used_today: 1000 }));
    const onApply = vi.fn();
    const { container } = await renderGroup('barcode', onApply);
    await typeInto(input(container, '그룹 할인 코드'), 'solm0001');
    await press(container, '확인');
    await settle();
    expect(fake.rpcCalls[0]!.args).toMatchObject({ p_code: 'SOLM0001', p_group_id: 'g1', p_device_type: 'pos' });
    expect(textOf(container)).toContain('오늘 잔여 한도: 1,000원 / 3,000원');
    await press(container, '적용 →');
    expect(onApply).toHaveBeenCalledWith(expect.objectContaining({ groupId: 'g1', code: 'SOLM0001', discount: 1000, label: '한빛', authorizationToken: 't' }));
  });

  it('a number group reads only digits from the pad; a late pad answer after reopening is dropped', async () => {
    bridge.answer('request_identifier_input', { success: true, identifier: 'ABC', message: '', raw_response: null });
    const first = await renderGroup('number');
    await press(first.container, '📟 단말기로 사번 입력');
    await settle();
    expect(textOf(first.container)).toContain('입력된 값을 읽지 못했습니다.');

    const held = bridge.hold('request_identifier_input');
    await press(first.container, '📟 단말기로 사번 입력');
    await held.called;
    await first.unmount();
    const second = await renderGroup('number');
    held.resolve({ success: true, identifier: '20240001', message: '', raw_response: null });
    await settle();
    expect(input(second.container, '그룹 할인 코드').value).toBe('');
    expect(fake.rpcCalls).toEqual([]);
  });
});

describe('stamp coupon dialog', () => {
  const coupon = (id: string): StampCoupon => ({ userCouponId: id, ownerUserId: 'member-a', couponName: 'c', discountType: 'fixed', discountValue: 1000 });
  const cartWith = (extra: Partial<CartState>): CartState => ({
    ...EMPTY_CART,
    lines: [{ cartId: 'l1', menuId: 'americano', name: '아메리카노', basePrice: 2800, options: {}, optionPrice: 0, qty: 1, isPackaging: false }],
    ...extra,
  });
  const stampDialog = (cart: CartState, apply = vi.fn()) => (
    <StampCouponDialog
      client={fake.client}
      cart={cart}
      policy={{ loading: false, eligibleMenuIds: new Set(['americano']) }}
      discount={0}
      proofs={proofs}
      apply={apply}
      remove={() => {}}
      removeAll={() => {}}
      onClose={() => {}}
      now={() => Date.parse('2026-03-10T03:00:00Z')}
    />
  );
  const renderStamp = (cart: CartState, apply = vi.fn()) => render(stampDialog(cart, apply));

  it('refuses a code of member A while member B is linked, and applies it for member A', async () => {
    fake.onRpc('validate_stamp_reward_coupon', ok({ success: true, is_stamp_reward: true, user_coupon_id: 'c1', user_id: 'member-a', coupon_name: '무료', discount_type: 'free_item', discount_value: 0 }));
    const apply = vi.fn();
    const { container, rerender } = await renderStamp(cartWith({ customer: { userId: 'member-b', name: 'B' } }), apply);
    await typeInto(input(container, '스탬프 쿠폰 코드'), 'st-free-000001');
    expect(input(container, '스탬프 쿠폰 코드').value).toBe('STFREE000001');
    await press(container, '코드로 적용');
    await settle();
    expect(textOf(container)).toContain('선택된 적립 회원과 쿠폰 회원이 다릅니다. 회원 선택을 해제한 뒤 다시 적용해 주세요.');
    expect(apply).not.toHaveBeenCalled();

    await rerender(stampDialog(cartWith({ customer: { userId: 'member-a', name: 'A' } }), apply));
    await press(container, '코드로 적용');
    await settle();
    expect(apply).toHaveBeenCalledWith({ userCouponId: 'c1', ownerUserId: 'member-a', couponName: '무료', discountType: 'free_item', discountValue: 0 });
    expect(input(container, '스탬프 쿠폰 코드').value).toBe('');
  });

  it('shows the candidates of a last-four search with their masked phones and looks the chosen one up by id', async () => {
    fake.onRpc('pos_secure_list_stamp_reward_coupons', (args) => ok(args.p_user_id
      ? { found: true, user_id: args.p_user_id, name: '한지우', phone: '01055551111', stamp_count: 7, stamp_target: 10, coupons: [] }
      : { found: false, error: 'MULTIPLE_MEMBERS', members: [
          { user_id: 'member-a', name: '정하늘', phone: '010-****-1111' },
          { user_id: 'member-b', name: '한지우', phone: '010-****-1111' }] }));
    const { container } = await renderStamp(cartWith({}));
    for (const key of '1111') await press(container, key);
    await press(container, '조회');
    await settle();
    expect(textOf(container)).toContain('한지우 · 010-****-1111');
    await press(container, '한지우 · 010-****-1111');
    await settle();
    expect(fake.rpcCalls.at(-1)!.args).toMatchObject({ p_phone: '1111', p_user_id: 'member-b' });
    expect(textOf(container)).toContain('현재 스탬프 적립 현황 7/10개');
  });

  it('lists a member by phone with coupons by expiry; today\'s expiry reads 오늘까지 and is urgent', async () => {
    fake.onRpc('pos_secure_list_stamp_reward_coupons', ok({
      found: true, user_id: 'member-a', name: '정하늘', phone: '01000001111', stamp_count: 4, stamp_target: 10,
      coupons: [
        { user_coupon_id: 'c2', coupon_name: '나중', discount_type: 'percent', discount_value: 10, expires_at: '2026-04-01T00:00:00Z' },
        { user_coupon_id: 'c1', coupon_name: '오늘', discount_type: 'fixed', discount_value: 1500, expires_at: '2026-03-10T10:00:00Z' },
      ],
    }));
    const { container } = await renderStamp(cartWith({ stampCoupons: [coupon('c2')] }));
    for (const key of '1111') await press(container, key);
    await press(container, '조회');
    await settle();
    expect(fake.rpcCalls[0]!.args).toMatchObject({ p_phone: '1111', p_operator_token: 'operator-token' });
    const rows = [...container.querySelectorAll('.stamp-coupon')].map((row) => row.textContent);
    expect(rows).toEqual(['오늘~3/10 (오늘까지)-1,500원', '✓나중~4/1 (D-22)-10%']);
    expect(container.querySelector('.stamp-expiry.urgent')?.textContent).toBe('~3/10 (오늘까지)');
    expect(textOf(container)).toContain('현재 스탬프 적립 현황 4/10개');
  });

  it('looks a seven-digit entry beginning 010 up by its last four, as the member panel does', async () => {
    fake.onRpc('pos_secure_list_stamp_reward_coupons', ok({ found: false }));
    const { container } = await renderStamp(cartWith({}));
    for (const key of '0101111') await press(container, key);
    await press(container, '조회');
    await settle();
    expect(fake.rpcCalls.map((call) => call.args.p_phone)).toEqual(['1111']);
    expect(textOf(container)).toContain('뒤 4자리와 일치하는 회원이 없습니다.');
  });
});
