import { createFakeDb, type FakeDb } from '../testkit/fakeDb';
import { storePairing, TEST_DEVICE_TOKEN, TEST_STORE_ID, TEST_STORE_NAME } from '../testkit/pairing';
import {
  reportDeviceSystem,
  reportDeviceVersion,
  reportLanAddress,
  resetVersionReported,
  type ReportDeps,
} from './reportCalls';

const DEVICE_ID = 'b7a8f0f2-3c1d-4e5f-8a9b-0c1d2e3f4a5b';
const SYSTEM = { schema: 1, platform: 'linux', os: { product_name: 'Debian GNU/Linux 12' } };

let db: FakeDb;
let deps: ReportDeps;
let warned: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetVersionReported();
  storePairing();
  db = createFakeDb();
  deps = {
    client: db.client,
    awaitSession: async () => undefined,
    recoverSession: async () => undefined,
    deviceId: () => DEVICE_ID,
    appVersion: async () => '0.2.260',
  };
  warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('version report', () => {
  it('reports once per page after it succeeded', async () => {
    db.onRpc('terminal_report_device_version', { data: { success: true }, error: null });
    expect(await reportDeviceVersion(deps, TEST_DEVICE_TOKEN)).toBe(true);
    expect(await reportDeviceVersion(deps, TEST_DEVICE_TOKEN)).toBe(true);
    expect(db.callsOf('terminal_report_device_version')).toEqual([
      {
        p_device_id: DEVICE_ID,
        p_store_id: TEST_STORE_ID,
        p_device_type: 'pos',
        p_app_version: '0.2.260',
        p_device_order_token: TEST_DEVICE_TOKEN,
        p_store_name: TEST_STORE_NAME,
      },
    ]);
  });

  it('goes to the legacy procedure where the server lacks the new one, without the token', async () => {
    localStorage.setItem('pos_store_name', '   ');
    db.onRpc('report_device_version', { data: null, error: null });
    expect(await reportDeviceVersion(deps, TEST_DEVICE_TOKEN)).toBe(true);
    expect(db.callsOf('report_device_version')).toEqual([
      { p_device_id: DEVICE_ID, p_store_id: TEST_STORE_ID, p_device_type: 'pos', p_app_version: '0.2.260', p_store_name: null },
    ]);
  });

  it.each([
    ['a database error', { data: null, error: { code: '42501', message: 'DEVICE_TOKEN_INVALID' } }, '[POS] 버전 신고 실패:', 'DEVICE_TOKEN_INVALID'],
    ['a refusal', { data: { success: false, error: 'INVALID_APP_VERSION' }, error: null }, '[POS] 버전 신고 거부:', 'INVALID_APP_VERSION'],
  ])('%s is logged and the next page load tries again', async (_case, answer, tag, detail) => {
    db.onRpc('terminal_report_device_version', answer);
    expect(await reportDeviceVersion(deps, TEST_DEVICE_TOKEN)).toBe(false);
    expect(warned).toHaveBeenCalledWith(tag, detail);
  });

  it('sends nothing without a store or a version', async () => {
    await reportDeviceVersion({ ...deps, appVersion: () => Promise.reject(new Error('application version unknown')) }, TEST_DEVICE_TOKEN);
    localStorage.removeItem('pos_store_id');
    await reportDeviceVersion(deps, TEST_DEVICE_TOKEN);
    expect(db.rpcCalls).toHaveLength(0);
    expect(warned).not.toHaveBeenCalled();
  });
});

describe('system report', () => {
  it('passes the collected report on unchanged', async () => {
    db.onRpc('terminal_report_device_system', { data: { success: true }, error: null });
    await reportDeviceSystem(deps, TEST_DEVICE_TOKEN, async () => SYSTEM);
    expect(db.callsOf('terminal_report_device_system')).toEqual([
      {
        p_device_id: DEVICE_ID,
        p_store_id: TEST_STORE_ID,
        p_device_type: 'pos',
        p_device_order_token: TEST_DEVICE_TOKEN,
        p_app_version: '0.2.260',
        p_system: SYSTEM,
      },
    ]);
  });

  it('skips what is no plain object, logs a database error and swallows the rest', async () => {
    await reportDeviceSystem(deps, TEST_DEVICE_TOKEN, async () => [SYSTEM]);
    await reportDeviceSystem(deps, TEST_DEVICE_TOKEN, () => Promise.reject('collect failed'));
    expect(db.rpcCalls).toHaveLength(0);
    // The server without the procedure: there is no legacy form.
    await reportDeviceSystem(deps, TEST_DEVICE_TOKEN, async () => SYSTEM);
    expect(warned).toHaveBeenCalledWith(
      '[POS] PC 상태 보고 실패:',
      'Could not find the function public.terminal_report_device_system in the schema cache',
    );
  });
});

describe('LAN address report', () => {
  it('reports the trimmed address, through the legacy procedure where needed', async () => {
    const logged = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    db.onRpc('pos_report_pos_lan_address', { data: { success: true }, error: null });
    await reportLanAddress(deps, TEST_STORE_ID, TEST_DEVICE_TOKEN, async () => ' 192.168.0.23\n');
    expect(db.callsOf('pos_report_pos_lan_address')).toEqual([
      { p_store_id: TEST_STORE_ID, p_address: '192.168.0.23', p_device_order_token: TEST_DEVICE_TOKEN, p_device_id: DEVICE_ID },
    ]);
    expect(logged).toHaveBeenCalledWith('[POS LAN] LAN address report completed');

    const legacy = createFakeDb().onRpc('report_pos_lan_address', { data: null, error: null });
    await reportLanAddress({ ...deps, client: legacy.client }, TEST_STORE_ID, TEST_DEVICE_TOKEN, async () => '10.0.0.5');
    expect(legacy.callsOf('report_pos_lan_address')).toEqual([{ p_store_id: TEST_STORE_ID, p_address: '10.0.0.5' }]);
  });

  it('logs a detection failure and sends nothing; a blank address stops silently', async () => {
    await reportLanAddress(deps, TEST_STORE_ID, TEST_DEVICE_TOKEN, () => Promise.reject('no adapter with a default route'));
    expect(warned).toHaveBeenCalledWith('[POS LAN] IP 감지 실패:', 'no adapter with a default route');
    await reportLanAddress(deps, TEST_STORE_ID, TEST_DEVICE_TOKEN, async () => '  ');
    expect(db.rpcCalls).toHaveLength(0);
    expect(warned).toHaveBeenCalledTimes(1);
  });

  it('logs a refusal of the database', async () => {
    db.onRpc('pos_report_pos_lan_address', { data: null, error: { code: '42501', message: 'DEVICE_TOKEN_INVALID' } });
    await reportLanAddress(deps, TEST_STORE_ID, TEST_DEVICE_TOKEN, async () => '10.0.0.5');
    expect(warned).toHaveBeenCalledWith('[POS LAN] 보고 실패:', 'DEVICE_TOKEN_INVALID');
  });
});
