// Ordering at the counter against the stand-in's seed menu: a cashier logs
// in, adds two menus with options and sees the totals and the customer
// display's cart; sold-out and hidden menus; takeout prices; a change of the
// menu in the database reaches the open screen.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { SEED, logIn, pair, addMenuWithDefaults } from './harness/session.mjs';

let harness;
let page;
const displayMessages = [];

const card = (name) => page.locator('.menu-card', { hasText: name });
const summary = async () =>
  Object.fromEntries(
    await page.locator('.order-summary-row').evaluateAll((rows) =>
      rows.map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]),
    ),
  );

beforeAll(async () => {
  harness = await startHarness();
  // A customer display window is reported open, and what is sent to it is kept.
  harness.shell.override('shell:window.list', () => ['customer-display', 'main']);
  harness.shell.override('shell:event.emitTo', (args) => {
    if (args.target === 'customer-display' && args.event === 'customer-display-event') displayMessages.push(args.payload);
    return null;
  });
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.waitForURL('**/order');
});

afterAll(async () => {
  await harness?.stop();
});

describe('the order screen', () => {
  it('lists the seed menu: sold-out menus dimmed and untappable, hidden and kiosk-only menus left out', async () => {
    await card('헤이즐넛라떼').waitFor();
    expect(await page.locator('.order-categories .category').allInnerTexts()).toEqual(['전체', '커피', '티', '디저트']);
    for (const name of ['티라미수', '카페라떼']) {
      await expect(card(name).locator('.menu-card-badge').innerText()).resolves.toBe('품절');
      expect(await card(name).isDisabled()).toBe(true);
    }
    expect(await card('윈터 스페셜').count()).toBe(0);
    expect(await card('키오스크 세트').count()).toBe(0);
    expect(await card('아메리카노').locator('.menu-card-price').innerText()).toBe('2,800원');
    expect(await card('캐모마일').locator('.menu-card-prep').innerText()).toBe('🕒 약 10분');
    await harness.shot('ordering-01-menu');
  });

  it('adds two menus with options and shows their totals here and on the customer display', async () => {
    await card('헤이즐넛라떼').click();
    const dialog = page.getByRole('dialog', { name: '헤이즐넛라떼 — 옵션 선택' });
    await dialog.waitFor();
    // Iced first; its size group only, with the first size chosen.
    expect(await dialog.locator('h3').allInnerTexts()).toEqual(['온도 · 필수', '사이즈-Ice · 필수', '샷 추가 · 복수']);
    await dialog.locator('.option-choice', { hasText: 'L' }).click();
    await dialog.locator('.option-choice', { hasText: '샷 추가' }).click();
    await harness.shot('ordering-02-options');
    await dialog.getByRole('button', { name: '주문 담기 · 5,500원' }).click();

    // The store's price of the size L (700) holds over the menu's own (800).
    await card('유자에이드').click();
    const ade = page.getByRole('dialog', { name: '유자에이드 — 옵션 선택' });
    await ade.locator('.option-choice', { hasText: 'L' }).click();
    await ade.getByRole('button', { name: '주문 담기 · 5,500원' }).click();

    await page.locator('.order-line').nth(1).waitFor();
    expect(await page.locator('.order-line .order-line-options').allInnerTexts()).toEqual(['ICE\nL\n샷 추가', 'ICE\nL']);
    expect(await summary()).toMatchObject({ '주문 수량': '2', '공급가액': '11,000원', '할인 합계': '0원', '합계': '11,000원' });
    await harness.shot('ordering-03-cart');

    const last = await waitUntil(
      () => displayMessages.at(-1)?.payload?.total === 11000 && displayMessages.at(-1),
      'the cart on the customer display',
      10_000,
      100,
    );
    expect(last).toEqual({
      type: 'CART_UPDATE',
      payload: {
        items: [
          { name: '헤이즐넛라떼', options: ['ICE', 'L', '샷 추가'], qty: 1, unitPrice: 5500, totalPrice: 5500 },
          { name: '유자에이드', options: ['ICE', 'L'], qty: 1, unitPrice: 5500, totalPrice: 5500 },
        ],
        subtotal: 11000,
        discount: 0,
        total: 11000,
      },
    });
  });

  it('charges the store price of the size L on every menu that offers it, hot and iced', async () => {
    const cases = [
      ['ICE', ['L', '샷 추가'], '4,000원'], // 2,800 + 700 + 500
      ['HOT', ['L'], '3,500원'], // 2,800 + 700
    ];
    for (const [temperature, choices, total] of cases) {
      await card('아메리카노').click();
      const dialog = page.getByRole('dialog', { name: '아메리카노 — 옵션 선택' });
      await dialog.locator('.option-choice', { hasText: temperature }).click();
      for (const choice of choices) await dialog.locator('.option-choice', { hasText: new RegExp(`^${choice}`) }).first().click();
      await dialog.getByRole('button', { name: `주문 담기 · ${total}` }).waitFor();
      await dialog.getByRole('button', { name: '취소' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
  });

  it('prices takeout lines with the store takeout price', async () => {
    await card('크루아상').click();
    await page.getByRole('button', { name: '📦 포장' }).click();
    await waitUntil(async () => (await summary())['합계'] === '14,000원', 'takeout totals', 10_000, 100);
    expect(await page.locator('.tag.takeout').count()).toBe(3);
    expect(await card('크루아상').locator('.menu-card-price').innerText()).toBe('3,000원');
    await harness.shot('ordering-04-takeout');
  });

  it('shows a menu change made in the database on the open screen', async () => {
    harness.standIn.sql(
      `insert into public.store_menu_status (store_id, menu_id, is_sold_out) values ('${SEED.storeId}', 'hazelnut-latte', true);
       update public.store_menu_takeout_prices set takeout_price = 2600 where store_id = '${SEED.storeId}' and menu_id = 'americano';`,
    );
    await card('헤이즐넛라떼').locator('.menu-card-badge').waitFor({ timeout: 30_000 });
    // The grid is still in takeout mode: the card shows the new takeout price.
    await waitUntil(async () => (await card('아메리카노').locator('.menu-card-price').innerText()) === '2,600원', 'the new price', 30_000, 200);
    expect(await card('헤이즐넛라떼').isDisabled()).toBe(true);
    // Lines already in the cart keep the price they were added at.
    expect((await summary())['합계']).toBe('14,000원');
    await harness.shot('ordering-05-menu-changed');
  });

  it('empties the cart and tells the customer display', async () => {
    await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
    await page.getByText('주문할 상품을 선택하세요').waitFor();
    await waitUntil(() => displayMessages.at(-1)?.type === 'IDLE', 'IDLE on the customer display', 10_000, 100);
  });

  it('asks for a customer and hands the cart to the payment dialog', async () => {
    await addMenuWithDefaults(page, '아메리카노');
    await page.getByRole('button', { name: '💳 결제하기' }).click();
    await page.getByText('회원 또는 선결제 고객을 연결하시겠습니까?').waitFor();
    await harness.shot('ordering-06-customer-prompt');
    await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
    const payment = page.getByRole('dialog', { name: '결제' });
    expect(await payment.locator('.order-modal-amount').innerText()).toBe('2,800원');
    await payment.getByRole('button', { name: '닫기' }).click();
    await payment.waitFor({ state: 'detached' });
  });

  it('saves the category order with the device and operator proofs', async () => {
    await page.getByRole('button', { name: '순서변경' }).click();
    await page.locator('.category-reorder-row', { hasText: '커피' }).getByRole('button', { name: '아래로' }).click();
    await harness.shot('ordering-07-reorder');
    await page.getByRole('button', { name: '저장', exact: true }).click();
    await page.getByRole('button', { name: '순서변경' }).waitFor();
    expect(await page.locator('.order-categories .category').allInnerTexts()).toEqual(['전체', '티', '커피', '디저트']);
    const [row] = harness.standIn.rows(`select pos_category_order from public.stores where id = '${SEED.storeId}'`);
    expect(row.pos_category_order).toEqual(['tea', 'coffee', 'dessert']);
  });
});
