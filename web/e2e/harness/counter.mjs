// The counter most payment suites begin with: receipt printer COM1, kitchen
// printer COM2, the store paired, the terminal's start check over and the
// cashier logged in.
import { startHarness, waitUntil } from './index.mjs';
import { SEED, logIn, pair } from './session.mjs';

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
  return { harness, page };
}
