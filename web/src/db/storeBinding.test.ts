import { createPosAuthSession } from './session';
import { createStoreSessionBinder, type StoreProof } from './storeBinding';
import { createFakeDb, fakeSession } from '../testkit/fakeDb';

const STORE = '5b1c0de0-0000-4000-8000-000000000001';
const TOKEN = 'a'.repeat(64);

function setUp(proof: StoreProof = { storeId: STORE, deviceOrderToken: TOKEN, deviceId: 'device-1' }) {
  const db = createFakeDb();
  const current = { ...proof };
  db.onRpc('pos_bind_session_store', { data: { success: true, store_id: STORE }, error: null });
  const session = createPosAuthSession(db.client.auth, createStoreSessionBinder(db.client, () => current));
  return { db, current, ...session };
}

describe('pairing the session with the store', () => {
  it('proves the store once per session user, store and token before callers get the session', async () => {
    const { db, current, ensurePosAuthSession, recoverPosAuthSession } = setUp();
    db.session = fakeSession('stored');
    await Promise.all([ensurePosAuthSession(), ensurePosAuthSession()]);
    await ensurePosAuthSession();
    expect(db.callsOf('pos_bind_session_store')).toEqual([
      { p_store_id: STORE, p_device_order_token: TOKEN, p_device_id: 'device-1', p_device_type: 'pos' },
    ]);
    current.deviceOrderToken = 'b'.repeat(64); // a renewed token
    await ensurePosAuthSession();
    db.authHandlers.refreshSession = () => ({ data: { session: null, user: null }, error: { message: 'revoked' } });
    await recoverPosAuthSession(); // a new anonymous user
    expect(db.callsOf('pos_bind_session_store').map((call) => call.p_device_order_token)).toEqual([
      TOKEN, 'b'.repeat(64), 'b'.repeat(64),
    ]);
  });

  it.each([
    ['no store is stored', { storeId: null, deviceOrderToken: TOKEN, deviceId: 'd' }],
    ['no token is stored', { storeId: STORE, deviceOrderToken: null, deviceId: 'd' }],
  ])('asks nothing when %s', async (_, proof) => {
    const { db, ensurePosAuthSession } = setUp(proof);
    await ensurePosAuthSession();
    expect(db.callsOf('pos_bind_session_store')).toEqual([]);
  });

  it('hands the session out when the proof is refused, and tries again on the next call', async () => {
    const { db, ensurePosAuthSession } = setUp();
    db.onRpc('pos_bind_session_store', { data: null, error: { code: '42501', message: 'VALID_PAIRED_DEVICE_REQUIRED' } });
    await expect(ensurePosAuthSession()).resolves.toMatchObject({ access_token: 'anon-1' });
    db.onRpc('pos_bind_session_store', { data: { success: true }, error: null });
    await ensurePosAuthSession();
    await ensurePosAuthSession();
    expect(db.callsOf('pos_bind_session_store')).toHaveLength(2);
  });
});
