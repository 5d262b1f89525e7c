// The settings dialog against the native side and the stand-in: a printer
// search over two pseudo-terminals that prints a test page on each, the save
// of the found printers, receipt and kitchen targets that keep what the
// configuration file held, the kiosk waiting time in the store row, the
// kitchen ticket layout with its sample print, and the Naver Pay connect
// enrollment that signs the seeded administrator in and out again.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

let harness;
let page;

const dialog = () => page.getByRole('dialog', { name: '설정' });
const configFile = () => JSON.parse(readFileSync(join(harness.native.configHome, 'local.mirelund.posapp', 'printer_config.json'), 'utf8'));
const tab = (name) => dialog().locator('.settings-tabs button', { hasText: name }).click();

beforeAll(async () => {
  harness = await startHarness({ printers: ['COM1', 'COM2'] });
  await harness.native.call('set_printer_config', { printers: [] });
  page = await harness.open('/');
  await pair(page);
  await page.evaluate(() => localStorage.setItem('pos_dual_screen_enabled', 'false'));
  await logIn(page, SEED.owner);
  await page.locator('.layout-nav-entry', { hasText: '매출/관리' }).click();
  await page.waitForURL('**/sales');
  await page.getByRole('button', { name: '설정', exact: true }).click();
  await dialog().waitFor();
});

afterAll(async () => {
  await harness?.stop();
});

describe('printer settings', () => {
  it('prints a test page on every port at every speed and saves the chosen printers bare', async () => {
    await tab('프린터 설정');
    await dialog().getByText('설정된 프린터가 없습니다.').waitFor();
    const search = dialog().getByRole('button', { name: '전체 포트 탐색 (2개 포트 × 5개 보레이트)' });
    await search.click();
    await dialog().getByRole('button', { name: /✅ COM2 · 115200/ }).waitFor({ timeout: 90_000 });
    for (const port of ['COM1', 'COM2']) {
      const bytes = await harness.printers.take(port);
      expect(bytes.includes('PRINTER TEST')).toBe(true);
      for (const speed of ['9600', '115200']) expect(bytes.includes(speed)).toBe(true);
    }
    await harness.shot('01-search-results');

    await dialog().getByRole('button', { name: /✅ COM1 · 9600/ }).click();
    await dialog().getByRole('button', { name: /✅ COM2 · 9600/ }).click();
    await dialog().getByRole('button', { name: /✅ COM2 · 19200/ }).click();
    await dialog().getByRole('button', { name: '선택한 2대 프린터 설정 저장' }).click();
    await dialog().getByText('2대 프린터 설정 완료 (COM1 @ 9600, COM2 @ 19200)').waitFor();
    expect(configFile().printers).toEqual([
      { baud_rate: 9600, port: 'COM1' },
      { baud_rate: 19200, port: 'COM2' },
    ]);
    const receiptBoxes = dialog().locator('[data-target^="receipt-"] input');
    expect(await receiptBoxes.evaluateAll((boxes) => boxes.map((box) => box.checked))).toEqual([false, false]);
    await harness.shot('02-search-saved');
  });

  it('assigns receipt and kitchen targets keeping every other field of the configuration', async () => {
    // An installer tuned the lines of both printers beforehand.
    await harness.native.call('set_printer_config', {
      printers: [
        { port: 'COM1', baud_rate: 9600, flow_control: 'rtscts', drain_factor: 0.1, min_drain_ms: 800, cut_mode: 'legacy' },
        { port: 'COM2', baud_rate: 19200, flow_control: 'none', drain_factor: 3, min_drain_ms: 1500 },
      ],
    });
    await tab('일반 설정');
    await tab('프린터 설정');
    await dialog().getByText('COM1 @ 9600 · 설정됨').waitFor();

    await dialog().locator('[data-target="receipt-COM1@9600"] input').click();
    await dialog().getByText('영수증 출력 대상 1대로 저장됨 (COM1 @ 9600)').waitFor();
    await dialog().locator('[data-target="kitchen-COM1@9600"] input').click();
    await dialog().getByText('주방 티켓 출력 대상 1대로 저장됨 (COM2 @ 19200)').waitFor();
    await dialog().locator('[data-target="kitchen-COM2@19200"] input').click();
    await dialog().getByText('최소 1대는 주방 티켓(주문서) 출력 대상으로 지정해야 합니다.').waitFor();

    expect(configFile().printers).toEqual([
      { baud_rate: 9600, cut_mode: 'legacy', drain_factor: 0.10000000149011612, flow_control: 'rtscts', kitchen: false, min_drain_ms: 800, port: 'COM1', receipt: true },
      { baud_rate: 19200, cut_mode: 'both', drain_factor: 3, flow_control: 'none', kitchen: true, min_drain_ms: 1500, port: 'COM2', receipt: false },
    ]);
    await harness.shot('03-targets-saved');
  });
});

describe('the other settings', () => {
  it('stores the kiosk waiting time in the store row', async () => {
    await tab('일반 설정');
    const field = dialog().getByLabel('기본 대기시간');
    await expect.poll(() => field.inputValue()).toBe('10');
    await field.fill('25');
    await dialog().locator('section[aria-label="키오스크 주문 완료 안내"]').getByRole('button', { name: '저장' }).click();
    await dialog().getByText('저장했습니다. 같은 매장의 키오스크에 즉시 적용됩니다.').waitFor();
    expect(harness.standIn.rows(`select kiosk_order_wait_minutes from stores where id = '${SEED.storeId}'`)).toEqual([
      { kiosk_order_wait_minutes: 25 },
    ]);
    await harness.shot('04-kiosk-wait');
  });

  it('prints the kitchen sample with the chosen layout on the kitchen printer only', async () => {
    const QUAD = Buffer.from([0x1d, 0x21, 0x33]);
    const quadBlocks = (bytes) => {
      let count = 0;
      for (let at = bytes.indexOf(QUAD); at >= 0; at = bytes.indexOf(QUAD, at + 1)) count += 1;
      return count;
    };
    const printSample = async () => {
      await dialog().getByRole('button', { name: '테스트 출력' }).click();
      await dialog().getByText(/^테스트 출력 완료 — 출력 완료 \(COM2/).waitFor();
      const bytes = await harness.printers.take('COM2');
      return bytes;
    };
    await tab('주방 빌지');
    harness.printers.clear('COM1');
    harness.printers.clear('COM2');
    const before = await printSample();

    await dialog().locator('select[name="title_size"]').selectOption('quad');
    await dialog().getByText('저장됨').waitFor();
    expect(configFile().kitchen_ticket_layout.title_size).toBe('quad');
    const after = await printSample();
    expect(quadBlocks(after)).toBe(quadBlocks(before) + 1); // the title joins the order number at four times the size
    expect(harness.printers.received('COM1').length).toBe(0);
    await harness.shot('05-kitchen-sample');
  });

  it('signs the seeded administrator in for the enrollment preview and out again', async () => {
    await tab('Npay Connect LAN 준비');
    await dialog().getByText('네이티브 보호 확인 · 실기기 연결 차단 중').waitFor();
    await dialog().getByLabel('본사 관리자 이메일').fill('hq-admin@mirelund.test');
    await dialog().getByLabel('비밀번호').fill('mirelund-hq-demo');
    await dialog().getByLabel('승인 사유').fill('시범점 기준점 등록');
    await dialog().getByRole('button', { name: '등록 대상 미리보기' }).click();
    await dialog().getByText('이 빌드에는 기준점 서버가 설정되어 있지 않습니다.').waitFor();
    expect(await dialog().getByLabel('비밀번호').inputValue()).toBe('');
    const adminSessions = () =>
      harness.standIn.rows(`select ended_at from local_auth.sessions where user_id = '5b1c0de0-0000-4000-8000-0000000000e1'`);
    await waitUntil(() => adminSessions().length === 1 && adminSessions()[0].ended_at !== null, 'the administrator signed out');
    expect(harness.logged('mirelund-hq-demo')).toBe(false);
    await harness.shot('06-npay-unconfigured');

    await dialog().getByRole('button', { name: '닫기' }).click();
    await dialog().waitFor({ state: 'detached' });
  });
});
