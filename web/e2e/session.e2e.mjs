// The session of a new POS in a real browser against the hosted database
// stand-in and its seed: pairing with the seed's code, the fonts of the
// login screen, the staff login with a wrong PIN (the keys stay put) and a
// right one, the main layout, a reload that keeps the pairing, and
// an offline login from the PIN cache once the stand-in has stopped.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness } from './harness/index.mjs';

const SEED = {
  pairingCode: '7Q4K2P',
  storeName: '미렐룬드 커피 시범점',
  staff: ['김도윤', '이서연', '박지호'],
  cashier: { name: '박지호', pin: '1234' },
};

let harness;
let page;

const shot = (name) => harness.shot(name);
const text = (value) => page.getByText(value, { exact: false }).first();

async function pressDigits(digits) {
  for (const digit of digits) await page.locator('.pos-keypad-key', { hasText: new RegExp(`^${digit}$`) }).click();
}

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.stop();
});

describe('a new POS', () => {
  it('is asked for a pairing code', async () => {
    page = await harness.open('/');
    await text('관리자에게 발급받은 매장 토큰을 입력해주세요').waitFor();
    expect(await page.locator('.pairing-code-box').count()).toBe(6);
    await shot('01-pairing-code');
  });

  it("pairs with the seed's code and shows the login screen with the seed's staff", async () => {
    await page.locator('.pairing-code-box').first().click();
    await page.keyboard.type(SEED.pairingCode.toLowerCase());
    expect(await page.locator('.pairing-code-box').evaluateAll((boxes) => boxes.map((box) => box.value).join(''))).toBe(SEED.pairingCode);
    await shot('02-pairing-code-typed');
    await page.getByRole('button', { name: '연결하기' }).click();
    await text('직원을 선택해주세요').waitFor();
    for (const name of SEED.staff) await page.locator('.login-staff-card', { hasText: name }).waitFor();
    await text(SEED.storeName).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('pos_order_prefix'))).toBe('7');
    await shot('03-login-screen');
  });

  it('takes Latin and Korean text from the installed Korean face and keeps Korean words whole', async () => {
    const cdp = await page.context().newCDPSession(page);
    const { root } = await cdp.send('DOM.getDocument');
    await cdp.send('CSS.enable');
    for (const selector of ['.login-status span:nth-child(2)', '.login-store-name']) {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      expect(fonts.map((font) => font.familyName), selector).toEqual(['Noto Sans CJK KR']);
    }
    await cdp.detach();
    // A long text in a narrow box: every word on one line.
    const wordsSplit = await page.evaluate(() => {
      const box = document.createElement('div');
      box.style.cssText = 'position:absolute;width:7em;font-size:16px';
      box.textContent = '로그인 시도가 잠겼습니다. 5분 후 다시 시도해주세요';
      document.body.append(box);
      const text = box.firstChild;
      const split = [];
      let start = 0;
      for (const word of box.textContent.split(' ')) {
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, start + word.length);
        if (new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1) split.push(word);
        start += word.length + 1;
      }
      box.remove();
      return split;
    });
    expect(wordsSplit).toEqual([]);
  });

  it('shows the text for a wrong PIN without moving the keys', async () => {
    await page.locator('.login-staff-card', { hasText: SEED.cashier.name }).click();
    await text('PIN 번호를 입력하세요').waitFor();
    await page.locator('.login-pin-view-shown').waitFor();
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const keypad = () => page.locator('.pos-keypad').boundingBox();
    const before = await keypad();
    await pressDigits('9999');
    await text('PIN 번호가 일치하지 않습니다').waitFor();
    expect(await keypad()).toEqual(before);
    await shot('04-wrong-pin');
    // The next tap clears the text; the keys stay where the finger expects them.
    await page.waitForFunction(() => document.querySelectorAll('.pos-pin-dot-filled').length === 0);
    await pressDigits('1');
    expect(await page.locator('.login-error').count()).toBe(0);
    expect(await keypad()).toEqual(before);
    await page.getByTitle('지우기').click();
  });

  it('logs in with the PIN and shows the main layout', async () => {
    await page.waitForFunction(() => document.querySelectorAll('.pos-pin-dot-filled').length === 0);
    await pressDigits(SEED.cashier.pin);
    await page.waitForURL('**/sales');
    await page.locator('.layout-header').waitFor();
    expect(await page.locator('.layout-staff').innerText()).toContain(SEED.cashier.name);
    expect(await page.locator('.layout-store').innerText()).toBe(SEED.storeName);
    // The order entry counts the open orders of the queue (the seed's app order among them).
    const entries = (await page.locator('.layout-nav-entry').allInnerTexts()).map((text) => text.replace(/\n\d+$/, ''));
    expect(entries).toEqual(['🛒\n주문', '📋\n주문내역', '📊\n매출/관리']);
    const cache = await page.evaluate(() =>
      Object.entries(localStorage).filter(([key]) => key.startsWith('pos_staff_pin_cache_')).map(([, value]) => value),
    );
    expect(cache).toHaveLength(1);
    expect(Object.values(JSON.parse(cache[0]))[0]).toMatchObject({ salt: expect.stringMatching(/^[0-9a-f]{32}$/) });
    await shot('05-main-layout');
  });

  it('keeps the pairing across a reload', async () => {
    await page.reload();
    await text('직원을 선택해주세요').waitFor();
    await page.locator('.login-staff-card', { hasText: SEED.cashier.name }).waitFor();
    expect(await page.locator('.pairing-screen').count()).toBe(0);
    await shot('06-reloaded');
  });

  it("pairs its database session with the store, which alone shows it the store's rows", () => {
    const [paired] = harness.standIn.rows(
      `select count(*)::int as sessions from pos_private.session_stores s join public.stores st on st.id = s.store_id
       where st.name = '${SEED.storeName}'`,
    );
    expect(paired.sessions).toBeGreaterThan(0);
  });

  it('logs in from the PIN cache once the stand-in has stopped', async () => {
    harness.standIn.outage();
    await text('● Offline').waitFor({ timeout: 120_000 });
    await shot('07-offline-login-screen');
    await page.locator('.login-staff-card', { hasText: SEED.cashier.name }).click();
    await text('PIN 번호를 입력하세요').waitFor();
    await pressDigits(SEED.cashier.pin);
    await page.waitForURL('**/sales');
    await text('서버 연결 일시 불통 — 회원·쿠폰 기능 제한').waitFor();
    expect(await page.locator('.layout-staff').innerText()).toContain(SEED.cashier.name);
    await shot('08-offline-main-layout');
  });
});
