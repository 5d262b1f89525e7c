import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuth, type AuthValue } from '../auth/AuthProvider';
import { FORCE_OFFLINE_KEY } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID } from '../testkit/pairing';
import { press, render, settle, textOf, waitFor } from '../testkit/render';
import { PairedSession } from '../testkit/sessionProviders';
import type { StampCoupon } from './cart';
import type { CreatePosOrderArgs } from './checkout';
import { OrderScreen } from './OrderScreen';
import { OrderScreenSeamsProvider, type PaymentDialogProps, type SeamDialog } from './orderSeams';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const OWNER = { id: 'staff-1', name: '김도윤', role: 'owner', avatar: null, is_active: true };
const ok = (data: unknown) => ({ data, error: null });

beforeEach(() => {
  storePairing();
  db.reset()
    .onRpc('get_store_staff_list', ok([OWNER]))
    .onRpc('create_device_operator_session', ok({
      success: true,
      operator_token: 'operator-1',
      expires_at: new Date(Date.now() + 3_600_000).toISOString(),
      staff: { ...OWNER, store_id: TEST_STORE_ID },
    }))
    .onRpc('get_store_menu_version', ok('1.1'))
    .onTable('option_groups', ok([]))
    .onTable('menu_categories', ok([{ id: 'coffee', name: '커피', is_drink: true }]))
    .onTable('stores', ok({ size_profile: 'franchise_ml', pos_category_order: [], kiosk_category_order: [] }))
    .onTable('store_menu_prices', ok([]))
    .onTable('store_option_choice_prices', ok([]))
    .onTable('store_menu_category_orders', ok([]))
    .onTable('store_option_choice_status', ok([]))
    .onTable('store_menu_takeout_prices', ok([]))
    .onTable('discount_groups', ok([]))
    .onTable('menus', ok([{ id: 'americano', category_id: 'coffee', name: '아메리카노', price: 3000, options: [], store_menu_status: [] }]));
});

async function mountScreen(seams: { openDialog?: (dialog: SeamDialog) => boolean } = {}) {
  const payments: PaymentDialogProps[] = [];
  const orders: CreatePosOrderArgs[] = [];
  function PaymentDialog(props: PaymentDialogProps) {
    payments.push(props);
    return <div data-payment-dialog>payment {props.grandTotal}</div>;
  }
  const auth: { current: AuthValue | null } = { current: null };
  function Grab() {
    auth.current = useAuth();
    return null;
  }
  const rendered = await render(
    <MemoryRouter>
      <PairedSession>
        <RealtimeBrokerProvider>
          <Grab />
          <OrderScreenSeamsProvider
            seams={{
              PaymentDialog,
              createPosOrder: async (args) => {
                orders.push(args);
                return { success: true, orderId: 'order-1', orderNumber: 'P-1' };
              },
              ...(seams.openDialog ? { openDialog: seams.openDialog } : {}),
            }}
          >
            <OrderScreen />
          </OrderScreenSeamsProvider>
        </RealtimeBrokerProvider>
      </PairedSession>
    </MemoryRouter>,
  );
  await settle();
  await act(() => auth.current!.login(OWNER.id, '1357'));
  await waitFor(() => rendered.container.querySelector('[data-menu-id="americano"]') !== null);
  const tapMenu = () => act(async () => (rendered.container.querySelector('[data-menu-id="americano"]') as HTMLButtonElement).click());
  return { ...rendered, payments, orders, tapMenu, text: () => textOf(rendered.container) };
}

const STAMP: StampCoupon = { userCouponId: 'sc-1', ownerUserId: 'u1', couponName: '무료 음료', discountType: 'fixed', discountValue: 1000 };

describe('order screen', () => {
  it('asks for a customer before payment, and hands over a retry that asks again', async () => {
    const screen = await mountScreen();
    await screen.tapMenu();
    await screen.tapMenu();
    expect(screen.text()).toContain('합계6,000원');
    await press(screen.container, '💳 결제하기');
    expect(screen.text()).toContain('회원 또는 선결제 고객을 연결하시겠습니까?');
    await press(screen.container, '아니오 (바로 결제)');
    const props = screen.payments.at(-1)!;
    expect(props).toMatchObject({ open: true, subtotal: 6000, grandTotal: 6000, discount: 0, isPackaging: false });
    expect(props.onReaskStampBeforeRetry).toBeTypeOf('function');

    let result: unknown;
    await act(async () => {
      result = await props.onCreateOrder({ items: [], subtotal: 6000, discount: 0, total: 6000, paymentMethod: 'cash', clientOrderId: 'c-1' });
    });
    expect(result).toEqual({ success: true, orderId: 'order-1', orderNumber: 'P-1' });
    expect(screen.orders[0]).toMatchObject({ pickupType: 'store', clientOrderId: 'c-1', stampCouponIds: [], skipKitchenPrint: false });

    await act(async () => props.onComplete({ orderNum: 'P-1', method: 'cash', amount: 6000, items: [] }));
    expect(screen.text()).toContain('주문할 상품을 선택하세요');
    expect(screen.container.querySelector('[data-payment-dialog]')).toBeNull();
    await screen.unmount();
  });

  it('keeps an applied coupon when the lines change, priced on the new lines', async () => {
    const screen = await mountScreen({
      openDialog: (dialog) => {
        if (dialog.kind !== 'coupon') return false;
        dialog.onResult({ code: 'PRT1000OFF', discount: 1000, label: '오픈 기념', source: 'printed' });
        return true;
      },
    });
    await screen.tapMenu();
    await press(screen.container, '쿠폰');
    expect(screen.text()).toContain('쿠폰 -1,000원');
    await screen.tapMenu();
    await settle();
    expect(screen.text()).toContain('쿠폰 -1,000원');
    expect(screen.text()).not.toContain('적용을 해제했습니다');
    await press(screen.container, '💳 결제하기');
    await press(screen.container, '아니오 (바로 결제)');
    expect(screen.payments.at(-1)).toMatchObject({ subtotal: 6000, grandTotal: 5000, discountLines: [{ label: '오픈 기념', amount: 1000 }] });
    await screen.unmount();
  });

  it('tells the cashier when a group discount from the payment dialog cannot be read', async () => {
    const screen = await mountScreen({ openDialog: (dialog) => dialog.kind !== 'discountGroup' && false });
    await screen.tapMenu();
    await press(screen.container, '💳 결제하기');
    await press(screen.container, '아니오 (바로 결제)');
    await act(async () => screen.payments.at(-1)!.onOpenDiscountGroup({ id: 'g1' }));
    expect(screen.text()).toContain('그룹 할인 정보를 읽지 못했습니다.');
    expect(screen.text()).not.toContain('이 기능은 아직 이 POS에서 사용할 수 없습니다.');
    await screen.unmount();
  });

  it('opens the payment dialog at once with stamp coupons applied, without a retry that asks again', async () => {
    // The open stamp dialog is handed the live cart again after every change: it applies the coupon once.
    let applied = false;
    const screen = await mountScreen({
      openDialog: (dialog) => {
        if (dialog.kind !== 'stampCoupons') return false;
        if (!applied) dialog.apply(STAMP);
        applied = true;
        return true;
      },
    });
    await screen.tapMenu();
    await press(screen.container, '스탬프');
    expect(screen.text()).toContain('스탬프 1장 -1,000원');
    await press(screen.container, '💳 결제하기');
    expect(screen.text()).not.toContain('회원 또는 선결제 고객을 연결하시겠습니까?');
    const props = screen.payments.at(-1)!;
    expect(props).toMatchObject({ grandTotal: 2000, discountLines: [{ label: '스탬프 쿠폰', amount: 1000 }] });
    expect(props.onReaskStampBeforeRetry).toBeUndefined();
    await screen.unmount();
  });

  it('disables the database flows offline with their title', async () => {
    localStorage.setItem(FORCE_OFFLINE_KEY, '1');
    const screen = await mountScreen();
    const buttons = [...screen.container.querySelectorAll<HTMLButtonElement>('.order-actions button')];
    const offline = buttons.filter((button) => button.title === 'Supabase 연결 복구 후 이용 가능합니다').map((button) => button.textContent);
    expect(offline).toEqual(['쿠폰', '기프티콘', '스탬프', '회원/선결제']);
    expect(buttons.filter((button) => ['쿠폰', '기프티콘', '스탬프', '회원/선결제'].includes(button.textContent ?? '')).every((b) => b.disabled)).toBe(true);
    await screen.tapMenu();
    await press(screen.container, '💳 결제하기');
    expect(screen.payments).toHaveLength(1);
    await screen.unmount();
  });
});
