// The mandatory update as the window "main" shows it, in a real browser with
// a stand-in of the shell's bridge: the download with its progress above
// every other screen, and the screen that lets the operator go on after the
// third failure. Screenshots of each.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serveDist, standInKeyPin } from './pages.mjs';

const dist = process.env.E2E_DIST;
const artifacts = process.env.E2E_ARTIFACTS;
const state = process.env.HOSTED_STATE_DIR;
if (!dist || !artifacts || !state) throw new Error('run the browser tests through web/e2e/run.sh');

let server;
let browser;
let userDataDir;

/** A page whose shell offers 0.2.261; `install` plays the download in the page. */
async function pageWithShell(install) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ({ installSource }) => {
      const listeners = new Map();
      const emit = (event, payload) => (listeners.get(event) ?? []).forEach((handler) => handler(payload));
      const install = new Function('emit', `return (${installSource})(emit);`);
      window.__installs = 0;
      window.__MIRELUND_SHELL__ = Object.freeze({
        label: 'main',
        invoke: async (command) => {
          if (command === 'shell:app.info') return { name: 'Mirelund POS', version: '0.2.260', identifier: 'local.mirelund.posapp' };
          if (command === 'shell:updater.check') return { version: '0.2.261' };
          if (command === 'shell:updater.downloadAndInstall') {
            window.__installs += 1;
            return install(emit);
          }
          if (command === 'init_printer') return { enabled: true, connected: false, printers: [], error: 'no printer' };
          throw `Command ${command} not found`;
        },
        listen: (event, handler) => {
          listeners.set(event, [...(listeners.get(event) ?? []), handler]);
          return () => listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
        },
      });
    },
    { installSource: install.toString() },
  );
  return context.newPage();
}

beforeAll(async () => {
  server = await serveDist(dist);
  userDataDir = mkdtempSync(join(tmpdir(), 'mirelund-e2e-update-'));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      `--ignore-certificate-errors-spki-list=${standInKeyPin(state)}`],
  });
});

afterAll(async () => {
  await browser?.close();
  server?.close();
  if (userDataDir) rmSync(userDataDir, { recursive: true, force: true });
});

describe('the update screen', () => {
  it('covers every other screen while the update downloads', async () => {
    // 400 of 1,000 bytes, then the download goes on without an end.
    const page = await pageWithShell((emit) => {
      emit('shell:updater.progress', { event: 'Started', data: { contentLength: 1000 } });
      emit('shell:updater.progress', { event: 'Progress', data: { chunkLength: 400 } });
      return new Promise(() => undefined);
    });
    await page.goto(`http://localhost:${server.address().port}/`);
    await page.getByText('v0.2.261 — 40%').waitFor();
    expect(await page.getByText('업데이트가 완료될 때까지 POS를 사용할 수 없습니다.').isVisible()).toBe(true);
    // The screen beneath cannot be reached.
    const covering = await page.evaluate(() => document.elementFromPoint(640, 700)?.closest('.update-overlay') !== null);
    expect(covering).toBe(true);
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('pos_update_health')))).toMatchObject({
      fromVersion: '0.2.260',
      toVersion: '0.2.261',
    });
    await page.screenshot({ path: join(artifacts, 'update-01-downloading.png') });
    await page.context().close();
  });

  it('tries three times and then lets the operator go on with the current version', async () => {
    const page = await pageWithShell(() => Promise.reject('the update package is refused: signed with another key'));
    await page.goto(`http://localhost:${server.address().port}/`);
    await page.getByText('(재시도 1/3)').waitFor();
    await page.screenshot({ path: join(artifacts, 'update-02-retrying.png') });
    await page.getByText('업데이트 실패').waitFor({ timeout: 20_000 });
    expect(await page.evaluate(() => window.__installs)).toBe(3);
    await page.getByText('3회 업데이트 시도 실패. 현재 버전으로 계속 사용합니다.').waitFor();
    await page.screenshot({ path: join(artifacts, 'update-03-rollback.png') });
    await page.getByRole('button', { name: '현재 버전으로 계속 사용' }).click();
    await page.locator('.update-overlay').waitFor({ state: 'detached' });
    await page.context().close();
  });
});
