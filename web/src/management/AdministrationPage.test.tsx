import { act } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { BusinessProvider } from '../business/BusinessProvider';
import { SETTLEMENT_COLUMNS } from '../business/settlement';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { fakeOf, type Answer } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID } from '../testkit/pairing';
import { press, render, settle, textOf, typeInto } from '../testkit/render';
import { PairedSession } from '../testkit/sessionProviders';
import { AdministrationPage } from './AdministrationPage';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const MEMBERS = {
  owner: { id: 'staff-1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', is_active: true },
  manager: { id: 'staff-2', name: '이서연', role: 'manager', avatar: null, is_active: true },
  cashier: { id: 'staff-3', name: '박지호', role: 'cashier', avatar: null, is_active: true },
};
type Role = keyof typeof MEMBERS;
const LATER = () => new Date(Date.now() + 12 * 3_600_000).toISOString();
const zeroSettlement = Object.fromEntries(Object.values(SETTLEMENT_COLUMNS).map((column) => [column, 0]));

beforeEach(() => {
  localStorage.clear();
  storePairing();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  db.reset()
    .onRpc('get_store_staff_list', { data: Object.values(MEMBERS), error: null })
    .onRpc('create_device_operator_session', (args) => {
      const member = Object.values(MEMBERS).find((entry) => entry.id === args.p_staff_id)!;
      return { data: { success: true, operator_token: `op-${member.role}`, expires_at: LATER(), staff: { ...member, store_id: TEST_STORE_ID } }, error: null };
    })
    .onRpc('pos_get_daily_summary', { data: { success: true, found: false }, error: null })
    .onRpc('pos_report_payment_recovery_pending', { data: { settled_operation_ids: [], reversal_operation_ids: [] }, error: null })
    .onRpc('pos_get_daily_tender_channel_breakdown', (args) => ({ data: [{ sale_date: args.p_from, settlement: zeroSettlement, channels: [], window_start: null, window_end: null }], error: null }))
    .onRpc('get_store_staff_manage_list', { data: [...Object.values(MEMBERS), { id: 'staff-4', name: '최유나', role: 'cashier', avatar: '', is_active: false }], error: null })
    .setRows('stores', [{ id: TEST_STORE_ID, accepts_app_orders: true }]);
});

async function mountAs(role: Role) {
  const seen: { login?: (id: string, pin: string) => Promise<unknown> } = {};
  function Page() {
    const auth = useAuth();
    seen.login = auth.login;
    return auth.staff ? <AdministrationPage /> : null;
  }
  const rendered = await render(
    <PairedSession>
      <RealtimeBrokerProvider>
        <BusinessProvider>
          <Page />
        </BusinessProvider>
      </RealtimeBrokerProvider>
    </PairedSession>,
  );
  await settle();
  await act(async () => void (await seen.login!(MEMBERS[role].id, '1234')));
  await settle();
  const card = (label: string) => rendered.container.querySelector<HTMLButtonElement>(`.management-card[aria-label="${label}"]`)!;
  const dialog = () => rendered.container.querySelector<HTMLElement>('[role="dialog"]');
  return { ...rendered, card, dialog, text: () => textOf(rendered.container) };
}

describe('the grid by role', () => {
  it('dims six cards with "권한 없음" for a cashier, who opens the stamp history', async () => {
    db.onRpc('pos_secure_list_stamp_transactions', { data: [], error: null });
    const page = await mountAs('cashier');
    const denied = [...page.container.querySelectorAll<HTMLButtonElement>('.management-card:disabled')];
    expect(denied.map((button) => button.getAttribute('aria-label'))).toEqual(['환불 처리', '매출 리포트', '상품 관리', '직원 관리', '수기 매출 등록', '설정']);
    expect(denied.every((button) => button.textContent!.includes('권한 없음'))).toBe(true);
    expect(page.text()).not.toContain('오늘 매출');
    await act(async () => page.card('직원 관리').click());
    expect(page.dialog()).toBeNull();
    expect(db.callsOf('get_store_staff_manage_list')).toEqual([]);

    await act(async () => page.card('스탬프 적립 내역').click());
    await settle();
    expect(page.dialog()!.getAttribute('aria-label')).toBe('스탬프 적립 내역 (매장)');
    expect(page.text()).toContain('적립 내역이 없습니다.');
    expect(db.callsOf('pos_secure_list_stamp_transactions')).toEqual([
      expect.objectContaining({ p_store_id: TEST_STORE_ID, p_operator_token: 'op-cashier', p_staff_id: 'staff-3', p_limit: 200, p_offset: 0 }),
    ]);
    await page.unmount();
  });

  it('lets a manager see the staff but edit nothing', async () => {
    const page = await mountAs('manager');
    expect(page.container.querySelectorAll('.management-card:disabled')).toHaveLength(0);
    await act(async () => page.card('직원 관리').click());
    await settle();
    expect(db.callsOf('get_store_staff_manage_list')).toEqual([
      expect.objectContaining({ p_store_id: TEST_STORE_ID, p_operator_token: 'op-manager', p_actor_staff_id: 'staff-2' }),
    ]);
    expect(page.text()).toContain('최유나캐셔 (비활성)');
    expect(page.text()).toContain('김도윤점주');
    for (const text of ['PIN 변경', '비활성', '활성', '+ 직원 추가']) {
      expect([...page.dialog()!.querySelectorAll('button')].some((button) => button.textContent === text)).toBe(false);
    }
    await page.unmount();
  });

  it('shows the owner no figure of today before it is read, only why it was not', async () => {
    db.onRpc('pos_get_daily_tender_channel_breakdown', { data: null, error: { message: 'Failed to fetch' } });
    const page = await mountAs('owner');
    expect(page.text()).toContain('오늘 매출');
    expect(page.text()).toContain('매출 요약 조회에 실패했습니다. 네트워크 상태를 확인해주세요.');
    expect(page.text()).not.toContain('결제 비율');
    expect(page.text()).not.toContain('아래 숫자는 마지막으로 조회에 성공한 값입니다.');
    await page.unmount();
  });

  it('shows the owner today figures with a 0% ratio when nothing sold', async () => {
    const page = await mountAs('owner');
    expect(page.text()).toContain('오늘 매출');
    expect(page.text()).toContain('결제 비율0% / 0%현금 / 카드');
    expect(page.text()).toContain('주문 건수0건환불 0건 (0원)');
    await page.unmount();
  });
});

describe('staff editing by the owner', () => {
  async function openStaff() {
    const page = await mountAs('owner');
    await act(async () => page.card('직원 관리').click());
    await settle();
    const message = () => page.dialog()!.querySelector('.staff-message')?.textContent ?? '';
    return { ...page, message };
  }

  it('adds a member after checking name and four-digit PIN, and reloads the list', async () => {
    db.onRpc('pos_create_staff', { data: { success: true, staff_id: 'staff-9' }, error: null });
    const page = await openStaff();
    await press(page.dialog()!, '+ 직원 추가');
    const name = page.container.querySelector<HTMLInputElement>('input[placeholder="이름"]')!;
    const pin = page.container.querySelector<HTMLInputElement>('input[placeholder="4자리+"]')!;
    expect(pin.maxLength).toBe(4);
    expect(pin.type).toBe('password');
    for (const [typedName, typedPin] of [['', '1234'], ['한결', '123']]) {
      await typeInto(name, typedName!);
      await typeInto(pin, typedPin!);
      await press(page.dialog()!, '추가');
      expect(page.message()).toBe('이름과 PIN(4자리 이상)을 입력하세요');
    }
    expect(db.callsOf('pos_create_staff')).toEqual([]);
    await typeInto(pin, '4321');
    const select = page.container.querySelector<HTMLSelectElement>('.staff-add-form select')!;
    await act(async () => {
      select.value = 'manager';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await press(page.dialog()!, '추가');
    await settle();
    expect(db.callsOf('pos_create_staff')).toEqual([
      expect.objectContaining({ p_name: '한결', p_role: 'manager', p_avatar: '👤', p_initial_pin: '4321', p_actor_staff_id: 'staff-1', p_operator_token: 'op-owner' }),
    ]);
    expect(page.message()).toBe('직원이 추가되었습니다');
    expect(page.container.querySelector('.staff-add-form')).toBeNull();
    expect(db.callsOf('get_store_staff_manage_list')).toHaveLength(2);
    await page.unmount();
  });

  it.each([
    ['a refusal in the answer', { data: { success: false, error: '같은 이름의 직원이 이미 있습니다.' }, error: null }, '같은 이름의 직원이 이미 있습니다.'],
    ['a transport error', { data: null, error: { code: '42501', message: 'OWNER_REQUIRED' } }, 'OWNER_REQUIRED'],
  ])('shows %s when adding fails', async (_, answer, message) => {
    db.onRpc('pos_create_staff', answer);
    const page = await openStaff();
    await press(page.dialog()!, '+ 직원 추가');
    await typeInto(page.container.querySelector<HTMLInputElement>('input[placeholder="이름"]')!, '한결');
    await typeInto(page.container.querySelector<HTMLInputElement>('input[placeholder="4자리+"]')!, '4321');
    await press(page.dialog()!, '추가');
    await settle();
    expect(page.message()).toBe(message);
    expect(page.container.querySelector('.staff-add-form')).not.toBeNull();
    await page.unmount();
  });

  it.each([
    ['123', null, 'PIN은 4자리 이상이어야 합니다', 0],
    ['1111', { data: { success: true, staff_id: 'staff-3' }, error: null }, 'PIN이 변경되었습니다', 1],
    ['1111', { data: null, error: null }, '직원을 찾을 수 없습니다.', 1],
  ])('changes a PIN to %s', async (typed, answer, message, calls) => {
    if (answer) db.onRpc('set_staff_pin', answer);
    const page = await openStaff();
    const pinButtons = [...page.dialog()!.querySelectorAll('button')].filter((button) => button.textContent === 'PIN 변경');
    await act(async () => pinButtons[2]!.click());
    const field = page.container.querySelector<HTMLInputElement>('input[aria-label="박지호 새 PIN"]')!;
    expect(field.maxLength).toBe(4);
    await typeInto(field, typed);
    await press(page.dialog()!, '저장');
    await settle();
    expect(page.message()).toBe(message);
    expect(db.callsOf('set_staff_pin')).toHaveLength(calls);
    if (calls) expect(db.callsOf('set_staff_pin')[0]).toMatchObject({ p_staff_id: 'staff-3', p_new_pin: typed, p_store_id: TEST_STORE_ID });
    await page.unmount();
  });

  it('switches a member at once and puts it back silently when the database refuses', async () => {
    let answer!: (value: Answer) => void;
    db.onRpc('pos_set_staff_active', () => new Promise((resolve) => (answer = resolve)));
    const page = await openStaff();
    const offButtons = () => [...page.dialog()!.querySelectorAll('button')].filter((button) => button.textContent === '비활성');
    expect(offButtons()).toHaveLength(3);
    await act(async () => offButtons()[2]!.click());
    expect(page.text()).toContain('박지호캐셔 (비활성)');
    expect(db.callsOf('pos_set_staff_active')).toEqual([expect.objectContaining({ p_staff_id: 'staff-3', p_is_active: false })]);
    await act(async () => answer({ data: null, error: null }));
    await settle();
    expect(page.text()).not.toContain('박지호캐셔 (비활성)');
    expect(page.message()).toBe('');
    await page.unmount();
  });
});
