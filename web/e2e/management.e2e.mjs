// The administration page end to end: a cashier finds the managers' cards
// dimmed and cannot open the staff management; a manager switches a menu sold
// out and the order screen shows it; the owner adds a member who can then log
// in with the new PIN.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { SEED, logIn, pair, switchStaff } from './harness/session.mjs';

let harness;
let page;

const card = (label) => page.locator('.management-card', { has: page.locator('.management-card-label', { hasText: new RegExp(`^${label}$`) }) });
const dialog = (name) => page.getByRole('dialog', { name });
const rows = (sql) => harness.standIn.rows(sql);

async function toSalesPage() {
  await page.locator('.layout-nav-entry', { hasText: '매출/관리' }).click();
  await page.waitForURL('**/sales');
  await page.locator('.management-grid').waitFor();
}

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.open('/');
  await pair(page);
});

afterAll(async () => {
  await harness?.stop();
});

describe('the administration page', () => {
  it('dims the managers\' functions for a cashier, who cannot open the staff management', async () => {
    await logIn(page, SEED.cashier);
    await toSalesPage();
    await page.getByText('영업 종료', { exact: true }).waitFor();
    expect(await page.locator('.management-card:disabled').count()).toBe(6);
    expect(await page.locator('.management-card:disabled', { hasText: '권한 없음' }).count()).toBe(6);
    expect(await card('직원 관리').isDisabled()).toBe(true);
    expect(await page.getByText('오늘 매출').count()).toBe(0);
    await card('직원 관리').click({ force: true });
    expect(await page.getByRole('dialog').count()).toBe(0);
    await harness.shot('management-01-cashier');

    // What a cashier may open: the store's stamp history.
    await card('스탬프 적립 내역').click();
    await dialog('스탬프 적립 내역 (매장)').locator('td', { hasText: '중복 적립 취소' }).waitFor();
    await harness.shot('management-02-stamp-history');
    await dialog('스탬프 적립 내역 (매장)').getByRole('button', { name: '닫기' }).click();
  });

  it('lets a manager switch a menu sold out, which the order screen then shows', async () => {
    await switchStaff(page);
    await logIn(page, SEED.manager);
    await toSalesPage();
    await card('상품 관리').click();
    const products = dialog('상품 관리 · 매장별 노출');
    const americano = products.locator('.menu-status-card[data-menu="아메리카노"]');
    await americano.getByRole('button', { name: '품절', exact: true }).click();
    await americano.locator('.menu-status-badge', { hasText: '품절' }).waitFor();
    await waitUntil(
      () => rows(`select is_sold_out from public.store_menu_status where store_id = '${SEED.storeId}' and menu_id = 'americano'`)[0]?.is_sold_out === true,
      'the sold-out row',
    );
    await harness.shot('management-03-sold-out');
    await products.locator('.management-dialog-footer').getByRole('button', { name: '닫기' }).click();

    await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
    await page.waitForURL('**/order');
    const menuCard = page.locator('.menu-card', { hasText: '아메리카노' });
    await menuCard.locator('.menu-card-badge', { hasText: '품절' }).waitFor();
    expect(await menuCard.isDisabled()).toBe(true);
    await harness.shot('management-04-order-screen');
  });

  it('lets the owner add a member, who then logs in with the new PIN', async () => {
    await switchStaff(page);
    await logIn(page, SEED.owner);
    await toSalesPage();
    await page.getByText('결제 비율').waitFor();
    await card('직원 관리').click();
    const staff = dialog('직원 관리');
    await staff.locator('.staff-entry', { hasText: SEED.cashier.name }).waitFor();
    await staff.getByRole('button', { name: '+ 직원 추가' }).click();
    await staff.getByPlaceholder('이름').fill('한결');
    await staff.getByPlaceholder('4자리+').fill('4321');
    await staff.locator('.staff-add-form select').selectOption('manager');
    await staff.getByRole('button', { name: '추가', exact: true }).click();
    await staff.getByText('직원이 추가되었습니다').waitFor();
    await staff.locator('.staff-entry', { hasText: '한결' }).getByText('매니저').waitFor();
    await harness.shot('management-05-staff-added');
    expect(rows(`select role, is_active from public.staff where store_id = '${SEED.storeId}' and name = '한결'`)).toEqual([{ role: 'manager', is_active: true }]);
    await staff.locator('.management-dialog-footer').getByRole('button', { name: '닫기' }).click();

    await switchStaff(page);
    await page.getByRole('button', { name: '직원 목록 새로고침' }).click();
    await logIn(page, { name: '한결', pin: '4321' });
    await page.locator('.layout-staff', { hasText: '한결' }).waitFor();
    await harness.shot('management-06-new-member');
  });
});
