import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { buildStaffSwitchSettlement, emptyTodaySummary, type FiguresAtSwitch } from '../business/staffSwitch';
import { FORCE_OFFLINE_KEY } from '../connectivity/ConnectivityProvider';
import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { PairedSession } from '../testkit/sessionProviders';
import { storePairing, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { press, render, settle, textOf, waitFor } from '../testkit/render';
import { StaffLoginScreen } from './StaffLoginScreen';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const STAFF = [
  { id: 'staff-1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', is_active: true },
  { id: 'staff-2', name: '이서연', role: 'manager', avatar: null, is_active: true },
  { id: 'staff-3', name: '박지호', role: 'cashier', avatar: null, is_active: true },
  { id: 'staff-4', name: '최유나', role: 'trainee', avatar: null, is_active: true },
];

beforeEach(() => {
  db.reset()
    .onRpc('get_store_staff_list', { data: STAFF, error: null })
    .setRows('stores', [{ id: TEST_STORE_ID, name: TEST_STORE_NAME, road_address: '와우산로 12', detail_address: '1층' }])
    .onTable('display_banners', { data: [], error: null });
  storePairing();
});

function Sales() {
  return <p data-sales={String(useLocation().pathname)}>sales</p>;
}

async function mountLogin(state?: unknown) {
  const rendered = await render(
    <MemoryRouter initialEntries={[{ pathname: '/', state }]}>
      <PairedSession>
        <Routes>
          <Route path="/" element={<StaffLoginScreen />} />
          <Route path="/sales" element={<Sales />} />
        </Routes>
      </PairedSession>
    </MemoryRouter>,
  );
  await settle();
  return { ...rendered, text: () => textOf(rendered.container) };
}

async function choose(container: HTMLElement, name: string) {
  const card = [...container.querySelectorAll<HTMLButtonElement>('.login-staff-card')].find((button) =>
    button.textContent?.includes(name),
  )!;
  await act(async () => card.click());
  await waitFor(() => container.querySelector('.login-pin-view-shown') !== null);
}

async function enterPin(container: HTMLElement, pin: string) {
  for (const digit of pin) await press(container, digit);
}

it('shows the store, the staff cards with their role labels and the guide', async () => {
  const { text, container, unmount } = await mountLogin();
  expect(text()).toContain(TEST_STORE_NAME);
  expect(text()).toContain('와우산로 12 1층');
  expect(text()).toContain('● Online');
  expect(text()).toContain('POS v0.0.0');
  expect([...container.querySelectorAll('.login-staff-card')].map((card) => card.textContent)).toEqual([
    '🧑‍💼김도윤점장',
    '👤이서연매니저',
    '👤박지호바리스타',
    '👤최유나trainee',
  ]);
  expect(text()).toContain('직원 선택 → PIN 입력 → 상단 매출/관리 → 영업 시작');
  expect(text()).not.toContain('중간 시재 현황');
  await unmount();
});

it('says so when no staff is registered', async () => {
  db.onRpc('get_store_staff_list', { data: [], error: null });
  const { text, unmount } = await mountLogin();
  expect(text()).toContain('등록된 직원이 없습니다. Admin 시스템에서 직원을 등록해주세요.');
  await unmount();
});

it('shows the reason of a refused PIN, then clears the PIN; a correct PIN goes to "/sales"', async () => {
  const { text, container, unmount } = await mountLogin();
  await choose(container, '박지호');
  expect(text()).toContain('PIN 번호를 입력하세요');
  db.onRpc('create_device_operator_session', { data: { success: false, error: 'INVALID_PIN' }, error: null });
  await enterPin(container, '9999');
  await waitFor(() => text().includes('PIN 번호가 일치하지 않습니다'));
  expect(container.querySelectorAll('.pos-pin-dot-filled')).toHaveLength(4);
  await waitFor(() => container.querySelectorAll('.pos-pin-dot-filled').length === 0);
  expect(db.callsOf('create_device_operator_session')[0]).toMatchObject({ p_staff_id: 'staff-3', p_pin: '9999' });

  db.onRpc('create_device_operator_session', {
    data: {
      success: true,
      operator_token: 'operator-1',
      expires_at: new Date(Date.now() + 3_600_000).toISOString(),
      staff: { id: 'staff-3', store_id: TEST_STORE_ID, name: '박지호', role: 'cashier' },
    },
    error: null,
  });
  await press(container, '1');
  expect(text()).not.toContain('PIN 번호가 일치하지 않습니다');
  await enterPin(container, '234');
  await waitFor(() => container.querySelector('[data-sales]') !== null);
  await unmount();
});

it('offers to leave forced offline mode when the cache cannot vouch for the PIN', async () => {
  localStorage.setItem(FORCE_OFFLINE_KEY, '1');
  const { text, container, unmount } = await mountLogin();
  expect(text()).toContain('● 강제 오프라인');
  await choose(container, '김도윤');
  await enterPin(container, '1357');
  await waitFor(() => text().includes('오프라인에서 확인할 수 없는 PIN입니다. 온라인 모드로 전환해주세요'));
  expect(db.callsOf('create_device_operator_session')).toEqual([]);
  await press(container, '온라인 모드로 전환');
  expect(localStorage.getItem(FORCE_OFFLINE_KEY)).toBeNull();
  expect(text()).not.toContain('온라인 모드로 전환');
  expect(text()).toContain('● Online');
  await unmount();
});

it('goes back to the staff cards', async () => {
  const { text, container, unmount } = await mountLogin();
  await choose(container, '박지호');
  await press(container, '← 뒤로가기');
  await waitFor(() => text().includes('직원을 선택해주세요'));
  await unmount();
});

describe('interim cash panel after a staff switch', () => {
  const summary = { ...emptyTodaySummary(), openedAt: '2025-03-14T00:00:00.000Z', openingCash: 100_000, cashSales: 45_500 };
  const AT = Date.parse('2025-03-14T05:07:00.000Z');
  // The drawer, as the close counts it, also holds a 10,000 cash top-up.
  const drawerRead: FiguresAtSwitch = { read: true, error: null, expected: { amount: 155_500, estimated: false } };
  const snapshot = (status: 'open' | 'closed', figures = drawerRead) => buildStaffSwitchSettlement(status, summary, figures, AT);

  it.each([
    ['open', '영업 중'],
    ['closed', '영업 종료'],
  ] as const)('shows a valid %s snapshot with the drawer\'s expected cash', async (status, badge) => {
    const { text, unmount } = await mountLogin({ staffSwitchSettlement: snapshot(status) });
    expect(text()).toContain('중간 시재 현황');
    expect(text()).toContain('14:07 기준 · 직원 전환 전 저장값');
    expect(text()).toContain(badge);
    expect(text()).toContain('시작 시재100,000원');
    expect(text()).toContain('현금 순매출45,500원');
    expect(text()).toContain('현재 예상 시재155,500원');
    expect(text()).not.toContain('(추정)');
    await unmount();
  });

  it('shows the float plus the cash sales, marked as the estimate, when the drawer was not read', async () => {
    const { text, unmount } = await mountLogin({
      staffSwitchSettlement: snapshot('open', { read: true, error: null, expected: { amount: 145_500, estimated: true } }),
    });
    expect(text()).toContain('현재 예상 시재145,500원 (추정)');
    expect(text()).toContain('금전함 시재를 조회하지 못해');
    await unmount();
  });

  it.each([
    ['still being read', null, '불러오는 중…'],
    ['whose read failed', '매출 요약 조회에 실패했습니다. 네트워크 상태를 확인해주세요.', '매출 요약 조회에 실패했습니다.'],
  ])('shows no figure of a day %s when the staff switched', async (_, error, shown) => {
    const { text, unmount } = await mountLogin({
      staffSwitchSettlement: snapshot('open', { read: false, error, expected: { amount: 100_000, estimated: true } }),
    });
    expect(text()).toContain('중간 시재 현황');
    expect(text()).toContain(shown);
    expect(text()).not.toMatch(/\d원/);
    await unmount();
  });

  it.each([
    ['version 2', { version: 2 }],
    ['a negative opening cash', { openingCash: -1 }],
    ['an unparseable capture time', { capturedAt: 'now' }],
    ['a drawer figure that is no number', { drawerExpectedCash: '155500' }],
  ])('ignores a snapshot with %s', async (_, change) => {
    const { text, unmount } = await mountLogin({ staffSwitchSettlement: { ...snapshot('open'), ...change } });
    expect(text()).not.toContain('중간 시재 현황');
    await unmount();
  });
});
