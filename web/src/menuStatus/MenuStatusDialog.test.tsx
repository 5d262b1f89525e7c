import { act } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID } from '../testkit/pairing';
import { press, render, settle, textOf, typeInto } from '../testkit/render';
import { PairedSession } from '../testkit/sessionProviders';
import { MenuStatusDialog } from './MenuStatusDialog';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const MANAGER = { id: 'staff-2', name: '이서연', role: 'manager', avatar: null, is_active: true };
const LATER = () => new Date(Date.now() + 12 * 3_600_000).toISOString();
const OK = { data: { success: true }, error: null };

beforeEach(() => {
  localStorage.clear();
  storePairing();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  db.reset()
    .onRpc('get_store_staff_list', { data: [MANAGER], error: null })
    .onRpc('create_device_operator_session', { data: { success: true, operator_token: 'op-1', expires_at: LATER(), staff: { ...MANAGER, store_id: TEST_STORE_ID } }, error: null })
    .onTable('menus', {
      data: [
        { id: 'americano', name: '아메리카노', category_id: 'coffee', options: [{ id: 'size' }], created_at: '2025-01-01T00:00:00Z', menu_categories: { name: '커피' } },
        { id: 'cookie', name: '쿠키', category_id: 'dessert', options: [], created_at: '2025-01-01T00:00:00Z', menu_categories: { name: '디저트' } },
      ],
      error: null,
    })
    .onTable('store_menu_status', { data: [{ menu_id: 'americano', is_sold_out: false, stock_quantity: null, sales_status: 'on_sale' }], error: null })
    .onTable('store_menu_prices', { data: [{ menu_id: 'americano', exposed_choices: null }], error: null })
    .onTable('store_option_choice_status', { data: null, error: { message: 'read failed' } })
    .onTable('option_groups', {
      data: [{ id: 'size', name: '사이즈', type: 'single', required: true, sort_order: 1, choices: [{ id: 'regular', name: 'R' }, { id: 'large', name: 'L' }] }],
      error: null,
    });
});

async function mount({ logIn = true } = {}) {
  const seen: { login?: (id: string, pin: string) => Promise<unknown> } = {};
  function Host() {
    const auth = useAuth();
    seen.login = auth.login;
    return <MenuStatusDialog storeId={TEST_STORE_ID} onClose={() => undefined} />;
  }
  const rendered = await render(
    <PairedSession>
      <Host />
    </PairedSession>,
  );
  await settle();
  if (logIn) await act(async () => void (await seen.login!(MANAGER.id, '2468')));
  await settle();
  const card = (name: string) => rendered.container.querySelector<HTMLElement>(`.menu-status-card[data-menu="${name}"]`)!;
  return { ...rendered, card, text: () => textOf(rendered.container) };
}

it('reads the store menus and lists registered ones first, a failed status read counting as empty', async () => {
  const dialog = await mount();
  expect(db.queriesOf('menus')[0]!.columns).toBe('id, name, category_id, options, created_at, menu_categories!menus_category_id_fkey(name)');
  expect([...dialog.container.querySelectorAll('.menu-status-card')].map((card) => card.getAttribute('data-menu'))).toEqual(['아메리카노', '쿠키']);
  expect(dialog.card('쿠키').textContent).toContain('가격표 미등록');
  await press(dialog.container, '옵션 품절');
  expect(dialog.text()).toContain('R판매중 — 탭하여 품절');
  await dialog.unmount();
});

it('writes a sold-out switch with the device and operator proofs', async () => {
  db.onRpc('terminal_update_store_menu_status', OK);
  const dialog = await mount();
  await press(dialog.card('아메리카노'), '품절');
  await settle();
  expect(db.callsOf('terminal_update_store_menu_status')).toEqual([
    expect.objectContaining({
      p_store_id: TEST_STORE_ID, p_menu_id: 'americano', p_patch: { is_sold_out: true }, p_operator_token: 'op-1', p_staff_id: 'staff-2',
      p_device_order_token: expect.stringMatching(/^[0-9a-f]{64}$/), p_device_id: expect.any(String), p_device_type: 'pos',
    }),
  ]);
  expect(dialog.card('아메리카노').textContent).toContain('품절');
  expect(dialog.card('아메리카노').querySelector('.sold-out')).not.toBeNull();
  await dialog.unmount();
});

it.each([
  ['a refusal in the answer', { data: { success: false, error: 'INVALID_OPERATOR_SESSION' }, error: null }, '품절 변경 실패: INVALID_OPERATOR_SESSION'],
  ['a transport error', { data: null, error: { message: 'OWNER_OR_MANAGER_REQUIRED' } }, '품절 변경 실패: OWNER_OR_MANAGER_REQUIRED'],
  ['an error without a message', { data: null, error: { code: 'X' } }, '품절 변경 실패: 저장 실패'],
])('puts the previous state back after %s', async (_, answer, message) => {
  db.onRpc('terminal_update_store_menu_status', answer);
  const dialog = await mount();
  await press(dialog.card('아메리카노'), '품절');
  await settle();
  expect(dialog.text()).toContain(message);
  expect(dialog.card('아메리카노').querySelector('.menu-status-badge')!.textContent).toBe('판매중');
  await dialog.unmount();
});

it('refuses every status write without an operator session, before any call', async () => {
  const dialog = await mount({ logIn: false });
  await press(dialog.card('아메리카노'), '미전시');
  expect(dialog.text()).toContain('전시상태 변경 실패: POS 운영자 인증이 필요합니다.');
  await press(dialog.container, '옵션 노출');
  await press(dialog.container, '아메리카노커피');
  await press(dialog.container, '☑ L');
  expect(dialog.text()).toContain('옵션 노출 변경 실패: POS 운영자 인증이 필요합니다.');
  expect(dialog.text()).toContain('☑ L');
  expect(db.rpcCalls.filter((call) => call.name !== 'get_store_staff_list')).toEqual([]);
  await dialog.unmount();
});

it('takes digits or nothing as stock: a letter changes nothing, empty writes unlimited', async () => {
  db.onRpc('terminal_update_store_menu_status', OK);
  const dialog = await mount();
  const stock = () => dialog.container.querySelector<HTMLInputElement>('input[aria-label="아메리카노 재고"]')!;
  await typeInto(stock(), 'a');
  expect(db.callsOf('terminal_update_store_menu_status')).toEqual([]);
  await typeInto(stock(), '0');
  await settle();
  expect(dialog.card('아메리카노').querySelector('.menu-status-badge')!.textContent).toBe('품절');
  await typeInto(stock(), '');
  await settle();
  expect(db.callsOf('terminal_update_store_menu_status').map((args) => args.p_patch)).toEqual([{ stock_quantity: 0 }, { stock_quantity: null }]);
  expect(dialog.card('아메리카노').querySelector('.menu-status-badge')!.textContent).toBe('판매중');
  await dialog.unmount();
});

it('hides an exposed choice of an attached group and sends the whole object with the proofs', async () => {
  db.onRpc('pos_set_menu_exposed_choices', OK);
  const dialog = await mount();
  await press(dialog.container, '옵션 노출');
  await press(dialog.container, '아메리카노커피');
  await press(dialog.container, '☑ R');
  await settle();
  expect(db.callsOf('pos_set_menu_exposed_choices')).toEqual([
    expect.objectContaining({ p_menu_id: 'americano', p_exposed: { size: ['large'] }, p_operator_token: 'op-1', p_staff_id: 'staff-2' }),
  ]);
  expect(dialog.text()).toContain('☐ R');
  await dialog.unmount();
});
