// The counter most payment suites begin with: receipt printer COM1, kitchen
// printer COM2, the store paired, the terminal's start check over and the
// cashier logged in.
import { startHarness, waitUntil } from './index.mjs';
import { SEED, addMenuWithDefaults, logIn, pair } from './session.mjs';

export async function startCounter() {
  const harness = await startHarness({ printers: ['COM1', 'COM2'], agent: { replies: [] } });
  await harness.native.call('set_printer_config', {
    printers: [
      { port: 'COM1', baud_rate: 115200, receipt: true, kitchen: false },
      { port: 'COM2', baud_rate: 115200, receipt: false, kitchen: true },
    ],
  });
  const page = await harness.open('/');
  await pair(page);
  await waitUntil(() => harness.logged('[KICC] 부팅 점검'), 'the start preflight to end', 30_000);
  await logIn(page, SEED.cashier);
  // The sales page opens the customer display, whose start checks the printers:
  // the suites compare the printers' bytes from after that check.
  await harness.displayPrinterChecked();
  harness.printers.clear('COM1');
  harness.printers.clear('COM2');
  return { harness, page };
}

/** An americano in the cart and the payment dialog open on the tender choice. */
export async function startSale(page) {
  await addMenuWithDefaults(page, '아메리카노');
  await page.getByRole('button', { name: '💳 결제하기' }).click();
  await page.getByRole('button', { name: '아니오 (바로 결제)' }).click();
  await page.getByRole('dialog', { name: '결제', exact: true }).getByRole('heading', { name: '결제 수단 선택' }).waitFor();
}

/** The store uses pagers: the number is asked for once the order exists. */
export async function enterPager(page, number) {
  const pager = page.getByRole('dialog', { name: '진동벨 번호를 입력하세요' });
  await pager.waitFor();
  await pager.locator('input').fill(String(number));
  await pager.getByRole('button', { name: '확인 · 번호 저장' }).click();
  await pager.waitFor({ state: 'detached' });
}
