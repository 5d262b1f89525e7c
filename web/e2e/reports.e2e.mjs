// The device status reports of a POS in desktop mode, against the hosted
// database stand-in: once paired, the version, the system report of the
// native side and the LAN address of the suite's own network land in the
// store's device row.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { pair } from './harness/session.mjs';

// The suite's network namespace gives this computer this address (web/e2e/run-suite.sh).
const LAN_ADDRESS = '192.168.77.10';

let harness;
let page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.open('/');
});

afterAll(async () => {
  await harness?.stop();
});

describe('a POS in the desktop program', () => {
  it('reports its version, its computer and its LAN address once it is paired', async () => {
    await pair(page);
    const deviceId = await page.evaluate(() => localStorage.getItem('pos_device_id'));
    expect(deviceId).toMatch(/^[0-9a-f-]{36}$/);
    const reported = () =>
      harness.standIn.rows(
        `select app_version, lan_address, system_report->>'schema' as schema, system_report->'os'->>'platform' as platform
         from public.store_devices
         where device_id = '${deviceId}' and system_report is not null and lan_address is not null`,
      );
    const [row] = await waitUntil(() => reported().length > 0 && reported(), 'the three reports', 30_000, 200);
    expect(row).toEqual({ app_version: '0.2.260', lan_address: LAN_ADDRESS, schema: '1', platform: 'linux' });
    await harness.shot('reports-01-paired');
  });
});
