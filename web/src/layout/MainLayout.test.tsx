import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import type { BusinessValue } from '../business/BusinessProvider';
import type { OfflineQueueCounts } from '../offline/offlineOrderQueue';
import type { OrderNotification } from '../alerts/orderNotifications';
import type { PendingStaffCall } from '../alerts/staffCalls';
import type { RefundRecoveryNotice } from '../refunds/notices';
import { forgetSoundSwitch, SOUND_ENABLED_KEY } from '../alerts/soundSwitch';
import { useAuth, type AuthValue } from '../auth/AuthProvider';
import { emptyTodaySummary } from '../business/staffSwitch';
import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { PairedSession } from '../testkit/sessionProviders';
import { useFakeClock } from '../testkit/fakeClock';
import { storePairing, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { press, render, settle, textOf } from '../testkit/render';
import { connectivityBannerText, OFFLINE_QUEUE_CHANGED_EVENT } from './ConnectivityBanner';
import { MainLayout } from './MainLayout';

/** What the main layout reads of the order queue. */
interface LayoutOrderQueue {
  orders: Array<{ status: string }>;
  newOrderNotifications: OrderNotification[];
  overflowNewOrderCount: number;
  dismissNewOrderNotification(id: string): void;
  initializeNotificationAudio(): unknown;
  operatorReauthRequired: boolean;
  refundRecoveryNotice: RefundRecoveryNotice | null;
  dismissRefundRecoveryNotice(): void;
}

/** What the main layout reads of the staff calls. */
interface LayoutStaffCalls {
  pendingCalls: PendingStaffCall[];
  acknowledge(callId: string): unknown;
}

const sources = vi.hoisted(() => ({
  queue: null as unknown as LayoutOrderQueue,
  calls: null as unknown as LayoutStaffCalls,
  business: null as unknown as Partial<BusinessValue>,
  counts: { pending: 0, review: 0 } as OfflineQueueCounts,
}));

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../business/BusinessProvider', () => ({ useBusiness: () => sources.business }));
vi.mock('../alerts/StaffCallProvider', () => ({ useStaffCall: () => sources.calls }));
vi.mock('../orders/OrderQueueProvider', () => ({ useOrderQueue: () => sources.queue }));
vi.mock('../offline/offlineQueue', () => ({ readOfflineQueueCounts: () => sources.counts }));

const db = fakeOf(supabase);
const OWNER = { id: 'staff-1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', is_active: true };

beforeEach(() => {
  db.reset().onRpc('get_store_staff_list', { data: [OWNER], error: null });
  storePairing();
  forgetSoundSwitch();
  sources.queue = {
    orders: [],
    newOrderNotifications: [],
    overflowNewOrderCount: 0,
    dismissNewOrderNotification: vi.fn(),
    initializeNotificationAudio: vi.fn(),
    operatorReauthRequired: false,
    refundRecoveryNotice: null,
    dismissRefundRecoveryNotice: vi.fn(),
  };
  sources.calls = { pendingCalls: [], acknowledge: vi.fn() };
  sources.business = {
    status: 'closed',
    todaySummary: emptyTodaySummary(),
    summaryRead: true,
    summaryError: null,
    drawer: { state: 'read', drawer: null },
    shouldShowAutoCloseNotice: false,
    dismissAutoCloseNotice: vi.fn(),
  };
  sources.counts = { pending: 0, review: 0 };
});

function Login() {
  const location = useLocation();
  return <p data-login={JSON.stringify(location.state)} />;
}

async function mountLayout(role = 'owner') {
  db.onRpc('get_store_staff_list', { data: [{ ...OWNER, role }], error: null });
  db.onRpc('create_device_operator_session', {
    data: {
      success: true,
      operator_token: 'operator-1',
      expires_at: new Date(Date.now() + 3_600_000).toISOString(),
      staff: { ...OWNER, role, store_id: TEST_STORE_ID },
    },
    error: null,
  });
  const auth: { current: AuthValue | null } = { current: null };
  function Grab() {
    auth.current = useAuth();
    return null;
  }
  const rendered = await render(
    <MemoryRouter initialEntries={['/queue']}>
      <PairedSession>
        <Grab />
        <Routes>
          <Route path="/" element={<Login />} />
          <Route element={<MainLayout />}>
            <Route path="/queue" element={<p>queue screen</p>} />
            <Route path="/order" element={<p>order screen</p>} />
          </Route>
        </Routes>
      </PairedSession>
    </MemoryRouter>,
  );
  await settle();
  await act(() => auth.current!.login(OWNER.id, '1357'));
  return { ...rendered, text: () => textOf(rendered.container) };
}

const notification = (id: string, fields: Partial<OrderNotification> = {}): OrderNotification => ({
  id,
  orderId: 'K-12',
  channel: 'kiosk',
  items: [
    { name: '아메리카노', qty: 2, options: '' },
    { name: '버터쿠키', qty: 1, options: '' },
  ],
  createdAt: 0,
  ...fields,
});

describe('header', () => {
  it('shows the store, the navigation with the pending badge, the clock and the member', async () => {
    useFakeClock('2025-03-14T05:07:00.000Z');
    sources.queue.orders = [...Array(5)].map(() => ({ status: 'pending' })).concat([{ status: 'ready' }]);
    const { text, container, unmount } = await mountLayout();
    expect(text()).toContain(TEST_STORE_NAME);
    const entries = [...container.querySelectorAll('.layout-nav-entry')];
    expect(entries.map((entry) => entry.textContent)).toEqual(['🛒주문', '📋주문내역5', '📊매출/관리']);
    expect(entries[1]!.className).toContain('layout-nav-active');
    expect(text()).toContain('14:07');
    expect(container.querySelector('.layout-staff')!.textContent).toBe('🧑‍💼김도윤▾');
    expect(text()).toContain('queue screen');
    await unmount();
  });

  it('shows no badge without pending orders, and flips and stores the sound switch', async () => {
    sources.queue.orders = [{ status: 'ready' }];
    const { container, unmount } = await mountLayout();
    expect(container.querySelector('.layout-nav-badge')).toBeNull();
    const sound = () => container.querySelector<HTMLButtonElement>('.layout-sound')!;
    expect([sound().textContent, sound().title]).toEqual(['🔔', '알림음 끄기']);
    await act(async () => sound().click());
    expect([sound().textContent, sound().title]).toEqual(['🔕', '알림음 켜기']);
    expect(localStorage.getItem(SOUND_ENABLED_KEY)).toBe('false');
    await unmount();
  });

  it.each([
    ['success', 'owner', 'layout-refund-dot-success', '환불 처리 완료', '복구번호 1a2b3c4d 환불 완료', ['알림 지우기', '닫기']],
    ['warning', 'owner', '', '환불 확인 2건', '본사에서 확인 중인 환불 기록이 2건 있습니다.', ['닫기']],
    ['success', 'cashier', 'layout-refund-dot-success', '환불 처리 완료', '환불 처리가 완료되었습니다.', ['알림 지우기', '닫기']],
  ])('offers a %s refund notice to a %s', async (type, role, dotClass, title, shown, buttons) => {
    const message = type === 'success' ? '복구번호 1a2b3c4d 환불 완료' : '본사에서 확인 중인 환불 기록이 2건 있습니다.';
    sources.queue.refundRecoveryNotice = { id: 'n1', type, message, count: 2 };
    const { container, unmount } = await mountLayout(role);
    const notice = container.querySelector<HTMLButtonElement>('.layout-refund-notice')!;
    expect(notice.textContent).toBe(title);
    expect(notice.querySelector('.layout-refund-dot')!.className.includes('layout-refund-dot-success')).toBe(dotClass !== '');
    await act(async () => notice.click());
    const panel = container.querySelector('[aria-label="환불 확인 상세"]')!;
    expect(panel.querySelector('p')!.textContent).toBe(shown);
    expect([...panel.querySelectorAll('button')].map((button) => button.textContent)).toEqual(buttons);
    if (buttons.includes('알림 지우기')) {
      await press(container, '알림 지우기');
      expect(sources.queue.dismissRefundRecoveryNotice).toHaveBeenCalled();
    } else {
      await act(async () => container.querySelector<HTMLButtonElement>('[aria-label="환불 확인 상세 닫기"]')!.click());
    }
    expect(container.querySelector('[aria-label="환불 확인 상세"]')).toBeNull();
    await unmount();
  });
});

describe('staff switch', () => {
  it.each([
    ['the staff button', false, '.layout-staff'],
    ['the re-login bar of an expired order right', true, '.layout-reauth button'],
  ])('by %s logs out and hands the interim snapshot to the login screen', async (_, reauth, selector) => {
    useFakeClock('2025-03-14T05:07:00.000Z');
    sources.queue.operatorReauthRequired = reauth;
    sources.business = {
      ...sources.business,
      status: 'closed',
      todaySummary: { ...emptyTodaySummary(), openingCash: 50_000, cashSales: 12_000, cashRefund: 3_000, totalOrders: 4 },
      // The drawer as the close counts it also paid out 3,000 for an earlier day's sale.
      drawer: { state: 'read', drawer: { openCash: 50_000, cashIn: 12_000, cashOut: 3_000, prepaidTopupCash: 0, carried: 0, expectedCash: 59_000 } },
    };
    const { text, container, unmount } = await mountLayout();
    if (reauth) expect(text()).toContain('주문 접수 권한이 만료되었습니다.');
    await act(async () => container.querySelector<HTMLButtonElement>(selector)!.click());
    await settle();
    const state = JSON.parse(container.querySelector('[data-login]')!.getAttribute('data-login')!);
    expect(state).toEqual({
      staffSwitchSettlement: {
        version: 1,
        status: 'closed',
        capturedAt: '2025-03-14T05:07:00.000Z',
        openedAt: null,
        closedAt: null,
        openingCash: 50_000,
        cashSales: 12_000,
        cashRefund: 3_000,
        totalOrders: 4,
        drawerExpectedCash: 59_000,
        figuresRead: true,
        figuresError: null,
      },
    });
    expect(db.callsOf('revoke_store_operator_session')).toHaveLength(1);
    await unmount();
  });
});

describe('toasts', () => {
  it('stacks staff calls, the overflow count, then notifications that close by themselves except cancellations', async () => {
    const clock = useFakeClock('2025-03-14T05:07:00.000Z');
    sources.calls.pendingCalls = [{ id: 'call-1', createdAt: Date.now() - 75_000, source: 'lan' }];
    sources.queue.overflowNewOrderCount = 2;
    sources.queue.newOrderNotifications = [
      notification('n1'),
      notification('n2', { kind: 'cancellation', channel: 'app', orderId: 'A-3', items: [] }),
    ];
    const { container, unmount } = await mountLayout();
    const toasts = [...container.querySelectorAll('.layout-toast')].map((toast) => toast.textContent);
    expect(toasts).toEqual([
      '🛎️ 키오스크 직원 호출1분 전고객이 직원을 호출했습니다확인',
      '외 2건 더 있음',
      '🖥 키오스크닫기K-12아메리카노 2개 외 1건',
      '📱 앱닫기[취소] A-3제조를 중단하고 이미 출력된 주문서를 확인해 주세요.주문 항목 없음',
    ]);
    await press(container, '확인');
    expect(sources.calls.acknowledge).toHaveBeenCalledWith('call-1');
    await act(() => clock.advance(5_000));
    expect(sources.queue.dismissNewOrderNotification).toHaveBeenCalledTimes(1);
    expect(sources.queue.dismissNewOrderNotification).toHaveBeenCalledWith('n1');
    await unmount();
  });

  it('unlocks notification audio on the first press only', async () => {
    const { container, unmount } = await mountLayout();
    const pressAnywhere = () => act(async () => void container.dispatchEvent(new Event('pointerdown', { bubbles: true })));
    await pressAnywhere();
    await pressAnywhere();
    expect(sources.queue.initializeNotificationAudio).toHaveBeenCalledTimes(1);
    await unmount();
  });
});

describe('connectivity and offline-queue banner', () => {
  it.each([
    ['online with nothing queued', 'online', false, { pending: 0, review: 0 }, null],
    ['online with 2 pending orders', 'online', false, { pending: 2, review: 0 }, '⚠ 서버 연결 복구 — 저장 주문 전송 중 · 안전 저장 주문 2건'],
    ['offline', 'offline', false, { pending: 0, review: 0 }, '⚠ 서버 연결 일시 불통 — 회원·쿠폰 기능 제한'],
    ['forced offline with nothing queued', 'offline', true, { pending: 0, review: 0 }, '⚠ 관리자 강제 OFFLINE — 자동 서버 전송 중지'],
    ['an unreadable queue', 'online', false, { pending: 0, review: 1 }, '⚠ 서버 연결 복구 — 저장 주문 전송 중 · 결제 대조 필요 1건'],
    ['both counts', 'offline', false, { pending: 3, review: 1 }, '⚠ 서버 연결 일시 불통 — 회원·쿠폰 기능 제한 · 안전 저장 주문 3건 · 결제 대조 필요 1건'],
  ] as const)('%s', (_, state, forced, counts, text) => {
    expect(connectivityBannerText(state, forced, counts)).toBe(text);
  });

  it('reads the counts again when the queue or the storage changes', async () => {
    const { container, unmount } = await mountLayout();
    expect(container.querySelector('.layout-banner')).toBeNull();
    sources.counts = { pending: 1, review: 0 };
    await act(async () => void window.dispatchEvent(new Event(OFFLINE_QUEUE_CHANGED_EVENT)));
    expect(container.querySelector('.layout-banner')!.textContent).toContain('안전 저장 주문 1건');
    expect(container.querySelector('.layout-banner')!.getAttribute('aria-live')).toBe('polite');
    sources.counts = { pending: 0, review: 0 };
    await act(async () => void window.dispatchEvent(new StorageEvent('storage', { key: 'pos_offline_order_queue' })));
    expect(container.querySelector('.layout-banner')).toBeNull();
    await unmount();
  });
});
