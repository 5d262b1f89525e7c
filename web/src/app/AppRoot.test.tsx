import { act, useEffect } from 'react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate, type NavigateFunction } from 'react-router';
import { AppRoot } from './AppRoot';
import { RequireStaff } from './RequireStaff';
import { showsPairing } from './pairingGate';
import { startInterface } from './start';
import { render, settle } from '../testkit/render';
import { installFakeBridge } from '../testkit/fakeBridge';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_STORE_ID } from '../testkit/pairing';
import { supabase } from '../db/client';
import { RealtimeBrokerProvider, useRealtimeBroker } from '../realtime/RealtimeBrokerProvider';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { MainRoutes } from './MainRoutes';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

beforeEach(() => {
  // The connectivity probe finds the database up.
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('', { status: 200 }));
});

const placeholderShown = (container: HTMLElement) =>
  container.querySelector('.pairing-screen')
    ? 'pairing'
    : container.querySelector('.customer-display')
      ? 'customer display'
      : container.querySelector('[data-placeholder]')?.getAttribute('data-placeholder');

describe('route table', () => {
  it.each([
    ['/', 'pairing'],
    ['/queue', 'pairing'],
    ['/anything', 'pairing'],
    ['/customer-display', 'customer display'],
  ])('an unpaired device at %s shows %s', async (path, shown) => {
    const { container, unmount } = await render(
      <MemoryRouter initialEntries={[path]}>
        <AppRoot />
      </MemoryRouter>,
    );
    expect(placeholderShown(container)).toBe(shown);
    await unmount();
  });

  it.each(['/', '/queue'])('a paired device at %s shows the staff login', async (path) => {
    storePairing();
    fakeOf(supabase).onRpc('get_store_staff_list', { data: [{ id: 'staff-1', name: '김도윤', role: 'owner', is_active: true }], error: null });
    const { container, unmount } = await render(
      <MemoryRouter initialEntries={[path]}>
        <AppRoot />
      </MemoryRouter>,
    );
    await settle();
    expect(container.textContent).toContain('직원을 선택해주세요');
    expect(container.textContent).toContain('김도윤');
    await unmount();
  });

  it('hands the paired store to the realtime broker', async () => {
    storePairing();
    const db = fakeOf(supabase).onRpc('get_store_staff_list', { data: [], error: null });
    function Listen() {
      const broker = useRealtimeBroker();
      useEffect(() => broker.onPostgresChange({ table: 'orders' }, () => undefined), [broker]);
      return null;
    }
    const { unmount } = await render(
      <MemoryRouter>
        <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
          <StoreConnectionProvider>
            <RealtimeBrokerProvider>
              <Listen />
              <MainRoutes />
            </RealtimeBrokerProvider>
          </StoreConnectionProvider>
        </ConnectivityProvider>
      </MemoryRouter>,
    );
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(db.channel(`store:${TEST_STORE_ID}:bus`)).toBeDefined();
    await unmount();
    expect(db.channel(`store:${TEST_STORE_ID}:bus`)).toBeUndefined();
  });

  it.each([
    [false, { resolvedStoreId: null, deviceOrderToken: null, requiresCredentialUpgrade: false }, false],
    [true, { resolvedStoreId: null, deviceOrderToken: null, requiresCredentialUpgrade: false }, true],
    [true, { resolvedStoreId: 's1', deviceOrderToken: 't', requiresCredentialUpgrade: true }, true],
    [true, { resolvedStoreId: 's1', deviceOrderToken: null, requiresCredentialUpgrade: false }, false],
  ])('pairing gate: configured %s, %j → pairing %s', (configured, pairing, expected) => {
    expect(showsPairing(configured, pairing)).toBe(expected);
  });
});

describe('staff guard', () => {
  function Where({ onNavigate }: { onNavigate: (navigate: NavigateFunction) => void }) {
    onNavigate(useNavigate());
    return <p data-path={useLocation().pathname} />;
  }

  async function mountGuard(loggedIn: boolean) {
    let navigate!: NavigateFunction;
    const rendered = await render(
      <MemoryRouter initialEntries={['/order', '/queue']} initialIndex={1}>
        <Routes>
          <Route path="/" element={<Where onNavigate={(value) => (navigate = value)} />} />
          <Route element={<RequireStaff loggedIn={loggedIn} />}>
            <Route path="/queue" element={<Where onNavigate={(value) => (navigate = value)} />} />
          </Route>
          <Route path="/order" element={<Where onNavigate={(value) => (navigate = value)} />} />
        </Routes>
      </MemoryRouter>,
    );
    const path = () => rendered.container.querySelector('[data-path]')!.getAttribute('data-path');
    return { path, back: () => act(async () => void navigate(-1)), unmount: rendered.unmount };
  }

  it('sends a guarded path back to "/" without leaving it in the history', async () => {
    const guard = await mountGuard(false);
    expect(guard.path()).toBe('/');
    await guard.back();
    expect(guard.path()).toBe('/order');
    await guard.unmount();
  });

  it('shows the guarded screen to a logged-in member', async () => {
    const guard = await mountGuard(true);
    expect(guard.path()).toBe('/queue');
    await guard.unmount();
  });
});

describe('page start', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  async function startAt(path: string) {
    window.history.replaceState(null, '', path);
    const root = document.createElement('div');
    document.body.appendChild(root);
    await act(async () => startInterface(root));
    return root;
  }

  it('opens no context menu anywhere and routes by the real path', async () => {
    const root = await startAt('/customer-display');
    expect(placeholderShown(root)).toBe('customer display');
    const click = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    root.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  });

  it('calls init_printer in each window that loads the interface, inside the shell only', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const bridge = installFakeBridge().answer('init_printer', {
      enabled: true,
      connected: true,
      printers: [
        { port: 'COM1', baud_rate: 57600, connected: true },
        { port: 'COM3', baud_rate: 9600, connected: false },
      ],
      error: null,
    });
    await startAt('/');
    await startAt('/customer-display');
    await settle();
    expect(bridge.callsOf('init_printer')).toHaveLength(2);
    expect(log).toHaveBeenCalledWith('프린터 연결됨: COM1@57600');
  });

  it('only logs a printer failure', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installFakeBridge().fail('init_printer', 'config unreadable');
    const root = await startAt('/');
    await settle();
    expect(warn).toHaveBeenCalledWith('프린터 연결 실패:', 'config unreadable');
    expect(placeholderShown(root)).toBe('pairing');
  });
});
