import { act } from 'react';
import { ConnectivityProvider, useConnectivity, type ConnectivityValue } from './ConnectivityProvider';
import { render, renderHook } from '../testkit/render';
import type { ProbeResult } from './monitor';

const alwaysUp = async (): Promise<ProbeResult> => ({ ok: true, rttMs: 1 });

async function mountProvider() {
  const seen: { current: ConnectivityValue | null } = { current: null };
  function Probe() {
    seen.current = useConnectivity();
    return null;
  }
  const rendered = await render(
    <ConnectivityProvider prober={alwaysUp}>
      <Probe />
    </ConnectivityProvider>,
  );
  return { seen, unmount: rendered.unmount };
}

describe('ConnectivityProvider', () => {
  it('starts forced offline when the stored flag says so', async () => {
    localStorage.setItem('pos_force_offline', '1');
    const { seen, unmount } = await mountProvider();
    expect(seen.current).toMatchObject({ state: 'offline', isForcedOffline: true });
    await unmount();
  });

  it('stores the force flag and follows another window that lifts it', async () => {
    const { seen, unmount } = await mountProvider();
    await act(async () => seen.current!.setForceOffline(true));
    expect(localStorage.getItem('pos_force_offline')).toBe('1');
    expect(seen.current).toMatchObject({ state: 'offline', isForcedOffline: true });

    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'pos_force_offline', oldValue: '1', newValue: null }));
    });
    expect(seen.current).toMatchObject({ state: 'online', isForcedOffline: false });

    await act(async () => seen.current!.setForceOffline(false));
    expect(localStorage.getItem('pos_force_offline')).toBeNull();
    await unmount();
  });

  it('fails outside its holder with the text that names both', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(renderHook(useConnectivity, undefined)).rejects.toThrow('useConnectivity must be inside ConnectivityProvider');
  });
});
