import { useNpayCheckpointSession } from './npayCheckpointSession';
import { installFakeBridge } from '../testkit/fakeBridge';
import { renderHook, settle } from '../testkit/render';

type Pairing = { storeId: string | null; token: string | null };
const useSession = ({ storeId, token }: Pairing) => useNpayCheckpointSession(storeId, token);

describe('Naver Pay checkpoint session', () => {
  it('sends the session when both store and token are known, null otherwise, on every change', async () => {
    const bridge = installFakeBridge().fail('npay_checkpoint_configure', 'CONNECT_CHECKPOINT_PREVIEW_CHANGED');
    const { rerender, unmount } = await renderHook(useSession, { storeId: 's1', token: null });
    await rerender({ storeId: 's1', token: 'tok' });
    await rerender({ storeId: 's1', token: 'tok' });
    await settle();
    expect(bridge.callsOf('npay_checkpoint_configure')).toEqual([
      { session: null },
      { session: { storeId: 's1', deviceOrderToken: 'tok' } },
    ]);
    await unmount();
  });
});
