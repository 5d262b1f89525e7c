// The steps of a cashier's session that most suites begin with, by visible
// text: pairing with the seed's code and logging a member in by PIN.
export const SEED = {
  storeId: '5b1c0de0-0000-4000-8000-000000000001',
  storeName: '미렐룬드 커피 시범점',
  pairingCode: '7Q4K2P',
  owner: { name: '김도윤', pin: '1357' },
  manager: { name: '이서연', pin: '2468' },
  cashier: { name: '박지호', pin: '1234' },
};

export async function pressDigits(page, digits) {
  for (const digit of digits) await page.locator('.pos-keypad-key', { hasText: new RegExp(`^${digit}$`) }).click();
}

/** Pairs the page's POS with the seed store; the login screen shows afterwards. */
export async function pair(page) {
  await page.locator('.pairing-code-box').first().click();
  await page.keyboard.type(SEED.pairingCode.toLowerCase());
  await page.getByRole('button', { name: '연결하기' }).click();
  await page.getByText('직원을 선택해주세요').waitFor();
}

/** Logs `member` ({name, pin}) in from the login screen and waits for the main layout. */
export async function logIn(page, member) {
  await page.locator('.login-staff-card', { hasText: member.name }).click();
  await page.getByText('PIN 번호를 입력하세요').waitFor();
  await pressDigits(page, member.pin);
  await page.locator('.layout-header').waitFor();
}

/** Switches staff through the layout's staff button, back to the login screen. */
export async function switchStaff(page) {
  await page.locator('.layout-staff').click();
  await page.getByText('직원을 선택해주세요').waitFor();
}

/**
 * Adds menu `name`, a menu with options, to the cart from the order screen
 * with the choices its option dialog preselects ("주문 담기").
 */
export async function addMenuWithDefaults(page, name) {
  await page.locator('.menu-card', { hasText: name }).click();
  const add = page.getByRole('button', { name: /^주문 담기 · / });
  await add.click();
  await add.waitFor({ state: 'detached' });
}
