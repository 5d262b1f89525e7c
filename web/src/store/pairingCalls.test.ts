import { createFakeDb } from '../testkit/fakeDb';
import { POS_AUTH_SESSION_UNAVAILABLE } from '../db/session';
import { SESSION_UNAVAILABLE_TEXT, verifyPairingCode } from './pairingCalls';

const NOW = Date.parse('2025-03-14T03:00:00.000Z');

describe('pairing without a usable session', () => {
  it('tells staff to fix the clock when no session can be had, without calling', async () => {
    const db = createFakeDb();
    const outcome = await verifyPairingCode(
      {
        client: db.client,
        ensureSession: () => Promise.reject(new Error(POS_AUTH_SESSION_UNAVAILABLE)),
        recoverSession: async () => undefined,
      },
      'MIR-7Q4K2P',
      () => NOW,
    );
    expect(outcome).toEqual({ success: false, error: SESSION_UNAVAILABLE_TEXT });
    expect(db.rpcCalls).toEqual([]);
  });

  it('renews an expired session once and asks again', async () => {
    const db = createFakeDb();
    const answers = [
      { data: null, error: { code: 'PGRST303', message: 'JWT expired' } },
      { data: { success: false, error: '유효하지 않거나 만료된 연결코드입니다.' }, error: null },
    ];
    db.onRpc('verify_device_token', () => answers.shift()!);
    const recoverSession = vi.fn(async () => undefined);
    const outcome = await verifyPairingCode({ client: db.client, ensureSession: async () => undefined, recoverSession }, 'mir-7q4k2p', () => NOW);
    expect(outcome).toEqual({ success: false, error: '유효하지 않거나 만료된 연결코드입니다.' });
    expect(recoverSession).toHaveBeenCalledTimes(1);
    expect(db.callsOf('verify_device_token')).toEqual([{ p_token: 'MIR-7Q4K2P' }, { p_token: 'MIR-7Q4K2P' }]);
  });
});
