// The customer display on a shop counter with two monitors: the sales page
// opens its window full screen on the customer's monitor through the shell,
// the display rotates the store's banners while it waits, shows the cart and
// the payment that the cashier's window sends it, goes back to the banners
// after a completed payment, shows a recall announced by another POS of the
// store and a payment that did not complete, ignores what it cannot read,
// and the "듀얼" switch closes it for good and opens it again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { logIn, pair, SEED } from './harness/session.mjs';

const CASHIER_MONITOR = { name: 'HDMI-1', x: 0, y: 0, width: 1280, height: 800, scaleFactor: 1, primary: true };
const CUSTOMER_MONITOR = { name: 'HDMI-2', x: 1280, y: 0, width: 1920, height: 1080, scaleFactor: 1, primary: false };
const DISPLAY = 'customer-display';

const CART = {
  items: [
    { name: '아이스 아메리카노', options: ['포장', 'ICE', '샷 추가'], qty: 2, unitPrice: 3000, totalPrice: 6000 },
    { name: '카페 라떼', options: ['HOT'], qty: 1, unitPrice: 4500, totalPrice: 4500 },
    { name: '버터 크루아상', options: [], qty: 1, unitPrice: 3800, totalPrice: 3800 },
  ],
  subtotal: 14300,
  discount: 1300,
  total: 13000,
  memberName: '정하은',
};

/** A banner picture the page can show without a network: an SVG as a data address. */
function pictureBanner() {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#7a4a2a"/><stop offset="1" stop-color="#e7c7a0"/></linearGradient></defs>
<rect width="1920" height="1080" fill="url(#g)"/><circle cx="1400" cy="420" r="260" fill="#f6ead8" opacity="0.8"/></svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
}

let harness;
let main;

const display = () => harness.page(DISPLAY);
const displayText = () => display().locator('.customer-display').innerText();
const shot = (name) => harness.shot(name, DISPLAY);
const send = (message) => main.evaluate((value) => window.probe.sendCustomerDisplayMessage(value), message);
const stored = () => main.evaluate(() => localStorage.getItem('pos_dual_screen_enabled'));

async function displayShows(text) {
  await waitUntil(async () => display() && (await displayText().catch(() => '')).includes(text), `the display to show "${text}"`, 20_000, 100);
}

beforeAll(async () => {
  harness = await startHarness({ monitors: [CASHIER_MONITOR, CUSTOMER_MONITOR] });
  harness.standIn.sql(
    `insert into public.display_banners (id, channel, title, media_url, media_type, position)
     values ('e2e-winter-latte', 'dual_pos', '겨울 한정 라떼', '${pictureBanner()}', 'image', 2)`,
  );
  main = await harness.open('/');
  await pair(main);
});

afterAll(async () => {
  await harness?.stop();
});

describe('the customer display', () => {
  it("opens full screen on the customer's monitor when the sales page is shown", async () => {
    await logIn(main, SEED.cashier);
    await main.waitForURL('**/sales');
    await waitUntil(() => display(), 'the display window');
    const { state } = harness.shell.windows.get(DISPLAY);
    expect(state).toMatchObject({
      title: 'Mirelund 고객 디스플레이',
      x: 1280,
      y: 0,
      width: 1920,
      height: 1080,
      fullscreen: true,
      decorated: false,
      resizable: false,
      alwaysOnTop: true,
    });
    // A new window shows a blank page until its first navigation is under way.
    await display().waitForURL('**/customer-display');
    // The display's page starts as every window does, with its own printer check.
    await waitUntil(
      () => harness.shell.nativeCalls.some((call) => call.label === DISPLAY && call.cmd === 'init_printer'),
      'init_printer from the display',
    );
    await main.getByRole('button', { name: '듀얼' }).and(main.locator('.dual-screen-on')).waitFor();
    expect(await stored()).toBe('true');
    await harness.shot('01-sales-page-dual-on');
  });

  it("rotates the store's banners while waiting", async () => {
    // The text is read in the same look that finds the first banner: under load the next banner
    // can come between two reads.
    let first = '';
    await waitUntil(async () => (first = await displayText().catch(() => '')).includes('계절 음료'), 'the first banner', 20_000, 100);
    expect(first).toContain('PROMOTION');
    expect(first).toContain('프로모션, 신메뉴, 멤버십 혜택을 고객 디스플레이에서 순환 노출합니다.');
    expect(first).toContain('1 / 2');
    await shot('02-display-banner-1');
    await displayShows('겨울 한정 라떼');
    expect(await displayText()).toContain('2 / 2');
    // The picture has finished its fade-in before the picture is taken.
    await display().waitForTimeout(1_000);
    await shot('03-display-banner-2');
  });

  it("shows the cart that the cashier's window sends", async () => {
    // The cashier's window reaches the display's sender through the probe page (no order screen yet).
    await main.goto(`${harness.shell.origin}/e2e/probe/index.html`);
    await main.waitForFunction(() => Boolean(window.probe));
    await send({ type: 'CART_UPDATE', payload: CART });
    await displayShows('주문 진행 중');
    const text = await displayText();
    for (const part of [SEED.storeName, 'ORDER', '14,300원', '-1,300원', '13,000원', '정하은 고객님', '예상 적립 130P', '주문 내역 3건', '아이스 아메리카노', 'x2', '샷 추가', '기본 옵션', '6,000원']) {
      expect(text).toContain(part);
    }
    await shot('04-display-cart');
  });

  it('keeps the payment on screen when the cart empties, then shows the result and returns to the banners', async () => {
    await send({ type: 'PAYMENT_START', payload: { total: 13000, method: '신용카드' } });
    await displayShows('신용카드 결제를 처리하고 있습니다.');
    await send({ type: 'IDLE' });
    await display().waitForTimeout(500);
    expect(await displayText()).toContain('결제 진행 중');
    await shot('05-display-paying');

    // Timed from the message: under load the result can be seen late, never early.
    const completedAt = Date.now();
    await send({ type: 'PAYMENT_COMPLETE', payload: { orderNumber: '7-021', total: 13000, method: '신용카드' } });
    await displayShows('주문번호 7-021 · 10초 후 배너 화면으로 돌아갑니다.');
    await shot('06-display-complete');
    await displayShows('주문 대기 중');
    expect(Date.now() - completedAt).toBeGreaterThan(8_000);
  });

  it('shows a recall that another POS of the store announces until the next message', async () => {
    await main.evaluate(
      (storeId) =>
        new Promise((resolve, reject) => {
          // The bus is a private channel: only sessions paired with the store hear and speak on it.
          const channel = window.probe.supabase.channel(`store:${storeId}:bus`, { config: { private: true } });
          channel.subscribe((status) => {
            if (status !== 'SUBSCRIBED') return;
            channel
              .send({ type: 'broadcast', event: 'order-recall', payload: { orderNumber: '7-015' } })
              .then(resolve, reject);
          });
        }),
      SEED.storeId,
    );
    await displayShows('고객님, 주문하신 메뉴가 준비되었습니다. 카운터로 와주세요.');
    expect(await displayText()).toContain('7-015');
    await shot('07-display-recall');
    await display().waitForTimeout(4_000);
    expect(await displayText()).toContain('주문번호 재안내');
    await send({ type: 'IDLE' });
    await displayShows('주문 대기 중');
  });

  it('ignores what it cannot read and keeps working', async () => {
    await main.evaluate(() =>
      window.__MIRELUND_SHELL__.invoke('shell:event.emitTo', {
        target: 'customer-display',
        event: 'customer-display-event',
        payload: { type: 'CART_UPDATE', payload: { items: 'everything', total: '∞' } },
      }),
    );
    await send({ type: 'NOT_A_TYPE' });
    await display().waitForTimeout(500);
    expect(await displayText()).toContain('주문 대기 중');
    await send({ type: 'CART_UPDATE', payload: CART });
    await displayShows('주문 진행 중');
  });

  it('shows a payment that did not complete', async () => {
    await send({ type: 'PAYMENT_START', payload: { total: 13000, method: '간편결제' } });
    await displayShows('간편결제 결제를 처리하고 있습니다.');
    await send({ type: 'PAYMENT_CANCEL' });
    await displayShows('결제가 완료되지 않았습니다');
    expect(await displayText()).toContain('CANCELLED');
    await shot('08-display-cancelled');
  });

  it('closes with the switch, stays closed at the next visit, and opens again with it', async () => {
    await main.goto(`${harness.shell.origin}/sales`);
    await logIn(main, SEED.cashier);
    await main.getByRole('button', { name: '듀얼' }).and(main.locator('.dual-screen-on')).waitFor();
    await main.getByRole('button', { name: '듀얼' }).click();
    await waitUntil(() => !display(), 'the display window to close');
    await main.locator('.dual-screen-button:not(.dual-screen-on)').waitFor();
    expect(await stored()).toBe('false');
    await harness.shot('09-sales-page-dual-off');

    await main.reload();
    await logIn(main, SEED.cashier);
    await main.locator('.dual-screen-button:not(.dual-screen-on)').waitFor();
    await main.waitForTimeout(1_000);
    expect(display()).toBeNull();

    await main.getByRole('button', { name: '듀얼' }).click();
    await waitUntil(() => display(), 'the display window to open again');
    await main.locator('.dual-screen-on').waitFor();
    expect(await stored()).toBe('true');
    await displayShows('주문 대기 중');
  });
});
