import { createFakeDb, type Answer, type FakeDb } from '../testkit/fakeDb';
import { loginWithPin, renewOperatorSession, type LoginContext } from './login';
import { makePinCacheEntry, PIN_CACHE_KEY_PREFIX, PIN_CACHE_VALID_MS, writePinCacheEntry } from './pinCache';
import type { Staff } from './staff';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const TOKEN = 'ab'.repeat(32);
const NOW = Date.parse('2025-03-14T03:00:00.000Z');
const LATER = '2025-03-14T15:00:00.000Z';
const MEMBER: Staff = { id: 'staff-3', storeId: STORE, name: '박지호', role: 'cashier', permissions: [], avatar: '👤', isActive: true };
const SHA256_OF_1234 = '03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4';

const opened = (fields: Record<string, unknown> = {}) => ({
  success: true,
  operator_token: 'operator-1',
  expires_at: LATER,
  staff: { id: MEMBER.id, store_id: STORE, name: MEMBER.name, role: 'cashier', permissions: ['orders'], avatar: null },
  ...fields,
});

let db: FakeDb;
beforeEach(() => {
  db = createFakeDb();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

function context(fields: Partial<LoginContext> = {}): LoginContext {
  return {
    client: db.client,
    awaitSession: async () => undefined,
    storeId: STORE,
    deviceOrderToken: TOKEN,
    deviceId: 'device-1',
    now: () => NOW,
    connectivity: () => 'online',
    forcedOffline: false,
    staffList: [MEMBER],
    ...fields,
  };
}

const cacheText = () => localStorage.getItem(PIN_CACHE_KEY_PREFIX + STORE) ?? '';
const cached = () => JSON.parse(cacheText() || '{}')[MEMBER.id];

async function cachePin(pin: string, cachedAt = NOW) {
  writePinCacheEntry(STORE, await makePinCacheEntry(pin, MEMBER, cachedAt));
}

describe('online login', () => {
  it('opens an operator session and caches the PIN salted', async () => {
    db.onRpc('create_device_operator_session', { data: opened(), error: null });
    const outcome = await loginWithPin(context(), MEMBER.id, '1234');
    expect(db.callsOf('create_device_operator_session')).toEqual([
      {
        p_store_id: STORE,
        p_staff_id: MEMBER.id,
        p_pin: '1234',
        p_client_channel: 'pos',
        p_device_id: 'device-1',
        p_device_order_token: TOKEN,
      },
    ]);
    expect(outcome).toEqual({
      success: true,
      staff: { ...MEMBER, permissions: ['orders'], avatar: '👤' },
      operatorToken: 'operator-1',
      operatorExpiresAt: LATER,
    });
    expect(cached()).toMatchObject({ cachedAt: NOW, staff: { id: MEMBER.id }, salt: expect.stringMatching(/^[0-9a-f]{32}$/) });
    expect(cacheText()).not.toContain('"1234"');
  });

  it('takes the member from the staff list when the answer names none', async () => {
    db.onRpc('create_device_operator_session', { data: opened({ staff: null }), error: null });
    expect(await loginWithPin(context(), MEMBER.id, '1234')).toMatchObject({ success: true, staff: MEMBER });
  });

  it.each([
    ['inactive (tested before a lockout)', { success: false, error: 'Staff account is inactive', locked_until: LATER }, { reason: 'ACCOUNT_INACTIVE' }],
    ['locked until a time', { success: false, error: 'INVALID_PIN', locked_until: LATER }, { reason: 'LOCKED', lockedUntil: LATER }],
    ['locked by attempts', { success: false, error: 'Too many failed PIN attempts (5)' }, { reason: 'LOCKED' }],
    ['a wrong PIN', { success: false, error: 'INVALID_PIN' }, { reason: 'INVALID_PIN' }],
    ['an expiry in the past', opened({ expires_at: '2025-03-14T02:59:59.000Z' }), { reason: 'SERVICE_UNAVAILABLE' }],
    ['no operator token', opened({ operator_token: null }), { reason: 'SERVICE_UNAVAILABLE' }],
  ])('answers %s', async (_, data, refusal) => {
    db.onRpc('create_device_operator_session', { data, error: null });
    expect(await loginWithPin(context(), MEMBER.id, '1234')).toEqual({ success: false, ...refusal });
    expect(cacheText()).toBe('');
  });

  it('reports an incomplete answer', async () => {
    db.onRpc('create_device_operator_session', { data: opened({ staff: null, expires_at: null }), error: null });
    await loginWithPin(context({ staffList: [] }), MEMBER.id, '1234');
    expect(console.warn).toHaveBeenCalledWith('[POS Auth] operator session response is incomplete', {
      staff: false,
      operator_token: true,
      expires_at: false,
    });
  });

  it('needs the device order token', async () => {
    expect(await loginWithPin(context({ deviceOrderToken: null }), MEMBER.id, '1234')).toEqual({
      success: false,
      reason: 'SERVICE_UNAVAILABLE',
    });
    expect(db.rpcCalls).toEqual([]);
  });
});

describe('offline login', () => {
  const failing: Answer = { data: null, error: { message: 'TypeError: Failed to fetch' } };

  it.each([
    ['an error while online: the cache is not consulted', 'online', failing, 'SERVICE_UNAVAILABLE'],
    ['an error while offline: the cache decides', 'offline', failing, 'ok'],
    ['a thrown failure while offline', 'offline', 'throw', 'ok'],
  ] as const)('%s', async (_, state, answer, expected) => {
    await cachePin('1234');
    db.onRpc('create_device_operator_session', () => {
      if (answer === 'throw') throw new Error('socket closed');
      return answer;
    });
    const outcome = await loginWithPin(context({ connectivity: () => state }), MEMBER.id, '1234');
    if (expected === 'ok') expect(outcome).toEqual({ success: true, staff: MEMBER, operatorToken: null, operatorExpiresAt: null });
    else expect(outcome).toEqual({ success: false, reason: expected });
  });

  it.each([
    ['the cached PIN', '1234', 0, true],
    ['another PIN', '4321', 0, false],
    ['an entry 7 days and 1 ms old', '1234', PIN_CACHE_VALID_MS + 1, false],
  ])('while forced offline, %s (PIN %s, %i ms old) logs in: %s', async (_, pin, age, succeeds) => {
    await cachePin('1234', NOW - age);
    const outcome = await loginWithPin(context({ forcedOffline: true }), MEMBER.id, pin);
    expect(outcome.success).toBe(succeeds);
    if (!outcome.success) expect(outcome.reason).toBe('OFFLINE_AUTH_UNAVAILABLE');
    expect(db.rpcCalls).toEqual([]);
  });

  it('refuses without a store or a cache entry', async () => {
    await cachePin('1234');
    expect(await loginWithPin(context({ forcedOffline: true, storeId: '' }), MEMBER.id, '1234')).toMatchObject({ success: false });
    expect(await loginWithPin(context({ forcedOffline: true }), 'staff-9', '1234')).toMatchObject({ success: false });
    expect(console.warn).toHaveBeenCalledWith('[POS Auth] offline + 캐시 없음/만료 — 로그인 거부:', 'staff-9');
  });

  it('rewrites an unsalted entry of an older release salted, keeping its age', async () => {
    const cachedAt = NOW - 3 * 86_400_000;
    localStorage.setItem(PIN_CACHE_KEY_PREFIX + STORE, JSON.stringify({ [MEMBER.id]: { hash: SHA256_OF_1234, cachedAt, staff: MEMBER } }));
    expect(await loginWithPin(context({ forcedOffline: true }), MEMBER.id, '1234')).toMatchObject({ success: true });
    expect(cached()).toMatchObject({ cachedAt, salt: expect.any(String), iterations: expect.any(Number) });
    expect(cacheText()).not.toContain(SHA256_OF_1234);
    expect(await loginWithPin(context({ forcedOffline: true }), MEMBER.id, '1234')).toMatchObject({ success: true });
  });

  it('refuses when the page cannot hash', async () => {
    await cachePin('1234');
    vi.spyOn(crypto.subtle, 'importKey').mockRejectedValue(new Error('not a secure context'));
    expect(await loginWithPin(context({ forcedOffline: true }), MEMBER.id, '1234')).toEqual({
      success: false,
      reason: 'OFFLINE_AUTH_UNAVAILABLE',
    });
    expect(console.error).toHaveBeenCalledWith('[POS Auth] offline hash 비교 실패:', expect.any(Error));
  });
});

describe('renewing the operator session', () => {
  it.each([
    ['a new token for the member', opened(), 'renewed'],
    ['a wrong PIN', { success: false, error: 'INVALID_PIN' }, 'PIN 번호가 일치하지 않습니다'],
    ['a lockout', { success: false, locked_until: LATER }, '잠시 후 다시 입력해 주세요'],
    ['an inactive account', { success: false, error: 'Staff account is inactive' }, 'close'],
    ['a token for another member', opened({ staff: { id: 'staff-9', name: '다른 직원' } }), 'close'],
    ['an expired token', opened({ expires_at: '2025-03-14T02:00:00.000Z' }), 'close'],
  ])('%s: %s', async (_, data, expected) => {
    db.onRpc('create_device_operator_session', { data, error: null });
    const outcome = await renewOperatorSession(context(), MEMBER, '1234');
    if (expected === 'renewed') expect(outcome).toMatchObject({ kind: 'renewed', operatorToken: 'operator-1', operatorExpiresAt: LATER });
    else if (expected === 'close') expect(outcome).toEqual({ kind: 'close' });
    else expect(outcome).toEqual({ kind: 'retry', hint: expected });
  });

  it('closes without a device token or on a call error', async () => {
    expect(await renewOperatorSession(context({ deviceOrderToken: null }), MEMBER, '1234')).toEqual({ kind: 'close' });
    db.onRpc('create_device_operator_session', { data: null, error: { message: 'down' } });
    expect(await renewOperatorSession(context(), MEMBER, '1234')).toEqual({ kind: 'close' });
    expect(console.error).toHaveBeenCalledWith('[POS Auth] operator reauth error:', { message: 'down' });
  });
});
