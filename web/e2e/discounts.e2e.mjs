// Discounts at the counter against the stand-in's seed: a printed coupon and
// a gifticon on a cart (used, expired and other-store coupons and a used
// gifticon refused with their texts), the wallet group paying in the order
// members were added, and a member's stamp reward coupons. Every check is a
// preview: the seed's coupons and allowances stay unspent.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, waitUntil } from './harness/index.mjs';
import { SEED, logIn, pair, addMenuWithDefaults } from './harness/session.mjs';

let harness;
let page;

const card = (name) => page.locator('.menu-card', { hasText: name });
const action = (name) => page.locator('.order-actions button', { hasText: name });
const summary = async () =>
  Object.fromEntries(
    await page.locator('.order-summary-row').evaluateAll((rows) =>
      rows.map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]),
    ),
  );
const totalsAre = (expected) =>
  waitUntil(async () => {
    const shown = await summary();
    return Object.entries(expected).every(([label, value]) => shown[label] === value);
  }, `totals ${JSON.stringify(expected)}`, 10_000, 100);

async function freshCart(...names) {
  if (await page.getByRole('button', { name: '🗑️ 전체 삭제' }).count()) await page.getByRole('button', { name: '🗑️ 전체 삭제' }).click();
  for (const name of names) await (name === '아메리카노' ? addMenuWithDefaults(page, name) : card(name).click());
}

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.open('/');
  await pair(page);
  await logIn(page, SEED.cashier);
  await page.locator('.layout-nav-entry', { hasText: /^🛒/ }).click();
  await page.waitForURL('**/order');
  await card('아메리카노').waitFor();
});

afterAll(async () => {
  await harness?.stop();
});

describe('coupons and gifticons', () => {
  it('refuses a used gifticon and applies a valid one mapped to its menu', async () => {
    await freshCart('아메리카노', '아메리카노', '버터쿠키');
    await totalsAre({ '공급가액': '8,100원', '합계': '8,100원' });
    await action('기프티콘').click();
    const dialog = page.getByRole('dialog', { name: '모바일 쿠폰' });
    await dialog.getByLabel('쿠폰번호').fill('8500-0000-0033');
    expect(await dialog.getByLabel('쿠폰번호').inputValue()).toBe('850000000033');
    await dialog.getByRole('button', { name: '확인' }).click();
    const used = dialog.getByTestId('gifticon-card');
    await used.waitFor();
    expect(await used.innerText()).toContain('이미 사용됨');
    expect(await dialog.getByRole('button', { name: '적용 →' }).isDisabled()).toBe(true);
    await harness.shot('discounts-01-gifticon-used');

    await dialog.getByRole('button', { name: '다른 쿠폰' }).click();
    await dialog.getByLabel('쿠폰번호').fill('8000 0000 0000 0017');
    await dialog.getByRole('button', { name: '확인' }).click();
    await dialog.getByText('사용 가능').waitFor();
    expect((await dialog.getByTestId('gifticon-card').innerText()).split('\n').filter(Boolean)).toEqual([
      '사용 가능',
      '교환권 · 메뉴 매핑 OK',
      '아메리카노 교환권',
      '사용가 3,000원',
      expect.stringMatching(/^~ \d{8} 까지$/),
    ]);
    await harness.shot('discounts-02-gifticon-ok');
    await dialog.getByRole('button', { name: '적용 →' }).click();
    await dialog.waitFor({ state: 'detached' });
    await action('기프티콘 -3,000원').waitFor();
    await totalsAre({ '할인 합계': '-3,000원', '합계': '5,100원' });
  });

  it.each([
    ['prt-used 0001', '이미 사용된 코드입니다.'],
    ['PRTEXPIRED1', '만료된 코드입니다.'],
    ['prtother001', '이 매장에서 사용할 수 없습니다.'],
    ['NO-SUCH-CODE', '사용 가능한 쿠폰을 찾을 수 없습니다.'],
  ])('refuses the coupon %s with "%s"', async (typed, text) => {
    if (!(await page.getByRole('dialog', { name: '쿠폰 바코드/번호' }).count())) await action('쿠폰').click();
    const dialog = page.getByRole('dialog', { name: '쿠폰 바코드/번호' });
    await dialog.getByLabel('쿠폰 코드').fill(typed);
    await dialog.getByRole('button', { name: '확인', exact: true }).click();
    await dialog.locator('.order-modal-warning', { hasText: text }).waitFor();
    if (typed === 'prt-used 0001') await harness.shot('discounts-03-coupon-used');
  });

  it('applies a printed coupon on top of the gifticon and shows the totals', async () => {
    const dialog = page.getByRole('dialog', { name: '쿠폰 바코드/번호' });
    await dialog.getByLabel('쿠폰 코드').fill('prt1000off');
    expect(await dialog.getByLabel('쿠폰 코드').inputValue()).toBe('PRT1000OFF');
    await dialog.getByRole('button', { name: '확인', exact: true }).click();
    const coupon = dialog.getByTestId('coupon-card');
    await coupon.waitFor();
    expect((await coupon.innerText()).split('\n').filter(Boolean)).toEqual(['오픈 기념 1,000원 할인', '적용 메뉴 2건', '-1,000원']);
    await harness.shot('discounts-04-coupon-ok');
    await dialog.getByRole('button', { name: '적용 →' }).click();
    await action('쿠폰 -1,000원').waitFor();
    await totalsAre({ '공급가액': '8,100원', '할인 합계': '-4,000원', '합계': '4,100원' });
    await harness.shot('discounts-05-totals');
    // A preview spends nothing.
    expect(harness.standIn.rows(`select status from pos_private.coupon_codes where code = 'PRT1000OFF'`)).toEqual([{ status: 'issued' }]);
  });
});

describe('the wallet group', () => {
  it('takes two members in the order added and pays the cart from their allowances', async () => {
    await freshCart('아메리카노', '버터쿠키');
    await totalsAre({ '공급가액': '5,300원' });
    await page.getByRole('button', { name: '💰 미렐룬드 오피스 적용 (회원 1인당 5000원)' }).click();
    const dialog = page.getByRole('dialog', { name: '미렐룬드 오피스' });
    for (const phone of ['01022223333', '01044445555']) {
      await dialog.getByLabel('휴대폰 번호').fill(phone);
      await dialog.getByRole('button', { name: '+ 회원 추가' }).click();
      await waitUntil(async () => (await dialog.getByLabel('휴대폰 번호').inputValue()) === '', 'member added', 10_000, 100);
    }
    await dialog.getByLabel('휴대폰 번호').fill('01022223333');
    await dialog.getByRole('button', { name: '+ 회원 추가' }).click();
    await dialog.getByText('이미 추가된 회원입니다.').waitFor();
    const summaryCard = dialog.getByTestId('wallet-summary');
    await summaryCard.waitFor();
    expect(await dialog.locator('.discount-members li').allInnerTexts()).toEqual([
      expect.stringMatching(/1\. 오민준[\s\S]*잔액 5,000원 → 차감 5,000원/),
      expect.stringMatching(/2\. 윤서아[\s\S]*잔액 5,000원 → 차감 300원/),
    ]);
    expect(await summaryCard.innerText()).toContain('할인 적용: -5,300원');
    await harness.shot('discounts-06-wallet');
    await dialog.getByRole('button', { name: '적용 →' }).click();
    await totalsAre({ '그룹할인 지갑': '-5,300원', '합계': '0원' });
    expect(await page.locator('.order-wallet.applied').innerText()).toContain('미렐룬드 오피스 · 2명');
    // The allowances were granted for today, not spent.
    expect(harness.standIn.rows(`select remaining from pos_private.wallet_days order by remaining`)).toEqual([{ remaining: 5000 }, { remaining: 5000 }]);
  });
});

describe('stamp reward coupons', () => {
  it('finds the member by the last four digits, applies a coupon and refuses a used or other-store code', async () => {
    await freshCart('아메리카노', '버터쿠키');
    await action('스탬프').click();
    const dialog = page.getByRole('dialog', { name: '🎁 스탬프 보상 쿠폰 사용' });
    for (const key of '1111') await dialog.locator('.digit-pad button', { hasText: new RegExp(`^${key}$`) }).click();
    await dialog.getByRole('button', { name: '조회', exact: true }).click();
    await dialog.getByText('“1111” 검색 결과 (2명)').waitFor();
    await harness.shot('discounts-07-stamp-candidates');
    await dialog.getByRole('button', { name: /정하늘/ }).click();
    await dialog.getByText('현재 스탬프 적립 현황 4/10개').waitFor();
    expect(await dialog.locator('.stamp-name').allInnerTexts()).toEqual(['스탬프 1,500원 할인', '무료 음료 쿠폰']);
    expect(await dialog.locator('.stamp-expiry.urgent').count()).toBe(1);
    await dialog.locator('.stamp-coupon', { hasText: '무료 음료 쿠폰' }).click();
    await dialog.getByTestId('stamp-footer').filter({ hasText: '적용 1장 · -2,800원' }).waitFor();
    // One eligible drink takes one coupon.
    await dialog.locator('.stamp-coupon', { hasText: '스탬프 1,500원 할인' }).click();
    await dialog.getByText('적립 대상 메뉴 1개에는 스탬프 쿠폰을 1장까지 적용할 수 있습니다.').waitFor();
    for (const [code, text] of [
      ['STUSED000001', '이미 사용된 쿠폰입니다.'],
      ['stothr-000001', '이 매장에서 사용할 수 없습니다.'],
      ['PRT1000OFF', '쿠폰 코드를 정확히 입력해주세요.'],
    ]) {
      await dialog.getByLabel('스탬프 쿠폰 코드').fill(code);
      await dialog.getByRole('button', { name: '코드로 적용' }).click();
      await dialog.getByRole('alert').filter({ hasText: text }).waitFor();
    }
    await harness.shot('discounts-08-stamp-coupons');
    await dialog.getByRole('button', { name: '적용 완료' }).click();
    await action('스탬프 1장 -2,800원').waitFor();
    await totalsAre({ '할인 합계': '-2,800원', '합계': '2,500원' });
    // Removing the drink takes the coupon off.
    await page.getByRole('button', { name: '아메리카노 삭제' }).click();
    await action(/^스탬프$/).waitFor();
    await harness.shot('discounts-09-stamp-cut');
  });
});
