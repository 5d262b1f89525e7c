import { act } from 'react';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { installFakeBridge, type FakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { render, settle, textOf, waitFor } from '../testkit/render';
import { CustomerDisplayScreen, optionTone } from './CustomerDisplayScreen';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const banner = (id: string, title: string, position: number) => ({
  id,
  channel: 'dual_pos',
  status: 'active',
  title,
  media_url: `https://cdn.example/${id}.jpg`,
  media_type: 'image',
  position,
});

let bridge: FakeBridge;

beforeEach(() => {
  storePairing();
  db.reset()
    .onRpc('get_store_staff_list', { data: [], error: null })
    .setRows('stores', [{ id: TEST_STORE_ID, name: TEST_STORE_NAME }])
    .onTable('display_banners', { data: [banner('b2', '신메뉴', 2), banner('b1', ' 계절 음료 ', 1)], error: null });
  bridge = installFakeBridge('customer-display');
});

async function mountDisplay() {
  const rendered = await render(
    <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
      <StoreConnectionProvider>
        <RealtimeBrokerProvider>
          <CustomerDisplayScreen />
        </RealtimeBrokerProvider>
      </StoreConnectionProvider>
    </ConnectivityProvider>,
  );
  await settle();
  return { ...rendered, text: () => textOf(rendered.container) };
}

const send = (payload: unknown) => act(async () => bridge.emit('customer-display-event', payload));

describe('the customer display', () => {
  it('rotates the store banners every 6 s while waiting', async () => {
    const clock = useFakeClock();
    const display = await mountDisplay();
    expect(display.text()).toContain('PROMOTION계절 음료프로모션, 신메뉴, 멤버십 혜택을 고객 디스플레이에서 순환 노출합니다.주문 대기 중1 / 2');
    expect(display.container.querySelectorAll('.cd-dot')).toHaveLength(2);
    await act(() => clock.advance(6_000));
    expect(display.text()).toContain('신메뉴');
    expect(display.text()).toContain('2 / 2');
    // The old banner fades out above the new one for 0.8 s.
    expect(display.container.querySelectorAll('.cd-banner-medium')).toHaveLength(2);
    await act(() => clock.advance(800));
    expect(display.container.querySelectorAll('.cd-banner-medium')).toHaveLength(1);
    await display.unmount();
  });

  it('shows the default screen when the banners cannot be read', async () => {
    db.onTable('display_banners', { data: null, error: { message: 'relation missing' } });
    const display = await mountDisplay();
    expect(display.text()).toContain('Mirelund Coffee배너 동기화에 문제가 있어 기본 화면을 표시합니다.주문 대기 중기본 화면');
    await display.unmount();
  });

  it('shows the cart sent by the POS, with member, points and option chips, and survives what it cannot read', async () => {
    const display = await mountDisplay();
    await send({
      type: 'CART_UPDATE',
      payload: {
        items: [
          { name: '아메리카노', options: ['포장', 'ICE'], qty: 2, unitPrice: 2500, totalPrice: 5000 },
          { name: '크루아상', options: [], qty: 1, unitPrice: 3300, totalPrice: 3300 },
        ],
        subtotal: 8300,
        discount: 300,
        total: 8000,
        memberName: '홍길동',
      },
    });
    const text = display.text();
    expect(text).toContain('Mirelund Customer Display' + TEST_STORE_NAME + 'ORDER');
    expect(text).toContain('Current Order주문 진행 중확인 중소계8,300원할인-300원결제금액8,000원');
    expect(text).toContain('멤버십 적용홍길동 고객님예상 적립 80P');
    expect(text).toContain('Items주문 내역 2건아메리카노x2포장ICE2,500원5,000원크루아상x1기본 옵션3,300원3,300원');
    expect([...display.container.querySelectorAll('.cd-chip')].map((chip) => chip.className)).toEqual([
      'cd-chip cd-chip-plain',
      'cd-chip cd-chip-iced',
      'cd-chip cd-chip-plain',
    ]);

    for (const junk of [null, 'CART_UPDATE', { type: 'CART_UPDATE', payload: { items: {} } }, { type: 'PAYMENT_START', payload: 5 }]) {
      await send(junk);
    }
    expect(display.text()).toContain('주문 내역 2건');

    await send({ type: 'PAYMENT_START', payload: { total: 8000, method: '신용카드' } });
    expect(display.text()).toContain('PAYINGPayment Status결제 진행 중신용카드 결제를 처리하고 있습니다.8,000원');
    expect(display.text()).toContain('결제 내역결제 중');
    expect(display.text()).toContain('예상 적립 0P');
    await display.unmount();
  });

  it('centres the payment, its result and its failure when no cart was sent', async () => {
    const display = await mountDisplay();
    await send({ type: 'PAYMENT_START', payload: { total: 3000, method: '현금' } });
    expect(display.text()).toContain('결제 진행 중현금 결제를 처리하고 있습니다.3,000원대기결제중완료');
    await send({ type: 'PAYMENT_COMPLETE', payload: { orderNumber: 31, total: 3000, method: '현금' } });
    expect(display.text()).toContain('COMPLETE✓결제 완료주문번호 313,000원현금 결제가 완료되었습니다. 10초 후 배너 화면으로 돌아갑니다.');
    await send({ type: 'IDLE' });
    await send({ type: 'PAYMENT_CANCEL' });
    expect(display.text()).toContain('CANCELLED!결제 미완료0원선택한 결제수단 결제가 완료되지 않았습니다. 10초 후 배너 화면으로 돌아갑니다.');
    await display.unmount();
  });

  it('shows a recall broadcast by another POS of the store', async () => {
    const display = await mountDisplay();
    await waitFor(() => db.channel(`store:${TEST_STORE_ID}:bus`) !== undefined);
    await act(async () => db.emitBroadcast(`store:${TEST_STORE_ID}:bus`, 'order-recall', { orderNumber: '7-015' }));
    expect(display.text()).toContain('RECALL🔔Order Recall주문번호 재안내주문번호 7-0157-015고객님, 주문하신 메뉴가 준비되었습니다. 카운터로 와주세요.주문완료제조완료재호출');
    await display.unmount();
  });
});

describe('option chip colours', () => {
  it.each([
    ['ICE', 'iced'],
    [' Iced Tea ', 'iced'],
    ['차가운 물', 'iced'],
    ['HOT', 'hot'],
    ['따뜻한', 'hot'],
    ['포장', 'plain'],
  ])('%s is %s', (option, tone) => {
    expect(optionTone(option)).toBe(tone);
  });
});
