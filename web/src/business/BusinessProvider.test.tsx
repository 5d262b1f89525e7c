import { act, type ReactNode } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { fakeOf, type Answer } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID } from '../testkit/pairing';
import { press, render, settle, textOf, typeInto, waitFor } from '../testkit/render';
import { PairedSession } from '../testkit/sessionProviders';
import { useFakeClock } from '../testkit/fakeClock';
import { BusinessProvider, HEARTBEAT_MS, useBusiness, type BusinessValue } from './BusinessProvider';
import { BusinessToggles } from './BusinessToggles';
import { SettingsDayClosing } from './SettingsDayClosing';
import { CLOSING_PRINT_KEY, USE_CASH_KEY } from './cashCounts';
import { ESTIMATE_NOTE } from './dayDrawer';
import { SETTLEMENT_COLUMNS } from './settlement';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const CASHIER = { id: 'staff-3', name: '박지호', role: 'cashier', avatar: null, is_active: true };
const LATER = () => new Date(Date.now() + 12 * 3_600_000).toISOString();
const dayOf = (args: Record<string, unknown>, record: Record<string, unknown>): Answer => ({
  data: [{ sale_date: args.p_from, settlement: record, channels: [], window_start: null, window_end: null }],
  error: null,
});
const settlement = {
  ...Object.fromEntries(Object.values(SETTLEMENT_COLUMNS).map((column) => [column, 0])),
  total_orders: 1, gross_sales: 4_500, net_sales: 4_500, cash_sales: 4_500, open_cash: 100_000, expected_cash: 104_500,
};

const drawerAnswer = (drawer: Record<string, number>) => ({ data: { success: true, found: true, business_date: '2025-03-14', drawer }, error: null });
const DRAWER = { open_cash: 100_000, cash_in: 4_500, cash_out: 0, prepaid_topup_cash: 0, carried: 0, expected_cash: 104_500 };

/** The day's figures held back until the test lets them go. */
function heldDay(record: Record<string, unknown>) {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { handler: (args: Record<string, unknown>) => gate.then(() => dayOf(args, record)), release };
}

function openDay(closedAt: string | null = null, reason: string | null = null) {
  db.onRpc('pos_get_daily_summary', {
    data: { success: true, found: true, summary: { opened_at: '2025-03-14T00:00:00Z', closed_at: closedAt, open_cash: 100_000, close_reason: reason } },
    error: null,
  });
}

beforeEach(() => {
  localStorage.clear();
  db.reset()
    .onRpc('get_store_staff_list', { data: [CASHIER], error: null })
    .onRpc('create_device_operator_session', { data: { success: true, operator_token: 'op-1', expires_at: LATER(), staff: { ...CASHIER, store_id: TEST_STORE_ID } }, error: null })
    .onRpc('pos_heartbeat', { data: { success: true }, error: null })
    .onRpc('pos_report_payment_recovery_pending', { data: { success: true, settled_operation_ids: [], reversal_operation_ids: [] }, error: null })
    .onRpc('pos_get_daily_tender_channel_breakdown', (args) => dayOf(args, settlement))
    .onRpc('pos_get_open_day_drawer', drawerAnswer(DRAWER))
    .setRows('stores', [{ id: TEST_STORE_ID, accepts_app_orders: true }]);
  openDay();
  storePairing();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

async function mount(Screen: (props: { actingStaffId: string }) => ReactNode = BusinessToggles) {
  const seen: { business: BusinessValue | null; login: ((id: string, pin: string) => Promise<unknown>) | null } = { business: null, login: null };
  function Probe() {
    seen.business = useBusiness();
    const auth = useAuth();
    seen.login = auth.login;
    return auth.staff ? <Screen actingStaffId={auth.staff.id} /> : null;
  }
  const rendered = await render(
    <PairedSession>
      <RealtimeBrokerProvider>
        <BusinessProvider>
          <Probe />
        </BusinessProvider>
      </RealtimeBrokerProvider>
    </PairedSession>,
  );
  await settle();
  await act(async () => void (await seen.login!(CASHIER.id, '1234')));
  await settle();
  return { business: () => seen.business!, text: () => textOf(rendered.container), ...rendered };
}

it('fails outside its provider', async () => {
  function Outside() {
    useBusiness();
    return null;
  }
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await expect(render(<Outside />)).rejects.toThrow('useBusiness must be used within BusinessProvider');
});

it('reads an open day with its float and today figures', async () => {
  const { business, unmount } = await mount();
  expect(business()).toMatchObject({ status: 'open', isStatusLoading: false, todaySummary: { openingCash: 100_000, totalSales: 4_500, cashSales: 4_500, avgOrderAmount: 4_500 } });
  await unmount();
});

it('keeps an open day of an earlier date open after midnight, with the figures of its own date', async () => {
  db.onRpc('pos_get_daily_summary', {
    data: { success: true, found: true, summary: { business_date: '2025-03-14', opened_at: '2025-03-14T14:50:00Z', closed_at: null, open_cash: 100_000, close_reason: null } },
    error: null,
  });
  const asked: unknown[] = [];
  db.onRpc('pos_get_daily_tender_channel_breakdown', (args) => {
    asked.push(args.p_from);
    return { data: [{ sale_date: args.p_from, settlement, channels: [], window_start: null, window_end: null }], error: null };
  });
  const { business, unmount } = await mount();
  await waitFor(() => asked.includes('2025-03-14'));
  expect(business()).toMatchObject({ status: 'open', todaySummary: { date: '2025-03-14', openingCash: 100_000, cashSales: 4_500 } });
  await unmount();
});

it('turns closed with the automatic-close notice when the heartbeat finds the day closed', async () => {
  db.onRpc('pos_heartbeat', () => {
    openDay('2025-03-14T02:00:00Z', 'auto_stale');
    return { data: { success: false, error: 'store_is_closed' }, error: null };
  });
  const { business, unmount } = await mount();
  await waitFor(() => business().status === 'closed');
  expect(business()).toMatchObject({ closeReason: 'auto_stale', shouldShowAutoCloseNotice: true });
  act(() => business().dismissAutoCloseNotice());
  expect(business().shouldShowAutoCloseNotice).toBe(false);
  await unmount();
});

it('counts an open answered "already open" as success and keeps the figures', async () => {
  db.onRpc('pos_get_daily_summary', { data: { success: true, found: false }, error: null });
  db.onRpc('pos_daily_open', { data: { success: false, error: '이미 영업 중입니다.' }, error: null });
  const { business, unmount } = await mount();
  expect(business().status).toBe('closed');
  expect(await act(() => business().openBusiness(50_000))).toEqual({ success: true });
  expect(business()).toMatchObject({ status: 'open', todaySummary: { totalSales: 4_500 } });
  await unmount();
});

describe('the dialogs', () => {
  it('refuse to open with cash and a total of 0, and open with 0 without cash', async () => {
    db.onRpc('pos_get_daily_summary', { data: { success: true, found: false }, error: null });
    db.onRpc('pos_daily_open', { data: { success: true }, error: null });
    const { container, text, unmount } = await mount();
    await press(container, '영업종료');
    await press(container, '영업 시작');
    expect(text()).toContain('시재금을 1원 이상 입력하세요');
    await act(async () => container.querySelector<HTMLInputElement>('.business-check input')!.click());
    expect(localStorage.getItem(USE_CASH_KEY)).toBe('false');
    await typeInto(container.querySelector<HTMLInputElement>('input[aria-label="천원 매수"]')!, '3');
    await press(container, '영업 시작');
    await settle();
    expect(db.callsOf('pos_daily_open').map((args) => args.p_opening_cash)).toEqual([0]);
    expect(text()).toContain('영업중');
    await unmount();
  });

  it('close without a drawer count by sending the expected cash, and skip printing when it is off', async () => {
    localStorage.setItem(USE_CASH_KEY, 'false');
    localStorage.setItem(CLOSING_PRINT_KEY, JSON.stringify({ autoPrintDailyReport: false }));
    db.onRpc('pos_daily_close', { data: { success: true, already_closed: false, summary: { closed_at: '2025-03-14T13:00:00Z', total_sales: 4_500, total_orders: 1 } }, error: null });
    const { container, text, unmount } = await mount();
    await press(container, '영업중');
    expect(text()).toContain('예상 시재금104,500원');
    expect(text()).not.toContain('과부족');
    await press(container, '마감 확인');
    await settle();
    expect(db.callsOf('pos_daily_close')[0]!.p_closing_data).toEqual({ close_cash: 104_500, expected_cash: 104_500, cash_diff: 0 });
    expect(text()).toContain('영업 마감 완료');
    expect(text()).toContain('⏭️ 정산표 인쇄 생략');
    expect(text()).toContain('마감 정산표 자동 출력이 꺼져 있어 인쇄를 건너뛰었습니다.');
    expect(text()).toContain('정산표 재인쇄');
    await unmount();
  });

  it('close from the settings section with the counted drawer and its difference', async () => {
    db.onRpc('pos_daily_close', { data: { success: true, already_closed: false, summary: { closed_at: '2025-03-14T13:00:00Z', total_sales: 4_500, total_orders: 1 } }, error: null });
    const { container, text, unmount } = await mount(() => <SettingsDayClosing />);
    expect(text()).toContain('영업 상태영업 중');
    await press(container, '마감');
    expect(text()).toContain('마감 전 확인');
    await typeInto(container.querySelector<HTMLInputElement>('input[aria-label="오만원 매수"]')!, '2');
    expect(text()).toContain('과부족-4,500원');
    await press(container, '마감 실행');
    await settle();
    expect(db.callsOf('pos_daily_close')[0]!.p_closing_data).toEqual({ close_cash: 100_000, expected_cash: 104_500, cash_diff: -4_500 });
    expect(text()).toContain('정산 합계104,500원');
    // Outside the desktop program the report is not printed.
    expect(text()).toContain('⏭️ 정산표 인쇄 생략');
    await unmount();
  });

  it('turn into the automatic close when the server closed the day while the closing dialog is open', async () => {
    const clock = useFakeClock('2025-03-14T12:00:00.000Z');
    const { container, text, unmount } = await mount();
    await press(container, '영업중');
    expect(text()).toContain('마감 확인');
    openDay('2025-03-14T11:50:00Z', 'auto_stale');
    db.onRpc('pos_heartbeat', { data: { success: false, error: 'store_is_closed' }, error: null });
    await act(() => clock.advance(HEARTBEAT_MS));
    await settle();
    expect(text()).toContain('이미 자동 마감되어 있었습니다');
    expect(text()).toContain('POS 연결이 끊겨 시스템이 자동으로 영업을 마감했습니다. 매출은 정상적으로 기록되어 있습니다.');
    expect(db.callsOf('pos_daily_close')).toEqual([]);
    await unmount();
  });
});

describe('the expected cash before the close', () => {
  // Opened with 100,000; 30,900 of cash sales; yesterday's 2,500 cash sale refunded in cash today; a 10,000 cash top-up.
  const day = { ...settlement, cash_sales: 30_900, net_sales: 30_900, gross_sales: 30_900, expected_cash: 130_900 };
  const drawer = { open_cash: 100_000, cash_in: 30_900, cash_out: 2_500, prepaid_topup_cash: 10_000, carried: 0, expected_cash: 138_400 };

  it('is the drawer as the close counts it: an exact count shows no difference, and the close agrees', async () => {
    db.onRpc('pos_get_daily_tender_channel_breakdown', (args) => dayOf(args, day)).onRpc('pos_get_open_day_drawer', drawerAnswer(drawer));
    db.onRpc('pos_daily_close', {
      data: { success: true, already_closed: false, summary: { closed_at: '2025-03-14T13:00:00Z', total_sales: 30_900, total_orders: 1, expected_cash: 138_400, cash_diff: 0, drawer } },
      error: null,
    });
    const { container, text, unmount } = await mount();
    await press(container, '영업중');
    await settle();
    expect(text()).toContain('예상 시재금138,400원');
    expect(text()).not.toContain('(추정)');
    for (const [label, count] of [['오만원', '2'], ['만원', '3'], ['오천원', '1'], ['천원', '3'], ['백원', '4']] as const) {
      await typeInto(container.querySelector<HTMLInputElement>(`input[aria-label="${label} 매수"]`)!, count);
    }
    expect(text()).toContain('실 시재금138,400원');
    expect(text()).toContain('과부족0원');
    await press(container, '마감 확인');
    await settle();
    expect(db.callsOf('pos_daily_close')[0]!.p_closing_data).toEqual({ close_cash: 138_400, expected_cash: 138_400, cash_diff: 0 });
    expect(text()).toContain('금전함 예상 시재 (마감 시점)138,400원');
    await unmount();
  });

  it.each([
    ['the closing dialog', BusinessToggles, '영업중', '예상 시재금130,900원 (추정)'],
    ['the settings card', () => <SettingsDayClosing />, null, '예상 현금 시재130,900원 (추정)'],
  ])('falls back to the float plus the cash sales in %s, marked, when the drawer cannot be read', async (_, Screen, opener, shown) => {
    db.onRpc('pos_get_daily_tender_channel_breakdown', (args) => dayOf(args, day))
      .onRpc('pos_get_open_day_drawer', { data: null, error: { code: 'PGRST202', message: 'Could not find the function' } });
    const { container, text, unmount } = await mount(Screen);
    if (opener) await press(container, opener);
    await settle();
    expect(text()).toContain(shown);
    expect(text()).toContain(ESTIMATE_NOTE);
    await unmount();
  });
});

describe('no figure before it is read', () => {
  const wonInDialog = (container: HTMLElement) => /\d원/.test(textOf(container.querySelector('[role="dialog"]')!));
  const closeButton = (container: HTMLElement, label: string) =>
    [...container.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((button) => button.textContent === label)!;

  it.each([
    ['the closing dialog', BusinessToggles, '영업중', '마감 확인'],
    ['the settings confirm step', () => <SettingsDayClosing />, '마감', '마감 실행'],
  ] as const)('%s reads the figures when it opens and shows none until then', async (_, Screen, opener, confirmLabel) => {
    const { container, text, unmount } = await mount(Screen);
    const held = heldDay({ ...settlement, cash_sales: 9_000 });
    db.onRpc('pos_get_daily_tender_channel_breakdown', held.handler);
    await press(container, opener);
    await settle();
    expect(text()).toContain('불러오는 중…');
    expect(wonInDialog(container)).toBe(false);
    expect(closeButton(container, confirmLabel).disabled).toBe(true);
    held.release();
    await waitFor(() => !text().includes('불러오는 중…'));
    expect(text()).toContain('현금 매출9,000원');
    expect(closeButton(container, confirmLabel).disabled).toBe(false);
    await unmount();
  });

  it('the closing dialog shows the read\'s error instead of figures, and cannot close', async () => {
    const { container, text, unmount } = await mount();
    db.onRpc('pos_get_daily_tender_channel_breakdown', { data: null, error: { message: 'Failed to fetch' } });
    await press(container, '영업중');
    await settle();
    expect(text()).toContain('매출 요약 조회에 실패했습니다. 네트워크 상태를 확인해주세요.');
    expect(wonInDialog(container)).toBe(false);
    expect(closeButton(container, '마감 확인').disabled).toBe(true);
    await unmount();
  });

  it('the settings card shows "불러오는 중…" for the expected cash before the first read', async () => {
    const held = heldDay(settlement);
    db.onRpc('pos_get_daily_tender_channel_breakdown', held.handler);
    const { text, business, unmount } = await mount(() => <SettingsDayClosing />);
    expect(business().summaryRead).toBe(false);
    expect(text()).toContain('예상 현금 시재불러오는 중…');
    held.release();
    await waitFor(() => business().summaryRead);
    expect(text()).toContain('예상 현금 시재104,500원');
    await unmount();
  });
});

