import { act } from 'react';
import { supabase } from '../db/client';
import { reloadPage } from '../browser/reload';
import { fakeOf } from '../testkit/fakeDb';
import { flushPromises, useFakeClock } from '../testkit/fakeClock';
import { storePairing, DAY_MS, TEST_DEVICE_TOKEN, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import { render, settle } from '../testkit/render';
import { MAX_TIMER_WAIT_MS } from './expiryWatch';
import { SKIP_LEGACY_UPGRADE_KEY } from './pairingStorage';
import { StoreConnectionProvider, useStoreConnection, type StoreConnectionValue } from './StoreConnectionProvider';
import { getPosDeviceId } from '../db/deviceId';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());
vi.mock('../browser/reload', () => ({ reloadPage: vi.fn() }));

const db = fakeOf(supabase);
const OTHER_STORE = '5b1c0de0-0000-4000-8000-000000000002';
const STAFF = '5b1c0de0-0000-4000-8000-0000000000a1';

beforeEach(() => {
  db.reset().setRows('stores', [{ id: TEST_STORE_ID, name: TEST_STORE_NAME }]);
  vi.mocked(reloadPage).mockClear();
});

async function mount() {
  const seen: { current: StoreConnectionValue | null } = { current: null };
  function Probe() {
    seen.current = useStoreConnection();
    return <p data-shown="yes" />;
  }
  const rendered = await render(
    <StoreConnectionProvider>
      <Probe />
    </StoreConnectionProvider>,
  );
  await settle();
  const shown = () => rendered.container.querySelector('[data-shown]') !== null;
  return { value: () => seen.current!, shown, unmount: rendered.unmount };
}

const stored = (key: string) => localStorage.getItem(key);

describe('start-up check of the stored token', () => {
  it.each([
    ['refused for another store context', { code: '42501', message: 'denied', details: 'STORE_CONTEXT_MISMATCH' }, true],
    ['refused for another reason', { code: '42501', message: 'permission denied for table' }, false],
    ['a network failure', { code: '', message: 'TypeError: Failed to fetch' }, false],
  ])('%s: token removed %s', async (_, error, removed) => {
    storePairing();
    db.onRpc('get_store_staff_list', { data: null, error });
    const { value, unmount } = await mount();
    expect(db.callsOf('get_store_staff_list')).toEqual([
      { p_store_id: TEST_STORE_ID, p_device_order_token: TEST_DEVICE_TOKEN, p_device_id: getPosDeviceId(), p_device_type: 'pos' },
    ]);
    expect(stored('pos_device_order_token') === null).toBe(removed);
    expect(value()).toMatchObject({
      resolvedStoreId: TEST_STORE_ID,
      deviceOrderToken: removed ? null : TEST_DEVICE_TOKEN,
      requiresCredentialUpgrade: removed,
      requiresReconnect: false,
    });
    await unmount();
  });

  it('shows nothing while the check runs, and keeps the credential when it takes over 5 s', async () => {
    const clock = useFakeClock();
    storePairing();
    db.onRpc('get_store_staff_list', () => new Promise(() => undefined));
    const { shown, value, unmount } = await mount();
    expect(shown()).toBe(false);
    await act(() => clock.advance(5_000));
    expect(shown()).toBe(true);
    expect(value().deviceOrderToken).toBe(TEST_DEVICE_TOKEN);
    expect(db.rpcCalls[0]!.signal?.aborted).toBe(true);
    await unmount();
  });

  it('keeps the 5 s limit when the anonymous sign-in itself hangs', async () => {
    const clock = useFakeClock();
    storePairing();
    let release: () => void = () => undefined;
    const { getSession } = db.authHandlers;
    db.authHandlers.getSession = () =>
      new Promise((resolve) => {
        release = () => resolve({ data: { session: null }, error: null });
      });
    db.onRpc('get_store_staff_list', { data: [], error: null });
    try {
      const { shown, value, unmount } = await mount();
      expect(shown()).toBe(false);
      await act(() => clock.advance(5_000));
      expect(shown()).toBe(true);
      expect(value().deviceOrderToken).toBe(TEST_DEVICE_TOKEN);
      await unmount();
    } finally {
      // The session operations are shared by the whole file: end the hanging run.
      db.authHandlers.getSession = getSession;
      release();
      await flushPromises();
    }
  });

  it('wipes a corrupt pairing and asks for a new code', async () => {
    storePairing({ storeId: 'not-a-uuid' });
    const { value, unmount } = await mount();
    expect(value()).toMatchObject({ connection: null, requiresReconnect: true, requiresCredentialUpgrade: false });
    expect(['pos_store_id', 'pos_store_name', 'pos_device_order_token'].map(stored)).toEqual([null, null, null]);
    expect(db.rpcCalls).toEqual([]);
    await unmount();
  });
});

describe('store name', () => {
  it('is refreshed at once, on changes of the store row and on focus', async () => {
    storePairing({ token: null });
    db.setRows('stores', [{ id: TEST_STORE_ID, name: ' 새 이름 ' }]);
    const { value, unmount } = await mount();
    expect(value().connection).toEqual({ storeId: TEST_STORE_ID, storeName: '새 이름' });
    expect(stored('pos_store_name')).toBe('새 이름');

    const channel = db.channel(`pos-store-name:${TEST_STORE_ID}`)!;
    expect(channel.changeBindings.map((binding) => binding.filter)).toEqual([
      { event: 'UPDATE', schema: 'public', table: 'stores', filter: `id=eq.${TEST_STORE_ID}` },
    ]);
    db.setRows('stores', [{ id: TEST_STORE_ID, name: '바뀐 이름' }]);
    await act(async () => db.emitChange('stores', 'UPDATE', { new: { id: TEST_STORE_ID, name: '바뀐 이름' } }));
    await settle();
    expect(value().connection?.storeName).toBe('바뀐 이름');

    db.onTable('stores', { data: null, error: { message: 'network down' } });
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(value().connection?.storeName).toBe('바뀐 이름');
    await unmount();
    expect(channel.removed).toBe(true);
  });
});

describe('token expiry', () => {
  it('removes the token when it expires and asks for an upgrade', async () => {
    const clock = useFakeClock();
    storePairing({ expiresAt: new Date(Date.now() + 60 * 60_000).toISOString() });
    db.onRpc('get_store_staff_list', { data: [], error: null });
    const { value, unmount } = await mount();
    await act(() => clock.advance(60 * 60_000 - 1));
    expect(value().deviceOrderToken).toBe(TEST_DEVICE_TOKEN);
    await act(() => clock.advance(1));
    expect(value()).toMatchObject({ deviceOrderToken: null, deviceOrderTokenExpiresAt: null, requiresCredentialUpgrade: true });
    expect(stored('pos_device_order_token_expires_at')).toBeNull();
    await unmount();
  });

  it('waits beyond the longest timer in capped steps and ends at the real expiry', async () => {
    const clock = useFakeClock();
    const expiry = Date.now() + 30 * DAY_MS;
    storePairing({ expiresAt: new Date(expiry).toISOString() });
    db.onRpc('get_store_staff_list', { data: [], error: null });
    const waits = vi.spyOn(globalThis, 'setTimeout');
    const { value, unmount } = await mount();
    await act(() => clock.advance(expiry - Date.now() - 1));
    expect(value().deviceOrderToken).toBe(TEST_DEVICE_TOKEN);
    expect(Math.max(...waits.mock.calls.map((call) => Number(call[1] ?? 0)))).toBe(MAX_TIMER_WAIT_MS);
    await act(() => clock.advance(1));
    expect(value().deviceOrderToken).toBeNull();
    await unmount();
    // Thirty days of store-name refreshes run on the way: slow on a busy machine.
  }, 30_000);
});

describe('connectWithToken', () => {
  const expiresAt = () => new Date(Date.now() + 30 * DAY_MS).toISOString();
  const paired = (fields: Record<string, unknown> = {}) => ({
    success: true,
    device_type: 'pos',
    store_id: TEST_STORE_ID,
    store_name: TEST_STORE_NAME,
    device_order_token: TEST_DEVICE_TOKEN,
    device_order_token_expires_at: expiresAt(),
    ...fields,
  });

  it('stores the pairing, the order prefix, and reloads', async () => {
    sessionStorage.setItem(SKIP_LEGACY_UPGRADE_KEY, '1');
    db.onRpc('verify_device_token', { data: paired(), error: null });
    const { value, unmount } = await mount();
    const result = await act(() => value().connectWithToken(' mir-q4k2p7 '));
    expect(result).toEqual({ success: true, storeId: TEST_STORE_ID, storeName: TEST_STORE_NAME });
    expect(db.callsOf('verify_device_token')).toEqual([{ p_token: 'MIR-Q4K2P7' }]);
    expect([stored('pos_store_id'), stored('pos_device_order_token'), stored('pos_order_prefix')]).toEqual([
      TEST_STORE_ID,
      TEST_DEVICE_TOKEN,
      'Q',
    ]);
    expect(sessionStorage.getItem(SKIP_LEGACY_UPGRADE_KEY)).toBeNull();
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(value().isVerifying).toBe(false);
    await unmount();
  });

  const NO_RIGHT = '단말 주문 권한을 발급받지 못했습니다. 관리자에게 문의한 뒤 다시 연결해 주세요.';
  it.each([
    ['a call error', () => null, { message: 'upstream timeout' }, 'upstream timeout'],
    ['a refusal', () => ({ success: false, error: '유효하지 않거나 만료된 연결코드입니다.' }), null, '유효하지 않거나 만료된 연결코드입니다.'],
    ['a refusal without a reason', () => ({ success: false }), null, '토큰 검증에 실패했습니다'],
    ['a kiosk code', () => paired({ device_type: 'kiosk' }), null, 'POS용 토큰이 아닙니다'],
    ['a store id that is no UUID', () => paired({ store_id: 'store-1' }), null, '유효하지 않은 매장 ID입니다'],
    ['no device order token', () => paired({ device_order_token: null }), null, NO_RIGHT],
    ['an expiry equal to now', () => paired({ device_order_token_expires_at: new Date(Date.now()).toISOString() }), null, NO_RIGHT],
  ])('refuses %s and stores nothing', async (_, answer, error, text) => {
    useFakeClock();
    const data = answer();
    db.onRpc('verify_device_token', { data, error });
    const { value, unmount } = await mount();
    const result = await act(() => value().connectWithToken('MIR-Q4K2P7'));
    expect(result).toEqual({ success: false, error: text });
    expect(localStorage.length).toBe(0);
    expect(reloadPage).not.toHaveBeenCalled();
    await unmount();
  });
});

describe('upgradeLegacyCredential', () => {
  const renewed = (fields: Record<string, unknown> = {}) => ({
    success: true,
    store_id: TEST_STORE_ID,
    store_name: TEST_STORE_NAME,
    device_type: 'pos',
    device_order_token: TEST_DEVICE_TOKEN,
    device_order_token_expires_at: new Date(Date.now() + DAY_MS).toISOString(),
    ...fields,
  });

  it('renews the token of the known store without touching the order prefix', async () => {
    storePairing({ token: null, expiresAt: null });
    localStorage.setItem('pos_order_prefix', 'Q');
    db.onRpc('upgrade_legacy_terminal_with_staff_pin', { data: renewed(), error: null });
    const { value, unmount } = await mount();
    expect(value().requiresCredentialUpgrade).toBe(true);
    const result = await act(() => value().upgradeLegacyCredential(STAFF, '1357'));
    expect(result).toEqual({ success: true, storeId: TEST_STORE_ID, storeName: TEST_STORE_NAME });
    expect(db.callsOf('upgrade_legacy_terminal_with_staff_pin')[0]).toMatchObject({
      p_device_type: 'pos',
      p_staff_id: STAFF,
      p_pin: '1357',
      p_expected_store_id: TEST_STORE_ID,
    });
    expect(value()).toMatchObject({ deviceOrderToken: TEST_DEVICE_TOKEN, requiresCredentialUpgrade: false });
    expect(stored('pos_order_prefix')).toBe('Q');
    await unmount();
  });

  it.each([
    ['a PIN of three digits', STAFF, '135', null, '관리자와 4자리 PIN을 확인해 주세요.'],
    ['a staff id that is no UUID', 'owner', '1357', null, '관리자와 4자리 PIN을 확인해 주세요.'],
    ['a refusal', STAFF, '1357', { success: false, error: 'INVALID_PIN' }, 'INVALID_PIN'],
    ['a refusal with a message only', STAFF, '1357', { success: false, message: '잠김' }, '잠김'],
    ['a list answer', STAFF, '1357', [], '서버 응답 형식을 확인하지 못했습니다.'],
    ['another store', STAFF, '1357', 'other-store', '발급된 POS 연결 정보가 현재 장치와 일치하지 않습니다.'],
    ['a kiosk credential', STAFF, '1357', 'kiosk', '발급된 POS 연결 정보가 현재 장치와 일치하지 않습니다.'],
  ])('refuses %s', async (_, staffId, pin, answer, text) => {
    storePairing({ token: null, expiresAt: null });
    const data =
      answer === 'other-store' ? renewed({ store_id: OTHER_STORE }) : answer === 'kiosk' ? renewed({ device_type: 'kiosk' }) : answer;
    db.onRpc('upgrade_legacy_terminal_with_staff_pin', { data, error: null });
    const { value, unmount } = await mount();
    expect(await act(() => value().upgradeLegacyCredential(staffId, pin))).toEqual({ success: false, error: text });
    expect(stored('pos_device_order_token')).toBeNull();
    await unmount();
  });
});

it('disconnect forgets the pairing, skips the recovery and reloads', async () => {
  storePairing();
  db.onRpc('get_store_staff_list', { data: [], error: null });
  const { value, unmount } = await mount();
  act(() => value().disconnect());
  await flushPromises();
  expect(['pos_store_id', 'pos_store_name', 'pos_device_order_token', 'pos_device_order_token_expires_at'].map(stored)).toEqual([
    null,
    null,
    null,
    null,
  ]);
  expect(sessionStorage.getItem(SKIP_LEGACY_UPGRADE_KEY)).toBe('1');
  expect(reloadPage).toHaveBeenCalledTimes(1);
  await unmount();
});

