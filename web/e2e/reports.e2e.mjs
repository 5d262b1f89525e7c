// The device status reports of a POS inside the desktop program, against the
// hosted database stand-in: the page gets a stand-in of the shell's bridge
// (its version, its system report and its LAN address), pairs with the
// seed's code, and the version, the system report and the LAN address land
// in the store's device row.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serveDist, standInKeyPin } from './pages.mjs';

const dist = process.env.E2E_DIST;
const artifacts = process.env.E2E_ARTIFACTS;
const state = process.env.HOSTED_STATE_DIR;
if (!dist || !artifacts || !state) throw new Error('run the browser tests through web/e2e/run.sh');
const cluster = fileURLToPath(new URL('../../hosted/cluster.sh', import.meta.url));

const PAIRING_CODE = '7Q4K2P';
const SYSTEM_REPORT = { schema: 1, platform: 'linux', os: { product_name: 'Debian GNU/Linux 12' }, cpu: { logical_cores: 8 } };
const LAN_ADDRESS = '192.168.0.77';

/** One row of a query on the stand-in's database, as texts. */
function queryRow(sql) {
  const out = execFileSync(cluster, ['psql', state, '-d', 'mirelund', '-At', '-F', '\t', '-c', sql], { encoding: 'utf8' });
  return out.trim() ? out.trim().split('\t') : null;
}

let server;
let context;
let page;
let userDataDir;

beforeAll(async () => {
  server = await serveDist(dist);
  userDataDir = mkdtempSync(join(tmpdir(), 'mirelund-e2e-reports-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      `--ignore-certificate-errors-spki-list=${standInKeyPin(state)}`],
  });
  // What the desktop shell gives the page (the updater finds no update).
  await context.addInitScript(
    ({ system, address }) => {
      const answers = {
        'shell:app.info': { name: 'Mirelund POS', version: '0.2.260', identifier: 'local.mirelund.posapp' },
        'shell:updater.check': null,
        collect_system_info: system,
        get_local_lan_ip: address,
        init_printer: { enabled: true, connected: false, printers: [], error: 'no printer' },
        npay_checkpoint_configure: null,
      };
      window.__MIRELUND_SHELL__ = Object.freeze({
        label: 'main',
        invoke: async (command) => {
          if (command in answers) return answers[command];
          throw `Command ${command} not found`;
        },
        listen: () => () => undefined,
      });
    },
    { system: SYSTEM_REPORT, address: LAN_ADDRESS },
  );
  page = context.pages()[0] ?? (await context.newPage());
});

afterAll(async () => {
  await context?.close();
  server?.close();
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
});

describe('a POS in the desktop program', () => {
  it('reports its version, its computer and its LAN address once it is paired', async () => {
    await page.goto(`http://localhost:${server.address().port}/`);
    await page.locator('.pairing-code-box').first().click();
    await page.keyboard.type(PAIRING_CODE);
    await page.getByRole('button', { name: '연결하기' }).click();
    await page.getByText('직원을 선택해주세요').waitFor();

    const deviceId = await page.evaluate(() => localStorage.getItem('pos_device_id'));
    expect(deviceId).toMatch(/^[0-9a-f-]{36}$/);
    const sql = `select app_version, lan_address, system_report->>'platform', system_report->'cpu'->>'logical_cores'
                 from store_devices where device_id = '${deviceId}' and system_report is not null and lan_address is not null`;
    let row = null;
    for (let attempt = 0; attempt < 100 && !row; attempt += 1) {
      row = queryRow(sql);
      if (!row) await new Promise((resolve) => setTimeout(resolve, 200));
    }
    expect(row).toEqual(['0.2.260', LAN_ADDRESS, 'linux', '8']);
    await page.screenshot({ path: join(artifacts, 'reports-01-paired.png') });
  });
});
