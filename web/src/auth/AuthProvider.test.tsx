import { act, type ReactNode } from 'react';
import { supabase } from '../db/client';
import { fakeOf } from '../testkit/fakeDb';
import { PairedSession } from '../testkit/sessionProviders';
import { storePairing, TEST_DEVICE_TOKEN, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { render, settle, textOf } from '../testkit/render';
import { useAuth, type AuthValue } from './AuthProvider';
import { getPosDeviceId } from '../db/deviceId';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

const db = fakeOf(supabase);
const LATER = () => new Date(Date.now() + 12 * 3_600_000).toISOString();
const CASHIER = { id: 'staff-3', name: '박지호', role: 'cashier', avatar: null, is_active: true };
const OWNER = { id: 'staff-1', name: '김도윤', role: 'owner', avatar: '🧑‍💼', is_active: true };

function sessionAnswer(token: string, staff = CASHIER) {
  return { success: true, operator_token: token, expires_at: LATER(), staff: { ...staff, store_id: TEST_STORE_ID } };
}

beforeEach(() => {
  db.reset()
    .onRpc('get_store_staff_list', { data: [OWNER, CASHIER], error: null })
    .setRows('stores', [
      {
        id: TEST_STORE_ID,
        name: TEST_STORE_NAME,
        address: '옛 주소',
        road_address: '서울특별시 마포구 와우산로 12',
        detail_address: ' ',
        phone: '02-3141-5926',
        biz_number: '123-45-67890',
        owner_name: '김도윤',
        wifi_ssid: null,
        wifi_password: 'latte',
      },
    ]);
  storePairing();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

async function mount(children?: ReactNode) {
  const seen: { current: AuthValue | null } = { current: null };
  function Probe() {
    seen.current = useAuth();
    return null;
  }
  const rendered = await render(
    <PairedSession>
      <Probe />
      {children}
    </PairedSession>,
  );
  await settle();
  return { auth: () => seen.current!, ...rendered };
}

async function loginAs(auth: () => AuthValue, token: string) {
  db.onRpc('create_device_operator_session', { data: sessionAnswer(token), error: null });
  expect(await act(() => auth().login(CASHIER.id, '1234'))).toEqual({ success: true });
}

it('loads the store profile and the staff list', async () => {
  const { auth, unmount } = await mount();
  expect(auth()).toMatchObject({
    storeId: TEST_STORE_ID,
    storeName: TEST_STORE_NAME,
    storeAddress: '서울특별시 마포구 와우산로 12',
    storePhone: '02-3141-5926',
    storeWifiSsid: '',
    storeWifiPassword: 'latte',
    staffLoading: false,
    isMockMode: false,
  });
  expect(auth().staffList.map((member) => [member.name, member.avatar, member.storeId, member.permissions])).toEqual([
    ['김도윤', '🧑‍💼', TEST_STORE_ID, []],
    ['박지호', '👤', TEST_STORE_ID, []],
  ]);
  await unmount();
});

it('logs a failed staff list and leaves it empty', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const { auth, unmount } = await mount();
  db.onRpc('get_store_staff_list', { data: null, error: { message: 'down' } });
  await act(() => auth().refreshStaffList());
  expect(auth().staffList).toEqual([]);
  expect(error).toHaveBeenCalledWith('[POS Auth] Failed to load staff list:', { message: 'down' });
  await unmount();
});

it('logs in, and logs out at once while revoking the operator session', async () => {
  const { auth, unmount } = await mount();
  await loginAs(auth, 'operator-1');
  expect(auth()).toMatchObject({ staff: { id: CASHIER.id, name: '박지호' }, operatorToken: 'operator-1' });
  db.onRpc('revoke_store_operator_session', { data: null, error: { message: 'gone' } });
  act(() => auth().logout());
  expect(auth()).toMatchObject({ staff: null, operatorToken: null, operatorExpiresAt: null });
  await settle();
  expect(db.callsOf('revoke_store_operator_session')).toEqual([
    { p_operator_token: 'operator-1', p_device_id: localStorage.getItem('pos_device_id') },
  ]);
  expect(console.warn).toHaveBeenCalledWith('[POS Auth] operator session revoke failed', { message: 'gone' });
  expect(localStorage.getItem(`pos_staff_pin_cache_${TEST_STORE_ID}`)).not.toBeNull();
  await unmount();
});

it.each([
  ['the logged-in member with a later expiry', CASHIER.id, 'renewed', 1, 'renewed'],
  ['another member', OWNER.id, 'renewed', 1, 'operator-1'],
  ['an expiry in the past', CASHIER.id, 'renewed', -1, 'operator-1'],
  ['an empty token', CASHIER.id, '', 1, 'operator-1'],
])('refreshCurrentOperatorSession with %s', async (_, staffId, token, direction, kept) => {
  const { auth, unmount } = await mount();
  await loginAs(auth, 'operator-1');
  act(() => auth().refreshCurrentOperatorSession(staffId, token, new Date(Date.now() + direction * 60_000).toISOString()));
  expect(auth().operatorToken).toBe(kept);
  await unmount();
});

describe('runWithOperatorReauth', () => {
  const refused = { data: { success: false, error: 'POS_OPERATOR_PROOF_REQUIRED' }, error: null };
  const key = (name: string) => act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));

  function refusedOnce() {
    const seen: Array<string | null> = [];
    const action = async (token: string | null) => {
      seen.push(token);
      return token === 'renewed' ? { data: { success: true }, error: null } : refused;
    };
    return { seen, action };
  }

  it('asks once for two refused calls and repeats both with the new token', async () => {
    const { auth, container, unmount } = await mount();
    await loginAs(auth, 'operator-1');
    const first = refusedOnce();
    const second = refusedOnce();
    let answers!: Promise<unknown[]>;
    await act(async () => {
      answers = Promise.all([auth().runWithOperatorReauth(first.action), auth().runWithOperatorReauth(second.action)]);
    });
    expect(container.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(textOf(container)).toContain('PIN을 입력해 주세요');

    db.onRpc('create_device_operator_session', { data: { success: false, error: 'INVALID_PIN' }, error: null });
    for (const digit of '9999') await key(digit);
    await settle();
    expect(textOf(container)).toContain('PIN 번호가 일치하지 않습니다');

    db.onRpc('create_device_operator_session', { data: sessionAnswer('renewed'), error: null });
    for (const digit of '1234') await key(digit);
    await settle();
    expect(await answers).toEqual([
      { data: { success: true }, error: null },
      { data: { success: true }, error: null },
    ]);
    expect([first.seen, second.seen]).toEqual([
      ['operator-1', 'renewed'],
      ['operator-1', 'renewed'],
    ]);
    await settle();
    expect(auth().operatorToken).toBe('renewed');
    expect(container.querySelector('[role="dialog"]')).toBeNull();
    await unmount();
  });

  it('answers the first answers when the member logs out or cancels', async () => {
    const { auth, container, unmount } = await mount();
    await loginAs(auth, 'operator-1');
    const calls = [refusedOnce(), refusedOnce()];
    let answers!: Promise<unknown[]>;
    await act(async () => {
      answers = Promise.all(calls.map((call) => auth().runWithOperatorReauth(call.action)));
    });
    act(() => auth().logout());
    expect(await answers).toEqual([refused, refused]);
    expect(container.querySelector('[role="dialog"]')).toBeNull();

    await loginAs(auth, 'operator-2');
    let cancelled!: Promise<unknown>;
    await act(async () => {
      cancelled = auth().runWithOperatorReauth(refusedOnce().action);
    });
    await key('Escape');
    expect(await cancelled).toBe(refused);
    await unmount();
  });

  it('does not ask without a logged-in member', async () => {
    const { auth, container, unmount } = await mount();
    const call = refusedOnce();
    expect(await act(() => auth().runWithOperatorReauth(call.action))).toBe(refused);
    expect(call.seen).toEqual([null]);
    expect(container.querySelector('[role="dialog"]')).toBeNull();
    await unmount();
  });
});

it('sends the device token it was paired with', async () => {
  const { unmount } = await mount();
  expect(db.callsOf('get_store_staff_list').at(-1)).toEqual({
    p_store_id: TEST_STORE_ID,
    p_device_order_token: TEST_DEVICE_TOKEN,
    p_device_id: getPosDeviceId(),
    p_device_type: 'pos',
  });
  await unmount();
});
