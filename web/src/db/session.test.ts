import { createPosAuthSession } from './session';
import { createFakeDb, fakeSession } from '../testkit/fakeDb';
import { withPosAuthRetry } from './errors';

describe('anonymous POS session', () => {
  it('returns a stored session with an access token without signing in', async () => {
    const db = createFakeDb();
    db.session = fakeSession('stored');
    const { ensurePosAuthSession } = createPosAuthSession(db.client.auth);
    await expect(ensurePosAuthSession()).resolves.toMatchObject({ access_token: 'stored' });
    expect(db.authCounts.signInAnonymously).toBe(0);
  });

  it('shares one anonymous sign-in between simultaneous callers, and starts anew once settled', async () => {
    const db = createFakeDb();
    const { ensurePosAuthSession } = createPosAuthSession(db.client.auth);
    const [first, second] = await Promise.all([ensurePosAuthSession(), ensurePosAuthSession()]);
    expect(first).toBe(second);
    expect(db.authCounts.signInAnonymously).toBe(1);
    await ensurePosAuthSession();
    expect(db.authCounts.getSession).toBe(2);
  });

  it.each([
    ['the session read fails', (db: ReturnType<typeof createFakeDb>) => {
      db.authHandlers.getSession = () => ({ data: { session: null }, error: { message: 'storage broken' } });
    }],
    ['the sign-in answers an error', (db: ReturnType<typeof createFakeDb>) => {
      db.authHandlers.signInAnonymously = () => ({ data: { session: null, user: null }, error: { message: 'disabled' } });
    }],
    ['the sign-in gives no token', (db: ReturnType<typeof createFakeDb>) => {
      db.authHandlers.signInAnonymously = () => ({ data: { session: fakeSession(''), user: null }, error: null });
    }],
    ['the sign-in throws', (db: ReturnType<typeof createFakeDb>) => {
      db.authHandlers.signInAnonymously = () => {
        throw new TypeError('Failed to fetch');
      };
    }],
  ])('fails with POS_AUTH_SESSION_UNAVAILABLE when %s', async (_, breakIt) => {
    const db = createFakeDb();
    breakIt(db);
    const { ensurePosAuthSession } = createPosAuthSession(db.client.auth);
    await expect(ensurePosAuthSession()).rejects.toThrow(/^POS_AUTH_SESSION_UNAVAILABLE$/);
  });

  it('recovers by a new anonymous sign-in when the refresh fails', async () => {
    const db = createFakeDb();
    db.authHandlers.refreshSession = () => {
      throw new Error('refresh token revoked');
    };
    const { recoverPosAuthSession } = createPosAuthSession(db.client.auth);
    await expect(recoverPosAuthSession()).resolves.toMatchObject({ access_token: 'anon-1' });
  });

  it('a call wrapped in the retry gets the recovery failure when the session cannot be renewed', async () => {
    const db = createFakeDb();
    db.authHandlers.signInAnonymously = () => ({ data: { session: null, user: null }, error: { message: 'down' } });
    const { recoverPosAuthSession } = createPosAuthSession(db.client.auth);
    db.onRpc('verify_device_token', { data: null, error: { code: 'PGRST301', message: 'JWT expired' } });
    const call = () => db.client.rpc('verify_device_token', { p_token: 'MIR-ABC123' });
    await expect(withPosAuthRetry(call, recoverPosAuthSession)).rejects.toThrow('POS_AUTH_SESSION_UNAVAILABLE');
  });
});
