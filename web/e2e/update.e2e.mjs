// The mandatory update as the window "main" shows it, in a real browser with
// a stand-in of the shell's bridge: the download with its progress above
// every other screen, and the screen that lets the operator go on after the
// third failure. Screenshots of each.
import { afterEach, describe, expect, it } from 'vitest';
import { startHarness } from './harness/index.mjs';

let harness;

/** The window "main" of a program whose updater offers 0.2.261; `install` plays the download. */
async function programOffering(install) {
  harness = await startHarness();
  let installs = 0;
  harness.shell.override('shell:updater.check', () => ({ version: '0.2.261' }));
  harness.shell.override('shell:updater.downloadAndInstall', (args, { emit }) => {
    installs += 1;
    return install(emit);
  });
  const page = await harness.open('/');
  return { page, installs: () => installs };
}

afterEach(async () => {
  await harness?.stop();
  harness = null;
});

describe('the update screen', () => {
  it('covers every other screen while the update downloads', async () => {
    // 400 of 1,000 bytes, then the download goes on without an end.
    const { page } = await programOffering(async (emit) => {
      await emit('shell:updater.progress', { event: 'Started', data: { contentLength: 1000 } });
      await emit('shell:updater.progress', { event: 'Progress', data: { chunkLength: 400 } });
      return new Promise(() => undefined);
    });
    await page.getByText('v0.2.261 — 40%').waitFor();
    expect(await page.getByText('업데이트가 완료될 때까지 POS를 사용할 수 없습니다.').isVisible()).toBe(true);
    // The screen beneath cannot be reached.
    const covering = await page.evaluate(() => document.elementFromPoint(640, 700)?.closest('.update-overlay') !== null);
    expect(covering).toBe(true);
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('pos_update_health')))).toMatchObject({
      fromVersion: '0.2.260',
      toVersion: '0.2.261',
    });
    await harness.shot('update-01-downloading');
  });

  it('tries three times and then lets the operator go on with the current version', async () => {
    // The shell answers a failed install with the operator's text (the detail goes to its log).
    const refused = '업데이트 파일의 서명이 맞지 않아 설치하지 않았습니다.';
    const { page, installs } = await programOffering(() => Promise.reject(refused));
    await page.getByText('(재시도 1/3)').waitFor();
    await page.getByText(refused).waitFor();
    await harness.shot('update-02-retrying');
    await page.getByText('업데이트 실패').waitFor({ timeout: 20_000 });
    expect(installs()).toBe(3);
    await page.getByText('3회 업데이트 시도 실패. 현재 버전으로 계속 사용합니다.').waitFor();
    await harness.shot('update-03-rollback');
    await page.getByRole('button', { name: '현재 버전으로 계속 사용' }).click();
    await page.locator('.update-overlay').waitFor({ state: 'detached' });
  });

  it('gives the POS back when the update is withdrawn before a retry', async () => {
    const { page } = await programOffering(() => Promise.reject('connection reset'));
    await page.getByText('(재시도 1/3)').waitFor();
    harness.shell.override('shell:updater.check', () => null);
    await page.getByRole('button', { name: '지금 다시 시도' }).click();
    await page.locator('.update-overlay').waitFor({ state: 'detached' });
    await harness.shot('update-04-withdrawn');
  });
});
