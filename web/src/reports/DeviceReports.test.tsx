import { MemoryRouter } from 'react-router';
import { act } from 'react';
import { supabase } from '../db/client';
import { installFakeBridge } from '../testkit/fakeBridge';
import { useFakeClock } from '../testkit/fakeClock';
import { fakeOf } from '../testkit/fakeDb';
import { storePairing, TEST_DEVICE_TOKEN, TEST_STORE_ID } from '../testkit/pairing';
import { render, settle } from '../testkit/render';
import { MainRoutes } from '../app/MainRoutes';
import { ConnectivityProvider } from '../connectivity/ConnectivityProvider';
import { RealtimeBrokerProvider } from '../realtime/RealtimeBrokerProvider';
import { StoreConnectionProvider } from '../store/StoreConnectionProvider';
import { DeviceReports } from './DeviceReports';
import { resetVersionReported, SYSTEM_REPORT_INTERVAL_MS } from './reportCalls';
import { getPosDeviceId } from '../db/deviceId';

vi.mock('../db/client', async () => (await import('../testkit/fakeDb')).fakeClientModule());

// With the main routes, as the window runs them (they send the LAN address);
// without them, hours of simulated time run only the reports' own timers
// instead of every poll of the main screens.
function renderReports({ withMainRoutes = true } = {}) {
  return render(
    <MemoryRouter>
      <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
        <StoreConnectionProvider>
          <RealtimeBrokerProvider>
            <DeviceReports />
            {withMainRoutes && <MainRoutes />}
          </RealtimeBrokerProvider>
        </StoreConnectionProvider>
      </ConnectivityProvider>
    </MemoryRouter>,
  );
}

function answerReports() {
  const db = fakeOf(supabase);
  db.reset();
  for (const name of ['terminal_report_device_version', 'terminal_report_device_system', 'pos_report_pos_lan_address']) {
    db.onRpc(name, { data: { success: true }, error: null });
  }
  db.onRpc('get_store_staff_list', { data: [], error: null });
  const bridge = installFakeBridge()
    .answer('shell:app.info', { name: 'Mirelund POS', version: '0.2.260', identifier: 'local.mirelund.posapp' })
    .answer('collect_system_info', { schema: 1, platform: 'linux' })
    .answer('get_local_lan_ip', '192.168.0.23')
    .answer('npay_checkpoint_configure', null)
    .answer('init_printer', { enabled: true, connected: false, printers: [], error: null });
  return { db, bridge };
}

beforeEach(() => {
  resetVersionReported();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

describe('device status reports of a paired POS', () => {
  it('sends the LAN address, the version and the system report at once', async () => {
    const clock = useFakeClock();
    storePairing();
    const { db } = answerReports();
    const { unmount } = await renderReports();
    await act(() => clock.advance(100));
    await settle();

    expect(db.callsOf('pos_report_pos_lan_address')).toEqual([
      { p_store_id: TEST_STORE_ID, p_address: '192.168.0.23', p_device_order_token: TEST_DEVICE_TOKEN, p_device_id: getPosDeviceId() },
    ]);
    expect(db.callsOf('terminal_report_device_version')).toHaveLength(1);
    expect(db.callsOf('terminal_report_device_system')).toHaveLength(1);
    expect(db.callsOf('terminal_report_device_system')[0]!.p_system).toEqual({ schema: 1, platform: 'linux' });
    await unmount();
  });

  it('sends the system report again every 6 hours, the version once, and nothing after unmounting', async () => {
    const clock = useFakeClock();
    storePairing();
    const { db, bridge } = answerReports();
    const { unmount } = await renderReports({ withMainRoutes: false });
    await act(() => clock.advance(100));
    await settle();
    expect(db.callsOf('terminal_report_device_system')).toHaveLength(1);

    await act(() => clock.advance(SYSTEM_REPORT_INTERVAL_MS));
    await settle();
    expect(db.callsOf('terminal_report_device_system')).toHaveLength(2);
    expect(db.callsOf('terminal_report_device_version')).toHaveLength(1);
    expect(bridge.callsOf('collect_system_info')).toHaveLength(2);
    await unmount();

    await act(() => clock.advance(SYSTEM_REPORT_INTERVAL_MS));
    expect(db.callsOf('terminal_report_device_system')).toHaveLength(2);
  });

  it('reports nothing outside the desktop shell', async () => {
    storePairing();
    const db = fakeOf(supabase);
    const before = db.rpcCalls.length;
    db.onRpc('get_store_staff_list', { data: [], error: null });
    const { unmount } = await renderReports();
    await settle();
    expect(db.rpcCalls.slice(before).map((call) => call.name).filter((name) => name.includes('report') && name !== 'pos_report_payment_recovery_pending')).toEqual([]);
    await unmount();
  });
});
